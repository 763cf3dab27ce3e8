#!/usr/bin/python3
"""Renders an SVG picture to a PNG of the picture's own size with headless
Chromium, as the rendering test does:

    render_picture.py PICTURE.svg PICTURE.png
"""
import shutil
import sys
import tempfile

import show_support as support


def main(arguments):
    if len(arguments) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix="zelqmidi-render-")
    try:
        width, height = support.render(arguments[0], arguments[1], work)
    finally:
        shutil.rmtree(work, True)
    print(f"{arguments[0]} -> {arguments[1]} ({width} x {height})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
