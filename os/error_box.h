#pragma once

#include <string>

#include "window_system.h"

namespace os {

// Writes "<title>: <text>" and a line end to the standard error stream, in one
// write, where the process has one. Control characters in the text are
// written as \xNN so that the line stays one line whatever a file name holds.
void WriteErrorLine(const std::string& title, const std::string& text);

// The error box: writes the error line, then shows a modal box owned by
// `owner` with the stop icon, `title`, `text` and one OK button, and returns
// when it has been closed. While it is up, the owner's other windows take no
// input. Where no box can be shown (no graphical session), the line is all
// there is. Main thread.
void ShowErrorBox(WindowHandle owner, const std::string& title, const std::string& text);

}  // namespace os
