#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>

namespace media {

// libsndfile's table of functions (sf_open_virtual) for reading a file
// through an object of the program's own, passed as sf_open_virtual's user
// data. The object has
//   std::int64_t Length() const;                        // the file's size
//   std::int64_t Seek(std::int64_t offset, int whence); // as lseek(2), -1 if refused
//   std::size_t Read(void* destination, std::size_t count);
//   std::int64_t Tell() const;
// The file is only read: writing through the table writes nothing. The
// functions run on whichever thread calls libsndfile with that SNDFILE.
template <typename File>
SF_VIRTUAL_IO ReadOnlyVirtualIo() {
  return SF_VIRTUAL_IO{[](void* file) -> sf_count_t { return static_cast<File*>(file)->Length(); },
                       [](sf_count_t offset, int whence, void* file) -> sf_count_t {
                         return static_cast<File*>(file)->Seek(offset, whence);
                       },
                       [](void* destination, sf_count_t count, void* file) -> sf_count_t {
                         if (count <= 0) {
                           return 0;
                         }
                         return static_cast<sf_count_t>(static_cast<File*>(file)->Read(
                             destination, static_cast<std::size_t>(count)));
                       },
                       [](const void*, sf_count_t, void*) -> sf_count_t { return 0; },
                       [](void* file) -> sf_count_t { return static_cast<File*>(file)->Tell(); }};
}

}  // namespace media
