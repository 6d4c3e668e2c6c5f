/*
 * Opens a shared library and stores the address of each listed function in turn, stopping at the
 * first one missing; addresses stored before it stay stored.
 */
#include "runtime_library.h"

#include <dlfcn.h>

namespace os {
namespace {
Failure LastError(const std::string& otherwise) {
  const char* reason = dlerror();
  return Failure{reason != nullptr ? reason : otherwise};
}
}  // namespace

Status LoadFunctions(const char* soname, std::initializer_list<FunctionEntry> entries) {
  void* handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    return LastError(std::string("cannot load ") + soname);
  }
  for (const FunctionEntry& entry : entries) {
    // Clears any older error, so that LastError reports this lookup's own.
    dlerror();
    void* address = dlsym(handle, entry.name);
    if (address == nullptr) {
      return LastError(std::string("no symbol ") + entry.name);
    }
    entry.store(address);
  }
  return Ok();
}

}  // namespace os
