"""A small GTK window that offers files as a drag source (text/uri-list).

    /usr/bin/python3 e2e/drag_source.py FILE...

Tests press the mouse on it and release over the app window with xdotool.
"""

import pathlib
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

uris = [pathlib.Path(p).resolve().as_uri() for p in sys.argv[1:]]

window = Gtk.Window(title="zavro-drag-source")
window.set_default_size(200, 120)
window.move(20, 20)
window.set_keep_above(True)
button = Gtk.Button(label="arrastrar")
button.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
button.drag_source_add_uri_targets()
button.connect("drag-data-get", lambda _w, _ctx, data, _info, _time: data.set_uris(uris))
window.add(button)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
