/*
 * Serves reads from a position kept in the object, through one window of the file held in memory.
 * Read goes round a loop: it copies what the window holds at the position, sends a large remainder
 * straight to the destination, or refills the window and tries again. Seek moves the position
 * alone, so a jump back inside the window costs no system call.
 */
#include "buffered_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace media {
namespace {

// pread(2), again when a signal interrupts it; -1 on an error.
ssize_t ReadAt(int descriptor, void* destination, std::size_t count, std::int64_t offset) {
  for (;;) {
    const ssize_t got = pread(descriptor, destination, count, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) {
      return got;
    }
  }
}

}  // namespace

std::int64_t BufferedFile::Seek(std::int64_t offset, int whence) {
  std::int64_t base = 0;
  switch (whence) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = position_;
      break;
    case SEEK_END:
      base = length_;
      break;
    default:
      return -1;
  }
  // Not limited to the length: with 100 bytes, SEEK_END and -10 give 90, and +10 gives 110.
  const std::int64_t target = base + offset;
  if (target < 0) {
    return -1;
  }
  position_ = target;
  return position_;
}

bool BufferedFile::Refill() {
  if (!buffer_) {
    buffer_ = std::make_unique_for_overwrite<unsigned char[]>(kBufferBytes);
  }
  const ssize_t got = ReadAt(descriptor_, buffer_.get(), kBufferBytes, position_);
  if (got <= 0) {
    return false;  // what the buffer holds stays for a seek back
  }
  // The window's bounds change only after a successful read, and together, since Read relies on
  // both.
  buffer_start_ = position_;
  buffer_size_ = static_cast<std::size_t>(got);
  return true;
}

std::size_t BufferedFile::Read(void* destination, std::size_t count) {
  auto* out = static_cast<unsigned char*>(destination);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t wanted = count - done;
    if (position_ >= buffer_start_ &&
        position_ < buffer_start_ + static_cast<std::int64_t>(buffer_size_)) {
      const auto skip = static_cast<std::size_t>(position_ - buffer_start_);
      const std::size_t taken = std::min(wanted, buffer_size_ - skip);
      std::memcpy(out + done, buffer_.get() + skip, taken);
      done += taken;
      position_ += static_cast<std::int64_t>(taken);
      continue;
    }
    // Judged by what is still missing: a 20 KB request with 6 KB in the window copies those, then
    // refills for the other 14 KB.
    if (wanted >= kBufferBytes) {
      // As much as the buffer holds or more: straight into the destination.
      const ssize_t got = ReadAt(descriptor_, out + done, wanted, position_);
      if (got <= 0) {
        break;
      }
      done += static_cast<std::size_t>(got);
      position_ += got;
      continue;
    }
    if (!Refill()) {
      break;
    }
  }
  return done;
}

}  // namespace media
