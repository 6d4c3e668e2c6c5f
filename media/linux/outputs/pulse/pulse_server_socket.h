#pragma once

namespace media {

// Whether one of the local sockets that libpulse connects to exists: those
// that PULSE_SERVER names ("unix:/path" or "/path"), or, without it, the
// session's server socket and the system-wide one. A connection refused on
// an existing socket may come from a server too busy to accept it yet;
// without a socket, no server runs here to be busy.
//
// Reads the environment and the file system; any thread.
bool LocalServerSocketExists();

}  // namespace media
