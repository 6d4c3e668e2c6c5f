// Fuzz target: the media layer's open-and-decode path, as the program runs it
// (LinuxMediaLayer -> SndfileStream -> Playback), with a null output in place
// of the sound server. Built with CHIMELET_FUZZ_DEVICE naming a row of the
// device table ("FluidSynth", "FFmpeg"), it is the target of that device
// alone: each input is opened by that device and played the same way, with
// the device's own safeguards (FFmpeg's whitelists) in force. Each input is a file's content; it is put into a
// memory file and opened by its /proc/self/fd path, so the decoder sees a
// regular file exactly as it sees one on disk.
//
// Besides what the sanitizers catch, every input checks:
//  - Open either succeeds or refuses as undecodable with a text saying why;
//  - the player's calls (rewind when the position stands at the end, Play)
//    are answered with success;
//  - exactly one notice arrives, Successful when the output drained and
//    Failure when it gave up;
//  - after a drained end the position equals the length, and the length is
//    exactly the frames decoded; after a failure the position stays short.
//
// Only our code is instrumented for coverage, so on its own the fuzzer would
// see every format alike. It is guided further by features of what the
// decoder did: the lines of libsndfile's parse log (one for each header field
// or chunk it read), the format, and how much came out.

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sndfile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device_table.h"
#include "linux_media_layer.h"
#include "playback.h"
#include "stream_format.h"
#include "window_system.h"

namespace {

using namespace media;

// Frames the null output reads per call, as the ALSA output does.
constexpr std::size_t kChunkFrames = 1024;
// Samples (frames times channels) after which the null output stops reading
// and reports a failure, as a server that goes away would. A header may claim
// hours, and a few bytes of FLAC or MP3 may decode to minutes; this keeps each
// input to milliseconds without changing what the program does with it.
constexpr std::int64_t kSampleCap = 1 << 20;

// The decoder's libraries write notes on stdout and stderr, so fuzz/run closes
// both; the sanitizers' report channel stays open.
[[noreturn]] void Fail(const char* what) {
  __sanitizer_report_error_summary((std::string("media_fuzzer: ") + what).c_str());
  __sanitizer_print_stack_trace();
  std::abort();
}

void Check(bool condition, const char* what) {
  if (!condition) {
    Fail(what);
  }
}

// Plays into nothing: Start reads the source until it runs dry (or the cap is
// reached) and reports the end, all before it returns.
class NullOutput final : public Output {
 public:
  void Start(FrameSource& source, FinishedHandler finished) override {
    Check(!started_, "Start called twice");
    started_ = true;
    const StreamFormat format = source.Format();
    // Exactly the size asked for, so that a decoder writing past the frames
    // it was asked for lands outside the buffer.
    std::vector<char> buffer(kChunkFrames * format.BytesPerFrame());
    const std::int64_t frame_cap = std::max<std::int64_t>(kSampleCap / format.channels, 1);
    for (;;) {
      if (played_.load() >= frame_cap) {
        finished(false);
        return;
      }
      const std::size_t got = source.ReadFrames(buffer.data(), kChunkFrames);
      Check(got <= kChunkFrames, "ReadFrames gave more frames than asked for");
      if (got == 0) {
        break;
      }
      played_ += static_cast<std::int64_t>(got);
    }
    Check(source.ReadFrames(buffer.data(), kChunkFrames) == 0,
          "a source that ran dry gave frames again");
    finished(true);
  }

  std::int64_t FramesPlayed() const override { return played_.load(); }

 private:
  bool started_ = false;
  std::atomic<std::int64_t> played_{0};
};

struct Outcome {
  NullOutput* output = nullptr;
  StreamFormat format;
};

int MemoryFile() {
  static const int descriptor = [] {
    const int fd = memfd_create("media_fuzzer", MFD_CLOEXEC);
    if (fd < 0) {
      Fail("memfd_create failed");
    }
    return fd;
  }();
  return descriptor;
}

void Load(int descriptor, const std::uint8_t* data, std::size_t size) {
  Check(ftruncate(descriptor, 0) == 0, "ftruncate failed");
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = pwrite(descriptor, data + done, size - done, static_cast<off_t>(done));
    Check(wrote > 0, "pwrite failed");
    done += static_cast<std::size_t>(wrote);
  }
}

