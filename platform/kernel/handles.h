// Kernel handles: files, searches, processes. One table per process; the values never collide
// with NULL or INVALID_HANDLE_VALUE and are never reused while the process lives.
#pragma once
#include <windows.h>

#include <memory>

namespace plat::kernel {

struct KernelObject {
  virtual ~KernelObject() = default;
};

HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE h);
// Removes the handle; false when it names nothing.
bool CloseKernelHandle(HANDLE h);

template <class T>
std::shared_ptr<T> Lookup(HANDLE h) {
  return std::dynamic_pointer_cast<T>(LookupHandle(h));
}

}  // namespace plat::kernel
