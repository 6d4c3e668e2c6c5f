#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <string>

#include "runtime_library.h"

namespace media {

// The functions of FFmpeg's libraries (Debian 12's FFmpeg 5.1) that the
// program calls, loaded only when a file needs them (see
// runtime_library.h): they pull in some 130 shared libraries. Call them as
// ffmpeg::api.NAME(...), only after LoadFfmpeg() has succeeded.
namespace ffmpeg {

#define CHIMELET_AVUTIL_FUNCTIONS(X)     \
  X(av_channel_layout_channel_from_index) \
  X(av_channel_layout_copy)              \
  X(av_channel_layout_default)           \
  X(av_channel_layout_uninit)            \
  X(av_dict_free)                        \
  X(av_dict_set)                         \
  X(av_frame_alloc)                      \
  X(av_frame_free)                       \
  X(av_frame_unref)                      \
  X(av_free)                             \
  X(av_log_format_line2)                 \
  X(av_log_set_callback)                 \
  X(av_malloc)                           \
  X(av_strerror)

#define CHIMELET_AVCODEC_FUNCTIONS(X) \
  X(av_packet_alloc)                  \
  X(av_packet_free)                   \
  X(av_packet_unref)                  \
  X(avcodec_alloc_context3)           \
  X(avcodec_find_decoder)             \
  X(avcodec_free_context)             \
  X(avcodec_open2)                    \
  X(avcodec_parameters_to_context)    \
  X(avcodec_receive_frame)            \
  X(avcodec_send_packet)

#define CHIMELET_AVFORMAT_FUNCTIONS(X) \
  X(av_read_frame)                     \
  X(avformat_alloc_context)            \
  X(avformat_close_input)              \
  X(avformat_find_stream_info)         \
  X(avformat_open_input)               \
  X(avio_alloc_context)                \
  X(avio_context_free)

#define CHIMELET_SWRESAMPLE_FUNCTIONS(X) \
  X(swr_alloc_set_opts2)                 \
  X(swr_convert)                         \
  X(swr_free)                            \
  X(swr_init)

struct Functions {
  CHIMELET_AVUTIL_FUNCTIONS(CHIMELET_FUNCTION_MEMBER)
  CHIMELET_AVCODEC_FUNCTIONS(CHIMELET_FUNCTION_MEMBER)
  CHIMELET_AVFORMAT_FUNCTIONS(CHIMELET_FUNCTION_MEMBER)
  CHIMELET_SWRESAMPLE_FUNCTIONS(CHIMELET_FUNCTION_MEMBER)
};

extern Functions api;

}  // namespace ffmpeg

// Loads libavutil, libavcodec, libavformat and libswresample once, from any
// thread (later calls wait for the first), and routes FFmpeg's log to the
// program: nothing of it is printed, and its latest error is kept for the
// reason of a refusal (TakeFfmpegMessage). Fails, saying why, unless every
// library and all its functions are there.
const os::Status& LoadFfmpeg();

// FFmpeg's latest error, empty when it has logged none since the latest
// call; any thread.
std::string TakeFfmpegMessage();

}  // namespace media
