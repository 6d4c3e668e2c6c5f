#pragma once

#include <exception>
#include <string>

namespace classes {

// The base of every error that the class library raises. Its message is shown
// to the user as it stands (see TApplication::ShowException).
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Raised by the media player when the media layer refuses a command, and by
// Length when no device is open.
class EMCIDeviceError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace classes
