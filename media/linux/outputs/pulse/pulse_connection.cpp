/*
 * Connects to a sound server through libpulse on a main loop that Wait and WaitUntil iterate. The
 * constructor only starts the connecting and its deadline; later iterations carry it on.
 * OnContextState follows the context: readiness calls ready_, an early refusal may arm retry_,
 * from which OnRetry starts again with a new context, and other failures call lost_. Errors found
 * without a context to ask are kept in setup_error_, which Reason prefers.
 */
#include "pulse_connection.h"

#include "pulse_server_socket.h"

#include <algorithm>
#include <random>
#include <string_view>

namespace media {

namespace {
// A server that is busy accepting others (many programs starting at once)
// refuses the connections beyond the few it has yet to accept. Where the
// server's socket exists, a refusal is tried again until the bound on
// connecting, after a pause that doubles each time (10, 20, 40, 80 ms, then
// 160 ms at most), drawn at random between half and one and a half of that,
// so that programs refused together do not all come back together. Where
// no socket exists, no server runs here, and a refusal is final.
constexpr pa_usec_t kFirstRetryPauseUs = 10 * PA_USEC_PER_MSEC;
constexpr int kRetryPauseDoublings = 4;

// `attempt` counts from 1. The third gives a nominal 40 ms, so a pause of 20 to 60 ms; from the
// fifth on the nominal stays at 160 ms, so 80 to 240 ms.
pa_usec_t RetryPause(int attempt) {
  static thread_local std::minstd_rand random{std::random_device{}()};
  const pa_usec_t nominal = kFirstRetryPauseUs << std::min(attempt - 1, kRetryPauseDoublings);
  return nominal / 2 + std::uniform_int_distribution<pa_usec_t>(0, nominal)(random);
}

}  // namespace

PulseConnection::PulseConnection(const std::string& application_name,
                                 std::chrono::milliseconds timeout)
    : application_name_(application_name), bound_(timeout) {
  if (const os::Status& loaded = LoadPulse(); !loaded) {
    setup_error_ = "cannot load the client library: " + loaded.Error().reason;
    return;
  }
  if (!loop_.Valid()) {
    setup_error_ = "cannot create a main loop";
    return;
  }
  if (!StartConnecting()) {
    return;
  }
  // Needs the context that StartConnecting made, as the timer is created through it. Retries do
  // not restart it, so the one bound covers all attempts together.
  RestartDeadline(timeout);
  os::InstallLoopWaiter(*this);
  // Set only when every step has succeeded; until then WaitUntil refuses to wait and StopLoop has
  // nothing to remove.
  running_ = true;
}

bool PulseConnection::StartConnecting() {
  ++attempts_;
  pa_proplist* properties = pulse::api.pa_proplist_new();
  pulse::api.pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, application_name_.c_str());
  pulse::api.pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "chimelet");
  context_ =
      pulse::api.pa_context_new_with_proplist(loop_.Api(), application_name_.c_str(), properties);
  // The context keeps its own copy of the list, so this one is freed whether or not a context was
  // made.
  pulse::api.pa_proplist_free(properties);
  if (context_ == nullptr) {
    setup_error_ = "cannot create a context";
    return false;
  }
  pulse::api.pa_context_set_state_callback(context_, OnContextState, this);
  // A refusal may come at once, from within pa_context_connect: the state
  // callback has then already set up the next try, and only a failure
  // without one ends the connecting.
  if (pulse::api.pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 &&
      retry_ == nullptr) {
    setup_error_ = pulse::api.pa_strerror(pulse::api.pa_context_errno(context_));
    return false;
  }
  return true;
}

void PulseConnection::StopLoop() {
  if (running_) {
    os::RemoveLoopWaiter(*this);
    running_ = false;
  }
}

PulseConnection::~PulseConnection() {
  StopLoop();
  DisarmDeadline();
  // Both timers go while the loop still exists. After a failed load they and the context are null,
  // so no library function is called here.
  CancelTimer(retry_);
  if (context_ != nullptr) {
    // Without this, disconnecting would report the terminated state to OnContextState, which would
    // call lost_ on an owner that is letting go.
    pulse::api.pa_context_set_state_callback(context_, nullptr, nullptr);
    pulse::api.pa_context_disconnect(context_);
    pulse::api.pa_context_unref(context_);
  }
}

std::string PulseConnection::Reason() const {
  if (!setup_error_.empty()) {
    return setup_error_;
  }
  // With a retry pending the server did answer, by refusing, so the context's own error is the
  // truer reason.
  if (timed_out_ && retry_ == nullptr) {
    return "no answer within " + std::to_string(bound_.count()) + " ms " +
           (was_ready_ ? "while creating the stream" : "while connecting");
  }
  return pulse::api.pa_strerror(pulse::api.pa_context_errno(context_));
}

