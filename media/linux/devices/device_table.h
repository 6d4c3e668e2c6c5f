#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decoded_stream.h"
#include "media_layer.h"

namespace media {

// One device of the media layer: which files it takes, by their first bytes
// and, to break a tie, by their extension, and how it opens one. A new kind
// of device is one more row of the table.
struct DeviceRow {
  const char* name;
  // Whether the file's first bytes (as many as kHeadBytes, fewer for a
  // shorter file) are of a kind the device takes.
  bool (*takes_head)(std::span<const unsigned char> head);
  // Extensions (lower case, without the dot) of the files it takes.
  std::vector<std::string_view> extensions;
  // Opens the file for decoding; main thread.
  StreamOpening (*open)(const std::string& path);
  // Readies what opening the file at `path` will need (libraries, a
  // synthesizer and the part of its sound set the file plays) while the
  // start-up timer counts, or null when there is nothing to ready beyond
  // what every run loads; main thread.
  void (*prepare)(const std::string& path) = nullptr;
};

// The device to ready ahead for a file with these first bytes and this name:
// the first of DevicesFor when it takes the first bytes and has something to
// ready; null otherwise (nothing is loaded that the file does not need).
const DeviceRow* DeviceToPrepare(std::span<const unsigned char> head, const std::string& file_name);

// How many of a file's first bytes the table looks at.
inline constexpr std::size_t kHeadBytes = 64;

// The devices in the order in which they are tried for a file with these
// first bytes and this name: those that take the first bytes, the ones that
// also take the extension first; then those that take the extension alone;
// then every other device, in the table's order, so that a file no device
// recognises is still refused with a reason. Each device once.
std::vector<const DeviceRow*> DevicesFor(std::span<const unsigned char> head,
                                         const std::string& file_name);

// The file's first bytes, when it is a regular file that can be read; empty
// otherwise. Never blocks on a FIFO or a device.
std::vector<unsigned char> ReadHead(const std::string& path);

// The table: every device of the media layer.
const std::vector<DeviceRow>& DeviceTable();

}  // namespace media
