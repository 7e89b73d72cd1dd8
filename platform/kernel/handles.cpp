// The kernel handle table and CloseHandle.
#include "kernel/handles.h"

#include <mutex>
#include <unordered_map>

namespace plat::kernel {
namespace {

struct Table {
  std::mutex lock;
  uintptr_t next = 0x1000;  // steps of 4: never 0, never -1, never odd
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
};

Table& TheTable() {
  static Table* t = new Table;  // outlives static destructors that may still close handles
  return *t;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> g(t.lock);
  uintptr_t v = t.next;
  t.next += 4;
  t.objects.emplace(v, std::move(object));
  return reinterpret_cast<HANDLE>(v);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE h) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
  return it == t.objects.end() ? nullptr : it->second;
}

bool CloseKernelHandle(HANDLE h) {
  std::shared_ptr<KernelObject> victim;
  Table& t = TheTable();
  {
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    if (it == t.objects.end()) return false;
    victim = std::move(it->second);
    t.objects.erase(it);
  }
  return true;  // the object is released here, outside the lock
}

}  // namespace plat::kernel

BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (!plat::kernel::CloseKernelHandle(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
