#!/usr/bin/env python3
"""Each layer sees only the headers of the layers below it.

For a source file of each layer, the compile command that the build uses for
it (from compile_commands.json) compiles, in its place, a file that includes
one header: a header of the layers it may use must be found, and a header of
a layer above it, beside it or of an operating system's implementation it
must not know must not be ("No such file"). So an include that reaches the
wrong way fails to build, and this test fails when a change to the build
files would let one through.

  check_includes.py BUILD_DIR SOURCE_DIR
"""

import json
import os
import shlex
import subprocess
import sys
import tempfile

# (a source file of the layer, headers it may include, headers it must not find)
CASES = [
    ("os/linux/message_loop.cpp",
     ["window_system.h", "loop_waiter.h"],
     ["media_layer.h", "application.h", "pulse_output.h"]),
    ("media/linux/stream/stream_format.cpp",
     ["stream_format.h"],
     ["sndfile_stream.h", "output.h", "media_layer.h", "window_system.h"]),
    ("media/linux/devices/sndfile/sndfile_stream.cpp",
     ["decoded_stream.h", "runtime_library.h", "media_layer.h"],
     ["output.h", "pulse_output.h", "playback.h", "linux_media_layer.h", "application.h"]),
    ("media/linux/outputs/pulse/pulse_output.cpp",
     ["stream_format.h", "loop_waiter.h", "alsa_output.h"],
     ["sndfile_stream.h", "playback.h", "linux_media_layer.h", "application.h"]),
    ("media/linux/playback/playback.cpp",
     ["output.h", "decoded_stream.h", "media_layer.h", "window_system.h"],
     ["linux_media_layer.h", "sndfile_stream.h", "application.h", "timer.h"]),
    ("media/linux/linux_media_layer.cpp",
     ["playback.h", "sndfile_stream.h", "system_outputs.h"],
     ["application.h", "media_player.h", "MyChimeletMain.h"]),
    ("classes/application.cpp",
     ["window_system.h", "media_layer.h", "error_box.h"],
     ["loop_waiter.h", "window_table.h", "linux_media_layer.h", "playback.h", "MyChimeletMain.h"]),
    ("app/MyChimeletMain.cpp",
     ["application.h", "media_player.h", "window_system.h"],
     ["loop_waiter.h", "window_table.h", "linux_media_layer.h", "pulse_output.h"]),
]


def command_for(commands, source_dir, relative):
    wanted = os.path.normpath(os.path.join(source_dir, relative))
    for entry in commands:
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if path == wanted:
            words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
            return entry["directory"], words, entry["file"]
    raise SystemExit("check_includes: %s is not in compile_commands.json" % relative)


def compiles(directory, words, source, header, probe):
    with open(probe, "w") as f:
        f.write('#include "%s"\n' % header)
    argv = []
    skip = False
    for word in words:
        if skip:
            skip = False
            continue
        if word == "-o":
            skip = True
            continue
        if word == "-c":
            continue
        argv.append(probe if word == source or os.path.normpath(os.path.join(directory, word)) ==
                    os.path.normpath(os.path.join(directory, source)) else word)
    argv.append("-fsyntax-only")
    done = subprocess.run(argv, cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=120)
    return done.returncode == 0, done.stdout.decode(errors="replace")


def main():
    build_dir, source_dir = sys.argv[1], sys.argv[2]
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        commands = json.load(f)
    failures = []
    with tempfile.TemporaryDirectory() as work:
        probe = os.path.join(work, "probe.cpp")
        for relative, allowed, forbidden in CASES:
            directory, words, source = command_for(commands, source_dir, relative)
            for header in allowed:
                ok, output = compiles(directory, words, source, header, probe)
                if not ok:
                    failures.append("%s cannot include %s, a layer it may use:\n%s" %
                                    (relative, header, output))
            for header in forbidden:
                ok, output = compiles(directory, words, source, header, probe)
                if ok or "No such file" not in output:
                    failures.append("%s can reach %s, which is not below it%s" %
                                    (relative, header, "" if ok else ":\n" + output))
    for failure in failures:
        print(failure)
    checked = sum(len(a) + len(f) for _, a, f in CASES)
    print("%d passed, %d failed" % (checked - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
