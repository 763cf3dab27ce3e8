#!/usr/bin/python3
"""The example's piano roll as a person sees it: headless Chromium renders
the SVG that `zelqmidi show` writes for examples/melody.log, and the PNG must
have the picture's size and show its parts (text, bars, pitch curve). The
picture committed under docs/ must be the one the command writes today."""
import os
import shutil
import unittest

import show_support as support

# The committed picture docs/melody.svg is the one `scripts/demo` shows:
# `zelqmidi convert --show melody.log` with the default settings.
REGENERATE = ("regenerate it: cp examples/melody.log /tmp/ && (cd /tmp && zelqmidi convert --show melody.log) && "
              "cp /tmp/melody.svg docs/ && tests/show/render_picture.py docs/melody.svg docs/melody.png")


class ShowRender(support.PrivateDirTest):
    def setUp(self):
        super().setUp()
        example = os.path.join(support.source_dir(), "examples", "melody.log")
        self.assertTrue(os.path.exists(example), f"the example log {example} is missing")
        shutil.copy(example, self.path("melody.log"))

    def test_browser_renders_the_example(self):
        # scripts/test installs no browser; CI and scripts/test --full do, and there it must render.
        if not os.access(support.CHROMIUM, os.X_OK) and not os.environ.get("CI"):
            self.skipTest(f"{support.CHROMIUM} is missing: scripts/install-deps full installs it")
        self.assertTrue(os.access(support.CHROMIUM, os.X_OK),
                        f"{support.CHROMIUM} is missing: install Debian's chromium package")
        self.show("melody.log", "-o", "melody.svg")
        png = self.path("melody.png")
        width, height = support.render(self.path("melody.svg"), png, self.dir)
        png_width, png_height, rows = support.read_png(png)
        self.assertEqual((png_width, png_height), (width, height))
        self.assertGreater(width, 800)
        self.assertGreater(height, 300)

        pixels = [pixel for row in rows for pixel in row]
        white = sum(1 for pixel in pixels if pixel == (255, 255, 255))
        self.assertLess(white / len(pixels), 0.9, "the rendering is nearly blank")
        self.assertGreater(len(set(pixels)), 100, "too few colours for a drawn picture")
        # Orange of the curve, seen through its transparency over white and blue.
        curve = sum(1 for pixel in pixels if pixel[0] > pixel[1] + 40 and pixel[0] > pixel[2] + 60)
        bars = sum(1 for pixel in pixels if pixel[2] > 150 and pixel[0] < 140 and pixel[2] - pixel[0] > 60)
        self.assertGreater(curve, 2000, "the pitch curve does not show")
        self.assertGreater(bars, 8000, "the note bars do not show")
        # The header's text: dark pixels in the top band, left of the middle.
        header = sum(1 for row in rows[:70] for pixel in row[:width // 2] if max(pixel) < 90)
        self.assertGreater(header, 500, "the header text does not show")
        # The plot's rows alternate shades down the left edge of the plot.
        column = [rows[y][80] for y in range(120, height - 60)]
        self.assertGreater(len(set(column)), 2, "no row shading")

    def test_committed_picture_is_current(self):
        committed = os.path.join(support.source_dir(), "docs", "melody.svg")
        self.assertTrue(os.path.exists(committed), f"{committed} is missing; {REGENERATE}")
        result = self.run_zelqmidi("convert", "--show", "melody.log")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("melody.svg"), encoding="utf-8") as fresh, open(committed, encoding="utf-8") as old:
            self.assertTrue(fresh.read() == old.read(), f"docs/melody.svg is out of date; {REGENERATE}")
        png = os.path.join(support.source_dir(), "docs", "melody.png")
        self.assertTrue(os.path.exists(png), f"{png} is missing; {REGENERATE}")
        svg_root = support.read_svg(committed)
        png_width, png_height, _ = support.read_png(png)
        self.assertEqual((png_width, png_height), (int(svg_root.get("width")), int(svg_root.get("height"))))


if __name__ == "__main__":
    unittest.main(verbosity=2)
