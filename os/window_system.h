#pragma once

#include <cstdint>

namespace platform {

// Identifies a message target (a window). Zero is no window. Handles are never
// reused within a process, so a message posted to a window that has since been
// destroyed is dropped rather than delivered to another.
using WindowHandle = std::uint64_t;

enum class MessageId : std::uint32_t {
  Quit,         // ends the message loop; wparam is the exit code
  Timer,        // a timer is due; wparam is the timer's id
  MediaNotify,  // a media command has finished; wparam is a MediaNotifyResult
};

// How a media command that asked for a completion notice ended.
enum class MediaNotifyResult : std::int64_t {
  Successful = 1,
  Superseded = 2,
  Aborted = 4,
  Failure = 8,
};

struct Message {
  WindowHandle target = 0;
  MessageId id = MessageId::Quit;
  std::int64_t wparam = 0;
  std::int64_t lparam = 0;
};

}  // namespace platform
