#pragma once

#include <cstdio>
#include <string>

namespace os {

// The text as one line of the error stream: control characters are written
// as \xNN, so that the line stays one line whatever a file name holds. Both
// systems' WriteErrorLine write it so.
inline std::string OneLine(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      line += escaped;
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace os
