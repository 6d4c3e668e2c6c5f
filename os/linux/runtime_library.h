#pragma once

#include <string>

namespace platform {

// A shared library loaded at run time, for the libraries the program needs
// only once it has something to play: loading them when the program starts
// would put their cost (tens of milliseconds for the sound server's client
// library and its dependencies) in front of everything else.
class SharedLibrary {
 public:
  // Loads the library by its file name (its soname). Loaded() tells whether
  // that worked; Error() why not.
  explicit SharedLibrary(const char* soname);
  // The library stays loaded until the process ends: its functions may still
  // be running on threads it started.
  ~SharedLibrary() = default;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool Loaded() const noexcept { return handle_ != nullptr; }
  const std::string& Error() const noexcept { return error_; }

  // Stores the address of function `name` in `function`; on failure leaves
  // it null and records the error. Returns whether it was found.
  template <class Function>
  bool Find(const char* name, Function*& function) {
    function = reinterpret_cast<Function*>(Symbol(name));
    return function != nullptr;
  }

 private:
  void* Symbol(const char* name);

  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace platform
