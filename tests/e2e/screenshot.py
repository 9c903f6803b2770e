#!/usr/bin/python3
# Saves the X display's screen, or one rectangle of it, as a PNG:
#   screenshot.py <png> [x y width height]
# Run with Debian's own /usr/bin/python3, which has GObject and GTK.
import sys

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

root = Gdk.get_default_root_window()
x, y, width, height = (int(v) for v in sys.argv[2:6]) if len(sys.argv) >= 6 else (0, 0, root.get_width(), root.get_height())
Gdk.pixbuf_get_from_window(root, x, y, width, height).savev(sys.argv[1], "png", [], [])
