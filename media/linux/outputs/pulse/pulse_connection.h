#pragma once

#include "expected.h"
#include "loop_waiter.h"
#include "pulse_library.h"
#include "pulse_loop.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace media {

// A connection to the sound server over the PulseAudio protocol, made on a
// main loop for libpulse that the main thread runs (PulseLoop): the
// connection installs itself as the main thread's loop waiter (see
// MessageLoop), so that its events are handled while the program waits for
// messages, and WaitUntil handles them while a step waits for the server.
// Constructing it starts connecting and returns at once, so that the
// connection can be made while the program has other things to wait for;
// never starts a server (no autospawn).
//
// Main thread only, libpulse's callbacks included: they run within the
// message loop's waiting or within WaitUntil.
class PulseConnection final : public os::LoopWaiter {
 public:
  // Starts connecting as `application_name`. Connecting, and whatever waits
  // on this connection through WaitUntil, gives up `timeout` after now
  // (until RestartDeadline). A refused connection is tried again within
  // that time (see MayRetry).
  PulseConnection(const std::string& application_name, std::chrono::milliseconds timeout);
  // Stops the loop (if StopLoop has not) and disconnects.
  ~PulseConnection() override;
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  const std::string& ApplicationName() const noexcept { return application_name_; }

  // Waits until the server has accepted the connection. Fails with the
  // reason in libpulse's words, or that no answer came in time ("no answer
  // within 2000 ms while connecting").
  os::Status WaitUntilReady();

  // Handles the connection's events until `done` is true, the deadline has
  // passed or the connection has failed; returns whether `done` became
  // true. Posted messages wait in the queue meanwhile.
  bool WaitUntil(const std::function<bool()>& done);
  // Gives the next step its own bound: WaitUntil gives up `bound` after now.
  // Call once connected.
  void RestartDeadline(std::chrono::milliseconds bound);
  // Ends the deadline: what was waited for has come.
  void DisarmDeadline();

  // A one-shot timer of the connection's loop: `due` is called on the main
  // thread, while the loop waits, once `delay_us` has passed. Returns
  // nullptr when libpulse cannot make one. Whether it has fired or not, the
  // timer is released with CancelTimer, which may be called from `due`
  // itself; one left is released with the connection.
  pa_time_event* StartTimer(pa_usec_t delay_us, pa_time_event_cb_t due, void* userdata);
  // Releases `timer` (if not null) so that it never fires, and clears it.
  void CancelTimer(pa_time_event*& timer);

  // Stops handling the connection's events: no callback runs once this has
  // returned, and the libpulse objects may be released. Call before
  // releasing anything made on this connection; nothing waits on the
  // connection afterwards.
  void StopLoop();

  // Called from within the loop's event handling when the connection fails
  // or is closed by the server after it was ready.
  void SetLostHandler(std::function<void()> lost) { lost_ = std::move(lost); }
  // Called from within the loop's event handling (the message loop's waiting
  // or WaitUntil) once, when the server has accepted the connection; not
  // called for a connection that is ready already.
  void SetReadyHandler(std::function<void()> ready) { ready_ = std::move(ready); }

  // The message loop's waiting: see LoopWaiter.
  void Wait(std::optional<Clock::time_point> until) override;
  void Wake() override;

  bool Ready() const {
    return context_ != nullptr && pulse::api.pa_context_get_state(context_) == PA_CONTEXT_READY;
  }
  bool TimedOut() const noexcept { return timed_out_; }
  // Whether the server has said that it is PipeWire's PulseAudio server. It
  // is asked as soon as the connection is ready, and the answer comes long
  // before the start-up tick; false until it has come.
  bool ServerIsPipeWire() const noexcept { return server_is_pipewire_; }
  // Why the connection, or the step waited for on it, failed: libpulse's
  // reason, or that no answer came in time.
  os::Failure Failed() const;

  pa_context* Context() const noexcept { return context_; }

 private:
  std::string Reason() const;
  // Creates a context and starts connecting it; false (with the reason in
  // setup_error_) when that fails at once.
  bool StartConnecting();

  // Whether a refused connection is tried again (until the bound): only
  // where a server's socket exists.
  bool MayRetry();

  static void OnContextState(pa_context* context, void* self);
  static void OnServerInfo(pa_context* context, const pa_server_info* info, void* self);
  static void OnRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                      void* self);
  static void OnDeadline(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                         void* self);

  std::string application_name_;
  std::chrono::milliseconds bound_;  // of the step being waited for
  PulseLoop loop_;  // outlives the context, whose events it holds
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
  std::function<void()> ready_;
};

}  // namespace media
