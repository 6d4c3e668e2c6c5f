"""Files chimelet cannot play: it says why on stderr, plays nothing and fails."""

import os
import shutil
import tempfile
import unittest

from harness import ServerTestCase, clean_env, sndfile_reason, sound_ms, title, write_noise_wav

PROMPT_SECONDS = 2.0


class Refusals(ServerTestCase):

    def refuse(self, path, *phrases, **run_options):
        run, capture = self.play([path], timeout=8, **run_options)
        self.assertRefusal(run, *phrases)
        self.assertSilent(capture)
        self.assertLess(run.seconds, PROMPT_SECONDS)

    def test_undecodable_files_name_the_path_and_the_decoder_reason(self):
        text = self.path("notes.txt")
        with open(text, "w") as f:
            f.write("This is not a sound.\n" * 20)
        truncated = self.path("truncated.wav")
        write_noise_wav(truncated, 0.1)
        with open(truncated, "r+b") as f:
            f.truncate(20)  # cut inside the 'fmt ' chunk

        for name, path in (("text file", text), ("truncated WAV header", truncated)):
            with self.subTest(name):
                reason = sndfile_reason(path)
                self.assertIsNotNone(reason, "libsndfile opens %s" % path)
                self.refuse(path, '%s: Cannot play "%s' % (title(), path), reason.rstrip("."))

    def test_non_regular_files_are_refused_without_blocking(self):
        fifo = self.path("fifo.wav")
        os.mkfifo(fifo)  # nobody ever writes into it
        for name, path in (("FIFO without a writer", fifo), ("character device", "/dev/null")):
            with self.subTest(name):
                self.refuse(path, "not a regular file")

    def test_unreadable_file_gives_the_system_reason(self):
        # Root reads any file, so as root this runs chimelet as nobody, on the
        # private server opened up to that user.
        nobody = ("nobody", "nogroup") if os.geteuid() == 0 else None
        self.server.open_to_everyone()
        place = tempfile.mkdtemp(prefix="chimelet-unreadable-")
        self.addCleanup(shutil.rmtree, place, True)
        os.chmod(place, 0o755)
        home = os.path.join(place, "home")
        os.mkdir(home)
        if nobody:
            shutil.chown(home, *nobody)
        env = clean_env(HOME=home, XDG_RUNTIME_DIR=home, PULSE_SERVER="unix:" + self.server.socket)
        path = os.path.join(place, "locked.wav")
        write_noise_wav(path, 0.3)

        # With read permission the same file plays, so what follows is down to
        # the permission alone.
        os.chmod(path, 0o644)
        run, capture = self.play([path], env=env, as_user=nobody)
        self.assertQuietSuccess(run)
        self.assertGreater(sound_ms(capture), 250)

        os.chmod(path, 0o000)
        self.refuse(path, "Permission denied", env=env, as_user=nobody)


if __name__ == "__main__":
    unittest.main()
