#!/usr/bin/python3
"""Each script installs what its own use needs: scripts/demo the build and
the command, scripts/test the default suite, --full and CI everything. Run on a
machine that seems to have nothing installed, as an ordinary user, so that the
printed apt-get line shows what each would install (nothing is installed).

  test_install_deps.py SOURCE_DIR
"""

import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else os.environ["ZELQMIDI_SOURCE_DIR"])

STUBS = {
    "id": 'if [ "$1" = -u ]; then echo 1000; else exec /usr/bin/id "$@"; fi\n',
    "dpkg-query": "exit 1\n",  # no package installed
    "dpkg": 'case "$1" in --print-architecture) echo amd64 ;; esac\n',
}

# (what is run, extra environment, packages it must ask for, packages it must not)
CASES = [
    (["scripts/demo"], {}, {"cmake", "g++", "ninja-build", "libcli11-dev", "midicsv"},
     {"libgtest-dev", "libaubio-dev", "sox", "wine", "wine32:i386", "chromium", "clang",
      "g++-mingw-w64-x86-64-posix", "libbenchmark-dev", "python3-mir-eval"}),
    (["scripts/test"], {}, {"cmake", "libcli11-dev", "libgtest-dev", "libaubio-dev", "sox", "fluidsynth",
                            "python3-mido", "python3-mir-eval", "midicsv"},
     {"wine", "wine32:i386", "chromium", "clang", "llvm", "g++-mingw-w64-i686-posix", "libbenchmark-dev"}),
    (["scripts/test", "--full"], {}, {"libgtest-dev", "wine", "wine32:i386", "chromium", "clang", "llvm",
                                      "g++-mingw-w64-x86-64-posix", "libbenchmark-dev"}, set()),
    (["scripts/test"], {"CI": "true"}, {"wine", "chromium", "clang", "g++-mingw-w64-i686-posix"}, set()),
]


class InstallDepsTest(unittest.TestCase):
    def setUp(self):
        self.stubs = tempfile.TemporaryDirectory(prefix="zelqmidi-deps-")
        self.addCleanup(self.stubs.cleanup)
        for name, body in STUBS.items():
            path = pathlib.Path(self.stubs.name) / name
            path.write_text("#!/bin/sh\n" + body)
            path.chmod(0o755)

    def run_script(self, args, extra):
        env = {key: value for key, value in os.environ.items() if key != "CI"}
        env.update(extra, PATH=self.stubs.name + os.pathsep + os.environ["PATH"])
        return subprocess.run(["bash", *args], cwd=SOURCE_DIR, env=env, capture_output=True, text=True, timeout=60)

    def test_each_use_asks_for_what_it_needs(self):
        for args, extra, wanted, unwanted in CASES:
            with self.subTest(args=args, env=extra):
                result = self.run_script(args, extra)
                self.assertEqual(result.returncode, 1, result.stderr)
                line = re.search(r"apt-get install -y --no-install-recommends (.*)$", result.stderr, re.M)
                self.assertIsNotNone(line, result.stderr)
                asked = set(line.group(1).split())
                self.assertEqual(wanted - asked, set(), "not asked for")
                self.assertEqual(asked & unwanted, set(), "asked for, but not needed here")
                self.assertEqual("dpkg --add-architecture i386" in result.stderr, "wine32:i386" in asked)
                self.assertNotIn("Installing", result.stdout, "nothing may be installed for an ordinary user")

    def test_every_list_is_asked_for_by_full(self):
        every = set()
        for path in (SOURCE_DIR / "scripts" / "packages.d").glob("*.txt"):
            every |= {word for line in path.read_text().splitlines() for word in line.split("#")[0].split()}
        result = self.run_script(["scripts/install-deps"], {})
        line = re.search(r"apt-get install -y --no-install-recommends (.*)$", result.stderr, re.M)
        self.assertEqual(set(line.group(1).split()), every)

    def test_an_unknown_use_is_refused(self):
        result = self.run_script(["scripts/install-deps", "everything"], {})
        self.assertEqual(result.returncode, 2)
        self.assertIn("unknown use 'everything'", result.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[1:]], verbosity=2)
