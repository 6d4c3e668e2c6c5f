#pragma once

namespace classes {

// The class library's start-up: records the command line, creates the
// system's media layer (told the command line's files, so that it can ready
// itself for them) and the application object (`Application`). Called first
// thing by the program, with main's arguments.
void StartUp(int argc, const char* const* argv);

// The class library's shutdown, in the reverse order: destroys the
// application object and with it every form and component (an open media
// device is closed), then the media layer, and returns the status the
// process exits with.
int ShutDown();

}  // namespace classes