// Features for the fuzzer, seen like coverage (libFuzzer clears them before
// each input). Each kind has a fixed number of slots that values are hashed
// into, so that no kind can grow the corpus without end.
enum class Feature { LogLine, LogPair, Format, Refusal, Channels, Frames, End, Count };
constexpr std::size_t kSlots[] = {512, 512, 256, 64, 32, 64, 16};
static_assert(std::size(kSlots) == static_cast<std::size_t>(Feature::Count));
constexpr std::size_t kAllSlots = [] {
  std::size_t all = 0;
  for (const std::size_t slots : kSlots) {
    all += slots;
  }
  return all;
}();

__attribute__((section("__libfuzzer_extra_counters"))) std::uint8_t extra_counters[kAllSlots];

std::uint64_t Hash(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : text) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  return hash;
}

void Mark(Feature kind, std::uint64_t value) {
  const auto index = static_cast<std::size_t>(kind);
  std::size_t base = 0;
  for (std::size_t k = 0; k < index; ++k) {
    base += kSlots[k];
  }
  const std::uint64_t mixed =
      Hash(std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
  extra_counters[base + mixed % kSlots[index]] = 1;
}

int Log2Bucket(std::int64_t value) {
  int bucket = 0;
  for (; value > 0; value >>= 1) {
    ++bucket;
  }
  return bucket;
}

// Whether a token of a log line reads like a word of libsndfile's own text
// ("Unknown", "chunk", "Bitstream") rather than like something taken from the
// file: five to sixteen letters, no more than the first in upper case, not
// all hex digits, no letter three times in a row.
bool LooksLikeAWord(std::string_view token) {
  if (token.size() < 5 || token.size() > 16) {
    return false;
  }
  bool hex = true;
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (!(lower || (upper && i == 0))) {
      return false;
    }
    hex = hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    if (i >= 2 && c == token[i - 1] && c == token[i - 2]) {
      return false;
    }
  }
  return !hex;
}

// The shape of a line of libsndfile's parse log: its first two words before
// any ':', and whether it starts with libsndfile's mark of trouble ("***").
// Values, chunk markers and text read from the file are left out as far as
// possible, so that they don't make every input look new.
std::string Shape(std::string_view line) {
  line = line.substr(0, line.find(':'));
  const std::size_t start = line.find_first_not_of(' ');
  std::string shape =
      start != std::string_view::npos && line.substr(start, 3) == "***" ? "***" : "";
  int words = 0;
  std::size_t at = 0;
  while (at < line.size() && words < 2) {
    std::size_t end = at;
    while (end < line.size() && std::isalnum(static_cast<unsigned char>(line[end])) != 0) {
      ++end;
    }
    const std::string_view token = line.substr(at, end - at);
    if (LooksLikeAWord(token)) {
      shape.append(" ").append(token);
      ++words;
    }
    at = end + 1;
  }
  return words > 0 ? shape : std::string();
}

// Marks what libsndfile's parse log of the file shows: the shape of each
// line and of each pair of lines in a row; the format or the reason for a
// refusal.
[[maybe_unused]] void MarkDecoderLog(const std::string& path) {
  char log[16384] = {};
  SF_INFO info{};
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  Check(descriptor >= 0, "cannot reopen the memory file");
  SNDFILE* sound = sf_open_fd(descriptor, SFM_READ, &info, SF_TRUE);
  sf_command(sound, SFC_GET_LOG_INFO, log, sizeof log);
  if (sound != nullptr) {
    Mark(Feature::Format, static_cast<std::uint64_t>(info.format));
    sf_close(sound);
  } else {
    Mark(Feature::Refusal, Hash(sf_strerror(nullptr)));
  }
  std::uint64_t previous = 0;
  std::string_view rest(log);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string shape = Shape(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (shape.empty()) {
      continue;
    }
    const std::uint64_t hash = Hash(shape);
    Mark(Feature::LogLine, hash);
    Mark(Feature::LogPair, hash ^ (previous * 31));
    previous = hash;
  }
}

// The window the playbacks post their notices to; it counts them.
struct NoticeCounter final : os::WindowTarget {
  int notices = 0;
  MediaNotifyResult last = MediaNotifyResult::Failure;
  void WindowMessage(const os::Message& message) noexcept override {
    if (message.id == kMediaNotifyMessage) {
      ++notices;
      last = static_cast<MediaNotifyResult>(message.wparam);
    }
  }
};

