#pragma once

#include <string>

namespace platform {

// Writes "<title>: <text>" and a line end to the standard error stream, in one
// write. Control characters in the text are written as \xNN so that the line
// stays one line whatever a file name holds.
void WriteErrorLine(const std::string& title, const std::string& text);

// The program's error box. Always writes the error line; when a graphical
// session is present (DISPLAY or WAYLAND_DISPLAY set) it also shows a modal
// box with the stop icon, the title, the text and one OK button through the
// desktop's dialog tool (zenity, else kdialog), started without a shell, and
// returns when the box has been closed. Without a session or a tool, the line
// is all there is.
void ShowErrorBox(const std::string& title, const std::string& text);

}  // namespace platform
