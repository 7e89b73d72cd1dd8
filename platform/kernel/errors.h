// The last-error code and the errno -> Win32 error mapping the kernel calls share.
#pragma once
#include <windows.h>

namespace plat::kernel {

DWORD ErrorFromErrno(int err);
// SetLastError(ErrorFromErrno(errno)); returns the code set.
DWORD SetLastErrorFromErrno();

}  // namespace plat::kernel