bool PulseConnection::WaitUntil(const std::function<bool()>& done) {
  if (!running_) {
    return false;
  }
  // The condition is tested before the failures, so a result that arrives in the same iteration as
  // the deadline still counts.
  while (!done()) {
    if (timed_out_ || !setup_error_.empty()) {
      return false;
    }
    // Between a refusal and its retry the context is in the failed state, yet the connecting goes
    // on; only a bad context with no retry pending ends the wait.
    if (retry_ == nullptr && !PA_CONTEXT_IS_GOOD(pulse::api.pa_context_get_state(context_))) {
      return false;
    }
    loop_.Iterate(std::nullopt);
  }
  return true;
}

void PulseConnection::Wait(std::optional<Clock::time_point> until) {
  loop_.Iterate(until);
}

void PulseConnection::Wake() {
  loop_.Wake();
}

void PulseConnection::RestartDeadline(std::chrono::milliseconds bound) {
  DisarmDeadline();
  // Kept for the text in Reason, which then names the bound that was in force when time ran out.
  bound_ = bound;
  const auto timeout_us = static_cast<pa_usec_t>(bound.count()) * PA_USEC_PER_MSEC;
  deadline_ = StartTimer(timeout_us, OnDeadline, this);
}

void PulseConnection::DisarmDeadline() {
  CancelTimer(deadline_);
}

pa_time_event* PulseConnection::StartTimer(pa_usec_t delay_us, pa_time_event_cb_t due,
                                           void* userdata) {
  return pulse::api.pa_context_rttime_new(context_, pulse::api.pa_rtclock_now() + delay_us, due,
                                          userdata);
}

void PulseConnection::CancelTimer(pa_time_event*& timer) {
  if (timer != nullptr) {
    // Freed through the loop's table rather than a context, since a retry may have replaced the
    // context that the timer was created with.
    loop_.Api()->time_free(timer);
    timer = nullptr;
  }
}

os::Failure PulseConnection::Failed() const {
  return os::Failure{Reason()};
}

os::Status PulseConnection::WaitUntilReady() {
  if (WaitUntil([this] { return Ready(); })) {
    return os::Ok();
  }
  return Failed();
}

void PulseConnection::OnContextState(pa_context* context, void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  const pa_context_state_t state = pulse::api.pa_context_get_state(context);
  if (state == PA_CONTEXT_READY) {
    connection->was_ready_ = true;
    pa_operation* ask =
        pulse::api.pa_context_get_server_info(context, OnServerInfo, connection);
    // Dropping the reference does not cancel the request; OnServerInfo still gets the answer,
    // which comes after ready_ has been called.
    if (ask != nullptr) {
      pulse::api.pa_operation_unref(ask);
    }
    if (connection->ready_) {
      connection->ready_();
    }
  }
  // Only a refusal before the first readiness and within the deadline is retried. The return below
  // keeps lost_ from being called while another try is due.
  if (state == PA_CONTEXT_FAILED && !connection->was_ready_ && !connection->timed_out_ &&
      pulse::api.pa_context_errno(context) == PA_ERR_CONNECTIONREFUSED && connection->MayRetry()) {
    const pa_usec_t pause = RetryPause(connection->attempts_);
    connection->retry_ = connection->StartTimer(pause, OnRetry, connection);
    return;
  }
  if (!PA_CONTEXT_IS_GOOD(state) && connection->lost_) {
    connection->lost_();
  }
}

void PulseConnection::OnServerInfo(pa_context*, const pa_server_info* info, void* self) {
  if (info != nullptr && info->server_name != nullptr) {
    static_cast<PulseConnection*>(self)->server_is_pipewire_ =
        std::string_view(info->server_name).find("PipeWire") != std::string_view::npos;
  }
}

// The socket is looked for at the first refusal only; later ones reuse that answer.
bool PulseConnection::MayRetry() {
  if (!server_socket_exists_) {
    server_socket_exists_ = LocalServerSocketExists();
  }
  return *server_socket_exists_;
}

void PulseConnection::OnRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                              void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  api->time_free(event);
  // Cleared before connecting again: StartConnecting takes a non-null retry_ to mean that a new
  // refusal has already arranged the next try.
  connection->retry_ = nullptr;
  pulse::api.pa_context_set_state_callback(connection->context_, nullptr, nullptr);
  pulse::api.pa_context_unref(connection->context_);
  // A failed context cannot be connected again, so StartConnecting makes a new one. If that fails,
  // setup_error_ ends the wait in WaitUntil.
  connection->context_ = nullptr;
  connection->StartConnecting();
}

void PulseConnection::OnDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                 void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  // Only the flag is set; WaitUntil sees it after this iteration, and DisarmDeadline frees the
  // timer.
  connection->timed_out_ = true;
}

}  // namespace media
