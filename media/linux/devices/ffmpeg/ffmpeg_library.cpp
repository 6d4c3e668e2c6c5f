/*
 * Fills the table of FFmpeg's functions at run time and captures FFmpeg's log. LoadFfmpeg does its
 * work in a function's static, so the outcome, failure included, is settled once. The log callback
 * is installed last because it calls through the table itself. A mutex guards the one message
 * kept, which a new error replaces and TakeFfmpegMessage empties.
 */
#include "ffmpeg_library.h"

#include <mutex>
#include <utility>

namespace media {
namespace ffmpeg {
Functions api;
}

namespace {

std::mutex message_mutex;
std::string latest_message;

void KeepMessage(void* object, int level, const char* format, va_list arguments) {
  // FFmpeg's level numbers fall as severity rises, so errors and anything worse pass.
  if (level > AV_LOG_ERROR) {
    return;
  }
  char line[512];
  int prefix = 0;
  ffmpeg::api.av_log_format_line2(object, level, format, arguments, line, sizeof line, &prefix);
  std::string message = line;
  while (!message.empty() && (message.back() == '\n' || message.back() == '.')) {
    message.pop_back();
  }
  const std::lock_guard lock(message_mutex);
  latest_message = std::move(message);
}

}  // namespace

std::string TakeFfmpegMessage() {
  const std::lock_guard lock(message_mutex);
  return std::exchange(latest_message, {});
}

const os::Status& LoadFfmpeg() {
#define CHIMELET_ENTRY(name) CHIMELET_FUNCTION_ENTRY(ffmpeg::api, name)
  static const os::Status loaded = []() -> os::Status {
    // The list is built before the loop starts: all four loads are attempted, and the first
    // failure in this order is returned.
    for (os::Status status : {
             os::LoadFunctions("libavutil.so.57", {CHIMELET_AVUTIL_FUNCTIONS(CHIMELET_ENTRY)}),
             os::LoadFunctions("libavcodec.so.59", {CHIMELET_AVCODEC_FUNCTIONS(CHIMELET_ENTRY)}),
             os::LoadFunctions("libavformat.so.59", {CHIMELET_AVFORMAT_FUNCTIONS(CHIMELET_ENTRY)}),
             os::LoadFunctions("libswresample.so.4",
                               {CHIMELET_SWRESAMPLE_FUNCTIONS(CHIMELET_ENTRY)})}) {
      if (!status) {
        return status;
      }
    }
    ffmpeg::api.av_log_set_callback(KeepMessage);
    return os::Ok();
  }();
#undef CHIMELET_ENTRY
  return loaded;
}

}  // namespace media
