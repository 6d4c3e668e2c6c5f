#pragma once

// What the Windows build's window system offers beyond the seam, for tests
// that run one loop after another in one process.

namespace os {

// Drops every message waiting in the main thread's queue and disarms every
// window timer: the queue as a process starts with it. Main thread.
void DiscardQueuedMessages();

}  // namespace os
