#pragma once

namespace platform {

// The platform's start-up: records the command line and creates the
// application object (`Application`). Called first thing by the program.
void StartUp(int argc, const char* const* argv);

// The platform's shutdown: destroys the application object and with it every
// form and component (an open media device is closed), and returns the
// status the process exits with.
int ShutDown();

}  // namespace platform
