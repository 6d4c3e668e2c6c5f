#pragma once

#include <string>

namespace media {

// libpulse sends a stream's sound to a local server through shared memory
// unless its client configuration turns that off (`enable-shm = no`), and
// the program has no other way to ask for it. For a chime the shared memory
// costs more than it saves: libpulse creates a pool of 64 MB for it, maps the
// server's, faults in each page of it that the sound is written to, and at
// the end copies what it still holds of the server's memory into its own
// before unmapping both. Sent over the socket instead, a sound of a second
// or two is a few hundred kilobytes copied. On a PulseAudio server a 0.1 s
// WAV ended about 0.6 ms sooner with 0.7 ms less CPU, a 1 s Ogg Vorbis chime
// 1.2 ms sooner with 2.6 ms less CPU and 200 KB less peak memory (medians of
// 16-20 interleaved plays); on PipeWire's it changed little.
//
// So the program hands libpulse its own configuration: the user's, as
// libpulse would read it, followed by `enable-shm = no`.

// Where libpulse (PulseAudio 16) looks for its client configuration.
struct ClientConfigPlaces {
  std::string client_config;  // PULSE_CLIENTCONFIG, or empty when not set
  std::string config_path;    // PULSE_CONFIG_PATH, or empty when not set
  std::string home;           // HOME (or the user's home), or empty
  std::string system_file;    // /etc/pulse/client.conf
};

// The places from the environment, for this process.
ClientConfigPlaces ClientConfigPlacesOfThisProcess();

// The configuration text: an `.include` of the file that libpulse would read
// and of each `*.conf` file in the directory of that name with ".d" added,
// in the order libpulse reads them, then `enable-shm = no`. The file is the
// one PULSE_CLIENTCONFIG names, if set; otherwise the first that can be
// read of $PULSE_CONFIG_PATH/client.conf (when that is set) or
// ~/.pulse/client.conf and ~/.config/pulse/client.conf, else, when those
// do not exist, the system's file. Empty when a name cannot be written on a
// line of its own (it holds a line break): the caller then leaves the
// configuration alone.
std::string ClientConfigWithoutSharedMemory(const ClientConfigPlaces& places);

// While it lives, PULSE_CLIENTCONFIG names a file in memory that holds
// ClientConfigWithoutSharedMemory for this process; destroying it restores
// the variable as it was. libpulse reads the configuration when a context is
// created, so the override needs to live only around that call. Where the
// file cannot be made, or named in /proc, nothing is changed.
//
// Main thread, while no other thread runs that reads the environment.
class ClientConfigOverride {
 public:
  ClientConfigOverride();
  ~ClientConfigOverride();
  ClientConfigOverride(const ClientConfigOverride&) = delete;
  ClientConfigOverride& operator=(const ClientConfigOverride&) = delete;

  // Whether PULSE_CLIENTCONFIG names the file in memory.
  bool Active() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  bool had_previous_ = false;
  std::string previous_;
};

}  // namespace media
