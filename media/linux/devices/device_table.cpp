/*
 * Ranks the decoders to try for a file. ReadHead fetches the first bytes, DevicesFor orders the
 * table's rows by those bytes and by the extension, and DeviceToPrepare reuses that order to pick
 * the one row worth readying early. The rows live in a function's static vector that is never
 * changed after it is built, so the row pointers handed out stay valid while the program runs.
 */
#include "device_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "ffmpeg_stream.h"
#include "midi_song.h"
#include "midi_stream.h"
#include "sndfile_stream.h"

namespace media {
namespace {

bool StartsWith(std::span<const unsigned char> head, std::string_view prefix, std::size_t at = 0) {
  // The length is tested before memcmp, so a head that is too short is no match rather than a read
  // past its end: four characters at offset 8 need at least 12 bytes.
  return head.size() >= at + prefix.size() &&
         std::memcmp(head.data() + at, prefix.data(), prefix.size()) == 0;
}

// The containers libsndfile reads, by their magic numbers; its raw and
// headerless formats it finds by the extension.
bool SndfileTakesHead(std::span<const unsigned char> head) {
  static constexpr std::string_view kMagic[] = {
      "RIFF", "RIFX", "RF64", "FORM", ".snd", "dns.", "fLaC", "OggS", "caff", "ID3", "riff",
      "Creative Voice File", "NIST_1A", "2BIT", " paf", "fap ", "PVF1", "MATLAB",
      "Extended Instrument:"};
  for (const std::string_view magic : kMagic) {
    if (StartsWith(head, magic)) {
      return true;
    }
  }
  // An MPEG audio frame without an ID3 tag: eleven bits of frame sync.
  return head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0;
}

std::string ExtensionOf(const std::string& file_name) {
  // Looking for the last dot or slash together keeps a dot in a directory name from counting:
  // "a.b/song" stops at the slash and has no extension, while "a.b/Song.MID" gives "mid".
  const auto dot = file_name.find_last_of("./");
  if (dot == std::string::npos || file_name[dot] != '.') {
    return {};
  }
  std::string extension = file_name.substr(dot + 1);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 would be where char is signed.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

}  // namespace

const std::vector<DeviceRow>& DeviceTable() {
  static const std::vector<DeviceRow> table = {
      {"libsndfile", SndfileTakesHead,
       {"wav", "wave", "aif", "aiff", "aifc", "au", "snd", "flac", "ogg", "oga", "opus", "mp3",
        "caf", "w64", "rf64", "voc", "sf", "ircam", "nist", "sph", "paf", "mat", "pvf", "xi",
        "htk", "sds", "avr", "sd2", "wve", "mpc", "raw"},
       SndfileStream::Open},
      {"FluidSynth", IsMidiHead, {"mid", "midi", "kar", "rmi", "smf"}, MidiStream::Open,
       PrepareMidi},
      // Last: it takes what libsndfile refuses, as well as its own
      // containers.
      {"FFmpeg", FfmpegTakesHead,
       {"m4a", "m4b", "mp4", "m4v", "mov", "3gp", "webm", "mkv", "mka", "avi", "mpg", "mpeg", "vob",
        "ts", "m2ts", "wma", "wmv", "asf", "wv", "gsm", "ape", "amr", "flv", "rm", "ra", "ogv",
        "aac", "ac3", "eac3", "dts", "mod", "xm", "s3m", "it", "mptm", "tta"},
       FfmpegStream::Open, PrepareFfmpeg},
  };
  return table;
}

std::vector<const DeviceRow*> DevicesFor(std::span<const unsigned char> head,
                                         const std::string& file_name) {
  const std::string extension = ExtensionOf(file_name);
  const auto takes_extension = [&](const DeviceRow& row) {
    return !extension.empty() && std::find(row.extensions.begin(), row.extensions.end(),
                                           extension) != row.extensions.end();
  };
  std::vector<const DeviceRow*> order;
  // Appends the rows that satisfy a test, in table order, unless an earlier pass has already
  // placed them. The passes below run from the strongest evidence to none, so a row keeps its best
  // place.
  const auto add_where = [&](auto&& wanted) {
    for (const DeviceRow& row : DeviceTable()) {
      if (wanted(row) && std::find(order.begin(), order.end(), &row) == order.end()) {
        order.push_back(&row);
      }
    }
  };
  add_where([&](const DeviceRow& row) { return row.takes_head(head) && takes_extension(row); });
  // The content outranks the name: a file that starts with "fLaC" but is called "song.m4a" has
  // libsndfile placed here and FFmpeg only by the extension pass below.
  add_where([&](const DeviceRow& row) { return row.takes_head(head); });
  add_where(takes_extension);
  add_where([](const DeviceRow&) { return true; });
  return order;
}

const DeviceRow* DeviceToPrepare(std::span<const unsigned char> head,
                                 const std::string& file_name) {
  const std::vector<const DeviceRow*> order = DevicesFor(head, file_name);
  const DeviceRow* first = order.empty() ? nullptr : order.front();
  // The order is ranked by more than the head, so the first row may be there for its extension
  // alone; testing takes_head again keeps such a guess from loading anything.
  return first != nullptr && first->prepare != nullptr && first->takes_head(head) ? first
                                                                                  : nullptr;
}

std::vector<unsigned char> ReadHead(const std::string& path) {
  // O_NONBLOCK: opening a FIFO with no writer must not wait for one.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    return {};
  }
  std::vector<unsigned char> head;
  struct stat status {};
  // The type is checked on the open descriptor, so it is the type of the very file that pread
  // reads.
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
    head.resize(kHeadBytes);
    const ssize_t got = pread(descriptor, head.data(), head.size(), 0);
    // Cut to what was read, so a short file gives a short head and an empty file or a failed read
    // gives an empty one.
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  ::close(descriptor);
  return head;
}

}  // namespace media
