#pragma once

#include <cstddef>

namespace media {

// Readies memory for small allocations that are about to come.
//
// Memory the process has never used costs a page fault on first touch, one
// per page: on a virtual machine some 15 microseconds each, so that 200 KB
// of new memory, about what opening an Ogg Vorbis file takes, costs close to
// a millisecond. ReserveHeap takes `bytes` from the allocator in blocks of
// kHeapReserveBlock (below the size the C library serves from a mapping of
// its own, so they come from the heap), touches every page of them, and
// frees them again; it first tells the allocator to keep freed memory at the
// top of the heap (up to kHeapKeptFree) rather than give it back to the
// system. Allocations made afterwards, up to about `bytes` in all, then find
// pages that are already there.
//
// The memory stays the process's own (it counts in its resident size), so
// reserve only what is about to be used. Returns how many bytes were
// touched and freed: `bytes` rounded up to whole blocks, less when the
// allocator ran out. Does nothing and returns 0 where the C library is not
// glibc or refuses the setting (no way to keep the memory). Main thread,
// before other threads allocate.
std::size_t ReserveHeap(std::size_t bytes);

inline constexpr std::size_t kHeapReserveBlock = std::size_t{32} * 1024;
inline constexpr std::size_t kHeapKeptFree = std::size_t{1024} * 1024;

}  // namespace media
