#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace media {

// Reads an open regular file through a buffer of its own, as a decoder that
// asks for a few bytes at a time wants it read: libsndfile parses headers in
// reads of a few bytes and Ogg pages in reads of 2 KB. Each buffer's worth
// then costs one system call (pread), not one per request and one per seek.
// A request as large as the buffer or larger goes straight into the
// caller's memory, such as a WAV's frames on their way to the server.
//
// The buffer is sized for what passes through it, a header and Ogg pages,
// not for the sound: a larger one would copy a WAV's frames once more, and
// keep more pages of memory in use (64 KB rather than 16 held 48 KB more of
// the heap through a 1 s WAV chime's play). At the opening of an Ogg file
// libsndfile scans its last 64 KB (all of a smaller file) page by page to
// find its length, in reads of 2 KB: four buffers' worth, where a 64 KB
// buffer would take one.
//
// The position is the object's own; the descriptor's offset is never used
// or moved. Not thread-safe: one thread at a time.
class BufferedFile {
 public:
  static constexpr std::size_t kBufferBytes = std::size_t{16} * 1024;

  // Reads `descriptor`, which stays the caller's and must outlive the
  // object, as a file of `length` bytes (its size when it was opened).
  BufferedFile(int descriptor, std::int64_t length) : descriptor_(descriptor), length_(length) {}

  std::int64_t Length() const noexcept { return length_; }
  std::int64_t Tell() const noexcept { return position_; }

  // Moves the position as lseek(2) does, `whence` being SEEK_SET, SEEK_CUR
  // or SEEK_END (from Length). Returns the new position, or -1 with the
  // position unchanged when it would be negative or `whence` is none of
  // those. A position past the end is allowed; reading there gives nothing.
  std::int64_t Seek(std::int64_t offset, int whence);

  // Copies up to `count` bytes from the position into `destination` and
  // moves past them. Returns how many: fewer than `count` only at the end of
  // the file or when reading it fails, which a decoder takes as its end.
  std::size_t Read(void* destination, std::size_t count);

 private:
  // Reads from the position into the buffer; false when nothing came, the
  // buffer then holding what it held.
  bool Refill();

  int descriptor_;
  std::int64_t length_;
  std::int64_t position_ = 0;
  std::unique_ptr<unsigned char[]> buffer_;  // made at the first refill
  std::int64_t buffer_start_ = 0;            // the file's offset of buffer_[0]
  std::size_t buffer_size_ = 0;              // how much of it holds the file
};

}  // namespace media
