#pragma once

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <string>

#include "runtime_library.h"

namespace media {

// The functions of libpulse.so.0 that the program calls, loaded on first use
// (see runtime_library.h). Call them as pulse::api.NAME(...), only after
// LoadPulse() has succeeded.
namespace pulse {

#define CHIMELET_PULSE_FUNCTIONS(X)        \
  X(pa_bytes_to_usec)                      \
  X(pa_channel_map_init_extend)            \
  X(pa_context_connect)                    \
  X(pa_context_disconnect)                 \
  X(pa_context_errno)                      \
  X(pa_context_get_server_info)            \
  X(pa_context_get_state)                  \
  X(pa_context_new_with_proplist)          \
  X(pa_context_rttime_new)                 \
  X(pa_context_set_state_callback)         \
  X(pa_context_unref)                      \
  X(pa_mainloop_dispatch)                  \
  X(pa_mainloop_free)                      \
  X(pa_mainloop_get_api)                   \
  X(pa_mainloop_new)                       \
  X(pa_mainloop_poll)                      \
  X(pa_mainloop_prepare)                   \
  X(pa_mainloop_wakeup)                    \
  X(pa_operation_unref)                    \
  X(pa_proplist_free)                      \
  X(pa_proplist_new)                       \
  X(pa_proplist_sets)                      \
  X(pa_rtclock_now)                        \
  X(pa_sample_spec_valid)                  \
  X(pa_stream_begin_write)                 \
  X(pa_stream_cancel_write)                \
  X(pa_stream_connect_playback)            \
  X(pa_stream_cork)                        \
  X(pa_stream_disconnect)                  \
  X(pa_stream_drain)                       \
  X(pa_stream_get_buffer_attr)             \
  X(pa_stream_get_state)                   \
  X(pa_stream_get_time)                    \
  X(pa_stream_get_timing_info)             \
  X(pa_stream_new_with_proplist)           \
  X(pa_stream_set_buffer_attr)             \
  X(pa_stream_set_latency_update_callback) \
  X(pa_stream_set_state_callback)          \
  X(pa_stream_set_underflow_callback)      \
  X(pa_stream_set_write_callback)          \
  X(pa_stream_trigger)                     \
  X(pa_stream_unref)                       \
  X(pa_stream_update_timing_info)          \
  X(pa_stream_writable_size)               \
  X(pa_stream_write)                       \
  X(pa_strerror)                           \
  X(pa_usec_to_bytes)

struct Functions {
  CHIMELET_PULSE_FUNCTIONS(CHIMELET_FUNCTION_MEMBER)
};

extern Functions api;

}  // namespace pulse

// Loads libpulse.so.0 once, from any thread (later calls wait for the first).
// Fails, saying why, unless the library and all its functions are there.
const os::Status& LoadPulse();

}  // namespace media
