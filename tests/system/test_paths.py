"""File names are bytes: chimelet plays a file whatever its name holds, and
its one line on stderr stays one line whatever the name holds."""

import os
import tempfile
import unittest

from harness import (SLACK_SECONDS, TICK_SECONDS, ServerTestCase, escaped, noise_pcm,
                     sndfile_reason, title, wav_header)

PATH_MAX = 4096  # including the terminating zero byte


class Paths(ServerTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pcm = noise_pcm(0.3)
        cls.wav = wav_header(len(cls.pcm)) + cls.pcm

    def write(self, name, data):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def deep_path(self, length, data):
        """Writes `data` to a file whose absolute path is `length` bytes long,
        under nested directories (made relative to each other, so that the
        path may be longer than the system takes); returns the path."""
        path = tempfile.mkdtemp(prefix="deep-", dir=self.tmp)
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
        try:
            while length - len(path) - 1 > 255:
                name = "d" * min(200, length - len(path) - 1 - 100)
                os.mkdir(name, dir_fd=fd)
                inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                os.close(fd)
                fd = inner
                path += "/" + name
            name = "f" * (length - len(path) - 5) + ".wav"
            out = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644, dir_fd=fd)
            try:
                os.write(out, data)
            finally:
                os.close(out)
            path += "/" + name
        finally:
            os.close(fd)
        self.assertEqual(len(os.fsencode(path)), length)
        return path

    def test_any_name_plays(self):
        cases = [
            ("spaces", " two  spaces .wav"),
            ("quotes", "say \"hi\" it's.wav"),
            ("newline", "line\nbreak.wav"),
            ("tab and escape", "tab\there \x1b[31m.wav"),
            ("not UTF-8", os.fsdecode(b"caf\xe9 \xff\xfe.wav")),
            ("UTF-8", "été ♪ 鐘.wav"),
            ("a leading dash", "-n.wav"),
            ("an option's name", "--help"),
        ]
        for label, name in cases:
            with self.subTest(label):
                self.write(name, self.wav)

                # As the directory's own name, relative, as a shell passes it.
                run, capture = self.play([name], cwd=self.tmp, expect=self.pcm)

                self.assertQuietSuccess(run)
                self.assertPlayedExactly(capture, self.pcm)

        with self.subTest("path of PATH_MAX - 1 bytes"):
            path = self.deep_path(PATH_MAX - 1, self.wav)

            run, capture = self.play([path], expect=self.pcm)

            self.assertQuietSuccess(run)
            self.assertPlayedExactly(capture, self.pcm)

    def test_a_path_longer_than_the_system_takes_finds_nothing(self):
        # The system cannot look such a path up (ENAMETOOLONG): like any name
        # that finds nothing, it ends the run quietly at the first tick.
        for length in (PATH_MAX, PATH_MAX + 1000):
            with self.subTest(length=length):
                path = self.deep_path(length, self.wav)

                run, capture = self.play([path])

                self.assertQuietSuccess(run)
                self.assertSilent(capture)
                self.assertLess(run.seconds, TICK_SECONDS + SLACK_SECONDS)

    def test_the_refusal_stays_one_line_whatever_the_name_holds(self):
        text = b"This is not a sound.\n" * 20
        cases = [
            ("newline", "line\nbreak.txt"),
            ("carriage return and newline", "dos\r\n.txt"),
            ("escape sequence", "\x1b[2J\x1b[31mred.txt"),
            ("delete", "rub\x7fout.txt"),
            ("not UTF-8", os.fsdecode(b"caf\xe9 \xff.txt")),
        ]
        for label, name in cases:
            with self.subTest(label):
                path = self.write(name, text)
                reason = sndfile_reason(path)
                self.assertIsNotNone(reason)

                run, capture = self.play([path])

                # assertRefusal counts the newlines: exactly one, at the end.
                line = self.assertRefusal(run)
                expected = '%s: Cannot play "%s": ' % (title(), escaped(path))
                self.assertTrue(line.startswith(expected), line)
                self.assertSilent(capture)


if __name__ == "__main__":
    unittest.main()
