#pragma once

#include "window_system.h"

namespace os {

// The Linux build's windows: in-process message targets that keep the values
// the window system would (style, size, visibility, title) and are never
// drawn; the desktop never sees them. Main thread only.

// The target of the window, or nullptr when there is none (any more).
WindowTarget* TargetOf(WindowHandle window);

// Disarms every timer of the window (message_loop.cpp).
void KillTimersOf(WindowHandle window);

// Drops every message waiting in the queue and disarms every timer: the
// queue as a process starts with it. For tests that run one loop after
// another in one process.
void DiscardQueuedMessages();

}  // namespace os