// Delivers what has been posted so far, without waiting: the null output
// posts its notice within Play.
void DeliverPosted() {
  os::PostQuit(0);
  os::Message message;
  while (os::GetNextMessage(message)) {
    os::DispatchToWindow(message);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A playback's watchdog is a timer of the message loop, which never comes
  // due here: the null output ends every playback at once.
  static NoticeCounter counter;
  static const os::WindowHandle window =
      os::CreateWindowFor(os::WindowKind::kMessageOnly, counter, {}, 0);
  counter.notices = 0;
  const int descriptor = MemoryFile();
  Load(descriptor, data, size);
  static const std::string path = "/proc/self/fd/" + std::to_string(descriptor);

  Outcome outcome;
  LinuxMediaLayer layer([&outcome](const OutputRequest& request) {
    Check(request.format.channels > 0 && request.format.rate > 0,
          "an output was asked for a format without channels or rate");
    Check(request.media_file_name == path, "the output was not given the file's path");
    auto output = std::make_unique<NullOutput>();
    outcome.output = output.get();
    outcome.format = request.format;
    return OutputOpening(std::unique_ptr<Output>(std::move(output)));
  });

  std::unique_ptr<MediaDevice> device;
#ifdef CHIMELET_FUZZ_DEVICE
  static const DeviceRow* const row = [] {
    for (const DeviceRow& candidate : DeviceTable()) {
      if (std::string_view(candidate.name) == CHIMELET_FUZZ_DEVICE) {
        return &candidate;
      }
    }
    Fail("no such device in the table");
  }();
  StreamOpening stream = row->open(path);
  MediaResult opened = kMediaOk;
  std::string reason;
  if (stream) {
    const StreamFormat format = (*stream)->Format();
    Check(format.channels > 0 && format.rate > 0, "a stream without channels or rate");
    Check(format.positions.empty() ||
              format.positions.size() == static_cast<std::size_t>(format.channels),
          "channel places for another number of channels");
    auto output = std::make_unique<NullOutput>();
    outcome.output = output.get();
    outcome.format = format;
    device = std::make_unique<Playback>(std::move(*stream), std::move(output));
  } else {
    opened = static_cast<MediaResult>(stream.Error().code);
    reason = stream.Error().reason;
    Mark(Feature::Refusal, Hash(reason));
  }
  if (opened != kMediaOk) {
    Check(opened == kMediaCannotDecode, "a regular file was refused other than as undecodable");
    Check(!reason.empty(), "a refusal without a reason");
    return 0;
  }
#else
  const MediaResult opened = layer.Open(MediaOpenRequest{path, "Chimelet"}, device);
  MarkDecoderLog(path);
#endif
  if (opened != kMediaOk) {
    Check(opened == kMediaCannotDecode, "a regular file was refused other than as undecodable");
    Check(device == nullptr, "a refusal left a device behind");
    Check(!layer.ErrorText(opened).empty(), "a refusal without a reason");
    return 0;
  }
  Check(device != nullptr && outcome.output != nullptr, "Open succeeded without a device");

  // What the media player does before it plays.
  if (device->PositionMs() == device->LengthMs()) {
    const MediaResult rewound = device->SeekToStart();
    Check(rewound == kMediaOk || rewound == kMediaCannotSeek, "unexpected rewind result");
  }

  Check(device->Play(window) == kMediaOk, "Play was refused");
  Check(device->Play(window) == kMediaAlreadyPlaying, "played twice");
  DeliverPosted();
  Check(counter.notices == 1, "not exactly one notice");
  const MediaNotifyResult notice = counter.last;

  const std::int32_t length = device->LengthMs();
  const std::int32_t position = device->PositionMs();
  const std::int64_t frames = outcome.output->FramesPlayed();
  Mark(Feature::Channels, static_cast<std::uint64_t>(std::min(outcome.format.channels, 16)));
  Mark(Feature::Frames, static_cast<std::uint64_t>(Log2Bucket(frames)));
  Mark(Feature::End, static_cast<std::uint64_t>(notice));
  Check(length >= 0 && position >= 0, "negative length or position");
  if (notice == MediaNotifyResult::Successful) {
    Check(position == length, "a drained playback did not end at the length");
    Check(length == FramesToMs(frames, outcome.format.rate), "the length is not what was decoded");
  } else {
    Check(length == 0 || position < length, "a failed playback looks complete");
  }
  return 0;
}
