"""In a graphical session chimelet also shows its error in a box and waits
until the box is closed."""

import os
import re
import select
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import ServerTestCase, Run, chimelet_binary, die_with_test, kill_group, title

TOOLS = {"Xvfb": "xvfb", "zenity": "zenity", "xdotool": "xdotool", "import": "imagemagick"}
MISSING = [tool for tool in TOOLS if shutil.which(tool) is None]


def artifacts_dir():
    path = os.environ.get("CHIMELET_ARTIFACTS") or os.path.join(
        os.path.dirname(chimelet_binary()), "tests", "system", "artifacts")
    os.makedirs(path, exist_ok=True)
    return path


@unittest.skipIf(MISSING, "needs %s (Debian packages: %s)"
                 % (", ".join(MISSING), ", ".join(TOOLS[t] for t in MISSING)))
class ErrorBox(ServerTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Xvfb picks a free display number itself and reports it on a pipe.
        # -noreset: by default an X server resets whenever its last client
        # leaves, and a client that connects during the reset is refused
        # ("cannot open display"). Each xdotool call below is such a last
        # client, so zenity starting between two of them was now and then
        # refused.
        read_end, write_end = os.pipe()
        cls.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True, preexec_fn=die_with_test)
        cls.addClassCleanup(kill_group, cls.xvfb)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            if select.select([read_end], [], [], 0.5)[0]:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            raise RuntimeError("Xvfb did not start (reported %r)" % number)
        cls.display = ":" + number.decode().strip()
        # zenity is reached through a wrapper that notes how it ended and
        # what it said, which the program itself sends to /dev/null: when no
        # box appears, that tells why. It ends with zenity's own status.
        cls.wrappers = tempfile.mkdtemp(prefix="chimelet-box-")
        cls.addClassCleanup(shutil.rmtree, cls.wrappers, True)
        cls.zenity_log = os.path.join(cls.wrappers, "zenity.log")
        wrapper = os.path.join(cls.wrappers, "zenity")
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\n%s "$@" 2>>%s\nstatus=$?\n'
                    'echo "zenity ended with status $status" >>%s\nexit $status\n'
                    % (shlex.quote(shutil.which("zenity")), shlex.quote(cls.zenity_log),
                       shlex.quote(cls.zenity_log)))
        os.chmod(wrapper, 0o755)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=20).stdout.strip()

    def wait_for_box(self, proc, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            found = self.xdotool("search", "--onlyvisible", "--name", "^%s$" % re.escape(title()))
            if found:
                return found.split()[0]
            if proc.poll() is not None:
                kill_group(proc)  # whatever it started may hold its stderr open
                self.fail("chimelet ended (status %d) without showing a box; stderr: %r; "
                          "zenity: %r" % (proc.returncode, proc.stderr.read(), self.zenity_said()))
            time.sleep(0.1)
        self.fail("no box titled %r appeared within %d s" % (title(), seconds))

    def zenity_said(self):
        try:
            with open(self.zenity_log, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return "(not started)"

    def test_error_is_shown_in_a_box_and_the_program_ends_when_it_is_closed(self):
        notes = self.path("notes.txt")
        with open(notes, "w") as f:
            f.write("This is not a sound.\n")
        self.env = self.server.env(DISPLAY=self.display, NO_AT_BRIDGE="1",
                                   PATH=self.wrappers + os.pathsep + os.environ["PATH"])
        start = time.monotonic()
        proc = subprocess.Popen([chimelet_binary(), notes], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, start_new_session=True, preexec_fn=die_with_test)
        self.addCleanup(kill_group, proc)

        box = self.wait_for_box(proc)
        self.assertEqual(self.xdotool("getwindowname", box), title())
        with open("/proc/%s/cmdline" % self.xdotool("getwindowpid", box), "rb") as f:
            box_args = f.read().decode().split("\0")
        self.assertIn("--error", box_args)
        self.assertTrue(any('Cannot play "%s' % notes in arg for arg in box_args), box_args)

        time.sleep(0.5)  # let the box draw itself before the screenshot
        subprocess.run(["import", "-display", self.display, "-window", "root",
                        os.path.join(artifacts_dir(), "error_box.png")],
                       env=self.env, check=True, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if proc.poll() is not None:
            kill_group(proc)
            self.fail("chimelet ended (status %d) while its box was still open" % proc.returncode)

        # OK sits in the box's bottom-right corner; click it as a user would.
        geometry = dict(line.split("=", 1) for line in
                        self.xdotool("getwindowgeometry", "--shell", box).split())
        x = int(geometry["X"]) + int(geometry["WIDTH"]) - 50
        y = int(geometry["Y"]) + int(geometry["HEIGHT"]) - 24
        self.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")

        try:
            stdout, stderr = proc.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            self.fail("chimelet still running 10 s after OK was clicked")
        run = Run(proc.returncode, stdout, stderr, time.monotonic() - start)
        self.assertRefusal(run, 'Cannot play "%s' % notes)


if __name__ == "__main__":
    unittest.main()
