#include "shared_library.h"

#include <dlfcn.h>

namespace platform {

SharedLibrary::SharedLibrary(const char* soname) {
  handle_ = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    error_ = reason != nullptr ? reason : std::string("cannot load ") + soname;
  }
}

void* SharedLibrary::Symbol(const char* name) {
  if (handle_ == nullptr) {
    return nullptr;
  }
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr) {
    const char* reason = dlerror();
    error_ = reason != nullptr ? reason : std::string("no symbol ") + name;
  }
  return address;
}

}  // namespace platform
