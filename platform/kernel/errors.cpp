// GetLastError/SetLastError (per thread) and the errno -> Win32 error mapping.
#include "kernel/errors.h"

#include <cerrno>

namespace {
// Keeps one Win32 error code per thread, so a failure on one thread never overwrites another's,
// and turns errno values into such codes.
thread_local DWORD t_lastError = 0;
}

DWORD WINAPI GetLastError(void) { return t_lastError; }
void WINAPI SetLastError(DWORD code) { t_lastError = code; }

namespace plat::kernel {

DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    // ENOENT can also mean a missing folder; SetOpenError checks the parent to tell the two apart.
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    // EIO does not say which direction failed, so ReadFile turns this into ERROR_READ_FAULT.
    case EIO: return ERROR_WRITE_FAULT;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ELOOP: return ERROR_INVALID_NAME;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    // Unlisted values such as EXDEV end here, so DeleteAndRenameFile tests for that one first.
    default: return ERROR_INVALID_FUNCTION;
  }
}

// Call before any cleanup such as close, which may change errno.
DWORD SetLastErrorFromErrno() {
  DWORD e = ErrorFromErrno(errno);
  SetLastError(e);
  return e;
}

}  // namespace plat::kernel
