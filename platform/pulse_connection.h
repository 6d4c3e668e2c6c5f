#pragma once

#include "pulse_library.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// A connection to the sound server over the PulseAudio protocol, made on a
// libpulse threaded main loop of its own. Constructing it starts connecting
// and returns at once, so that the connection can be made while the program
// has other things to wait for; never starts a server (no autospawn).
//
// The libpulse objects belong to the loop's thread: call into them only
// while holding Lock. Main thread only otherwise.
class PulseConnection {
 public:
  // Starts connecting as `application_name`. Connecting, and whatever waits
  // on this connection through WaitUntil, gives up `timeout` after now
  // (until RestartDeadline). A refused connection is tried again within
  // that time (see MayRetry).
  PulseConnection(const std::string& application_name, std::chrono::milliseconds timeout);
  // Stops the loop's thread (if StopLoop has not) and disconnects.
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  const std::string& ApplicationName() const noexcept { return application_name_; }

  // Waits until the server has accepted the connection. Returns an empty
  // string when it has, otherwise the reason in libpulse's words, or that
  // no answer came in time ("no answer within 2000 ms while connecting").
  // Call with the lock held.
  std::string WaitUntilReady();

  // Waits, with the lock held, until `done` is true, the deadline has passed
  // or the connection has failed; returns whether `done` became true.
  bool WaitUntil(const std::function<bool()>& done);
  // Gives the next step its own bound: WaitUntil gives up `bound` after now.
  // Call with the lock held, once connected.
  void RestartDeadline(std::chrono::milliseconds bound);
  // Ends the deadline: what was waited for has come. Call with the lock held.
  void DisarmDeadline();

  // Stops the loop's thread: no callback runs once this returns, and the
  // libpulse objects may then be released from the calling thread without
  // handing the lock back and forth with a live loop. Call without the lock
  // held, before releasing anything made on this connection; nothing waits
  // on the connection afterwards.
  void StopLoop();

  // Wakes WaitUntil to look again; for callbacks on the loop's thread.
  void Signal() { pulse::api.pa_threaded_mainloop_signal(mainloop_, 0); }

  // Called on the loop's thread, with the lock held, when the connection
  // fails or is closed by the server after it was ready.
  void SetLostHandler(std::function<void()> lost) { lost_ = std::move(lost); }

  bool Ready() const {
    return context_ != nullptr && pulse::api.pa_context_get_state(context_) == PA_CONTEXT_READY;
  }
  bool TimedOut() const noexcept { return timed_out_; }
  // Whether the server has said that it is PipeWire's PulseAudio server. It
  // is asked as soon as the connection is ready, and the answer comes long
  // before the start-up tick; false until it has come. Call with the lock
  // held.
  bool ServerIsPipeWire() const noexcept { return server_is_pipewire_; }
  std::string Error() const;

  pa_threaded_mainloop* Mainloop() const noexcept { return mainloop_; }
  pa_context* Context() const noexcept { return context_; }

  // Holds the connection's lock for a scope.
  class Lock {
   public:
    explicit Lock(const PulseConnection& connection) : mainloop_(connection.mainloop_) {
      if (mainloop_ != nullptr) {
        pulse::api.pa_threaded_mainloop_lock(mainloop_);
      }
    }
    ~Lock() {
      if (mainloop_ != nullptr) {
        pulse::api.pa_threaded_mainloop_unlock(mainloop_);
      }
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* mainloop_;
  };

 private:
  // Creates a context and starts connecting it; false (with the reason in
  // setup_error_) when that fails at once.
  bool StartConnecting();

  // Whether a refused connection is tried again (until the bound): only
  // where a server's socket exists. Loop thread, or within a connect.
  bool MayRetry();

  static void OnContextState(pa_context* context, void* self);
  static void OnServerInfo(pa_context* context, const pa_server_info* info, void* self);
  static void OnRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                      void* self);
  static void OnDeadline(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                         void* self);

  std::string application_name_;
  std::chrono::milliseconds bound_;  // of the step being waited for
  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_time_event* deadline_ = nullptr;
  pa_time_event* retry_ = nullptr;  // set while a refused connection waits to be tried again
  int attempts_ = 0;
  std::optional<bool> server_socket_exists_;  // looked up at the first refusal
  bool was_ready_ = false;
  bool server_is_pipewire_ = false;
  bool running_ = false;
  bool timed_out_ = false;
  std::string setup_error_;
  std::function<void()> lost_;
};

}  // namespace platform
