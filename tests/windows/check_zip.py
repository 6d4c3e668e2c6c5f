"""Checks the zip that scripts/build-windows makes, as a user unpacks it: one
folder named with the version, holding the 64- and the 32-bit executable and
a README that names the version.
    python3 tests/windows/check_zip.py build-windows
"""

import os
import struct
import sys
import zipfile

# The machine types of a PE file's header.
AMD64, I386 = 0x8664, 0x14C


def machine(exe):
    """The machine type of a PE executable, or None when it is none."""
    if exe[:2] != b"MZ":
        return None
    at = struct.unpack_from("<I", exe, 0x3C)[0]
    if exe[at:at + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", exe, at + 4)[0]


def check(build_dir):
    with open(os.path.join(build_dir, "x86_64", "version.txt")) as f:
        version = f.read().strip()
    folder = "chimelet-%s/" % version
    path = os.path.join(build_dir, "chimelet-%s-windows.zip" % version)
    with zipfile.ZipFile(path) as z:
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
        want = sorted(folder + n for n in ("README.txt", "chimelet.exe", "chimelet-32bit.exe"))
        if names != want:
            return "%s holds %s, not %s" % (path, names, want)
        readme = z.read(folder + "README.txt").decode()
        if readme.splitlines()[0] != "chimelet %s for Windows" % version:
            return "README.txt does not begin with the version %s: %r" % (version, readme[:80])
        for name, wanted in (("chimelet.exe", AMD64), ("chimelet-32bit.exe", I386)):
            found = machine(z.read(folder + name))
            if found != wanted:
                return "%s is not a PE executable for machine %#x (found %r)" % (name, wanted, found)
    return None


if __name__ == "__main__":
    problem = check(sys.argv[1] if len(sys.argv) > 1 else "build-windows")
    if problem:
        sys.exit("check_zip: " + problem)
    print("check_zip: the zip holds both executables and a README with the version")
