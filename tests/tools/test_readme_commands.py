"""Every shell command that README.md shows runs as written.

The blocks with the Quick-start scripts are what CI itself runs, and the
install-and-link blocks are run by the package test; every other sh block runs
here, in a scratch directory laid out as a user would have it: the example
log, a few takes, a recorded tune, the built command on PATH, and stand-ins
for the two programs the README pipes from (a pitch tracker and arecord).
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
import zelqmidi_support as support  # noqa: E402

SOURCE = str(support.SOURCE_DIR)
BUILD = os.environ["ZELQMIDI_BUILD_DIR"]
TOOL = support.TOOL

# Blocks run elsewhere, recognised by what they hold.
RUN_ELSEWHERE = ("./scripts/", "cmake ", "PKG_CONFIG_PATH")

STAND_INS = r"""
some-tracker() { tail -n +8 examples/melody.log; }
arecord() { sox -q -n -r 44100 -c 1 -b 16 -e signed-integer -t wav - synth 1 sine 220 synth 1 sine 330; }
"""


def readme_shell_blocks():
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as readme:
        text = readme.read()
    return re.findall(r"```sh\n(.*?)```", text, flags=re.S)


class ReadmeCommands(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="zelqmidi-readme-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        os.makedirs(os.path.join(self.work, "examples/host"))
        shutil.copy(os.path.join(SOURCE, "examples/melody.log"), os.path.join(self.work, "examples"))
        shutil.copy(os.path.join(SOURCE, "examples/host/lines.txt"), os.path.join(self.work, "examples/host"))
        os.makedirs(os.path.join(self.work, "takes"))
        small = os.path.join(SOURCE, "tests/data/small_log.log")
        for name in ("takes/first.log", "takes/second.log", "take.log"):
            shutil.copy(small, os.path.join(self.work, name))
        shutil.copy(os.path.join(SOURCE, "tests/data/small_log.mid"), os.path.join(self.work, "take.mid"))
        subprocess.run(["sox", "-q", "-n", "-r", "44100", "-c", "1", "-b", "16", "tune.wav",
                        "synth", "0.6", "sawtooth", "220", "synth", "0.6", "sawtooth", "294"],
                       cwd=self.work, check=True)
        bin_dir = os.path.join(self.work, "bin")
        os.makedirs(bin_dir)
        os.symlink(TOOL, os.path.join(bin_dir, "zelqmidi"))
        self.env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], TMPDIR=self.work)

    def test_every_block_runs(self):
        blocks = [b for b in readme_shell_blocks() if not any(mark in b for mark in RUN_ELSEWHERE)]
        self.assertGreaterEqual(len(blocks), 2, "the README's command blocks were not found")
        for block in blocks:
            with self.subTest(block=block.strip().splitlines()[0]):
                script = "set -euo pipefail\n" + STAND_INS + block.replace("build/default/", BUILD + "/")
                run = subprocess.run(["bash", "-c", script], cwd=self.work, env=self.env,
                                     capture_output=True, text=True, timeout=240)
                self.assertEqual(run.returncode, 0, f"{block}\nstdout:\n{run.stdout}\nstderr:\n{run.stderr}")
        for written in ("examples/melody.mid", "takes/first.mid", "take.mid", "tune.mid", "tune.svg",
                        "heard.log", "heard.svg"):
            self.assertTrue(os.path.exists(os.path.join(self.work, written)), written)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
