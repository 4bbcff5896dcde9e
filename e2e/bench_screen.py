"""The benchmark's own screen: a private Xvfb with openbox sizing every window alike,
and a fast grab of the screen's pixels (XGetImage through ctypes, read as numpy).

Both readers in a comparison are judged by these same pixels, so nothing here knows
which app drew them."""

import ctypes
import ctypes.util
import os
import pathlib
import shutil
import subprocess
import threading
import time

import numpy

from conftest import _wait_for

SCREEN_W, SCREEN_H = 1600, 1000

# Every normal window is placed at the top left and sized to the whole screen, without
# decorations, before it is first shown: each app draws its first frame at that size.
OPENBOX_RULE = f"""<applications>
  <application class="*" type="normal">
    <decor>no</decor>
    <position force="yes"><x>0</x><y>0</y></position>
    <size><width>{SCREEN_W}</width><height>{SCREEN_H}</height></size>
    <focus>yes</focus>
  </application>
"""


class Display:
    """Xvfb :N at SCREEN_W x SCREEN_H plus openbox with the sizing rule; sets DISPLAY."""

    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.procs = []

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.procs.append(xvfb)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        os.environ["DISPLAY"] = f":{number}"
        rc = (pathlib.Path("/etc/xdg/openbox/rc.xml").read_text()
              .replace("<applications>", OPENBOX_RULE, 1))
        (self.folder / "rc.xml").write_text(rc)
        wm = subprocess.Popen(["openbox", "--config-file", str(self.folder / "rc.xml")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(wm)
        self.grabber = Grabber()
        # openbox is up once it owns the screen's window-manager selection.
        _wait_for(lambda: subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                                         text=True).stdout.count("window id") > 0, 10)
        return self

    def __exit__(self, *exc):
        self.grabber.close()
        for proc in reversed(self.procs):
            proc.terminate()
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Grabber:
    """Whole-screen grabs as (height, width, 3) uint8 RGB arrays."""

    ZPIXMAP = 2
    ALL_PLANES = ctypes.c_ulong(0xFFFFFFFF)

    def __init__(self):
        x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")
        self.root = x11.XDefaultRootWindow(self.display)

    def grab(self):
        image = self.x11.XGetImage(self.display, self.root, 0, 0, SCREEN_W, SCREEN_H, self.ALL_PLANES, self.ZPIXMAP)
        try:
            im = image.contents
            if im.bits_per_pixel != 32:
                raise RuntimeError(f"unexpected screen depth: {im.bits_per_pixel} bits per pixel")
            raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
            pixels = numpy.frombuffer(raw, dtype=numpy.uint8).reshape(im.height, im.bytes_per_line // 4, 4)
            # Little-endian BGRX.
            return pixels[:, :im.width, 2::-1].copy()
        finally:
            self.x11.XDestroyImage(image)

    def gray(self):
        """A half-resolution grab: every second pixel of every second row, its darkest
        channel (coloured text and figures stay dark, paper stays white)."""
        image = self.x11.XGetImage(self.display, self.root, 0, 0, SCREEN_W, SCREEN_H, self.ALL_PLANES, self.ZPIXMAP)
        try:
            im = image.contents
            raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
            pixels = numpy.frombuffer(raw, dtype=numpy.uint8).reshape(im.height, im.bytes_per_line // 4, 4)
            return pixels[::2, :im.width:2, :3].min(axis=2)
        finally:
            self.x11.XDestroyImage(image)

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None


class KeyHolder(threading.Thread):
    """Presses and releases one key at a fixed rate through XTest, as a held key's
    auto-repeat would (the X server's own auto-repeat does not act on XTest keys)."""

    def __init__(self, keysym="Next", per_second=25.0):
        super().__init__(daemon=True)
        self.keysym = keysym
        self.period = 1.0 / per_second
        self.presses = 0
        self._halt = threading.Event()

    def run(self):
        x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        display = x11.XOpenDisplay(None)
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(self.keysym.encode()))
        start = time.monotonic()
        try:
            while not self._halt.is_set():
                xtst.XTestFakeKeyEvent(display, code, 1, 0)
                x11.XFlush(display)
                time.sleep(self.period / 2)
                xtst.XTestFakeKeyEvent(display, code, 0, 0)
                x11.XFlush(display)
                self.presses += 1
                # Paced from the start, so a late wake-up does not slow the rate down.
                self._halt.wait(max(0.0, start + self.presses * self.period - time.monotonic()))
        finally:
            x11.XCloseDisplay(display)

    def stop(self):
        self._halt.set()
        self.join(5)


# --- what the screen shows ---------------------------------------------------

BLOCK = 8  # half-resolution pixels per block when looking for the page's paper
PAPER = 250  # a pixel whose darkest channel is at least this is paper white
INK = 200  # darker than this (darkest channel) is drawn content, or what lies around the page
NEAR = 32  # two grabs of the same drawing differ by no more than this per pixel


def page_box(gray, min_side=150):
    """(x0, y0, x1, y1) in `gray` pixels of the largest connected paper-white area at least
    min_side on each side, shrunk by one block so its border is paper, not what lies
    around it; None when there is none. `gray` is a half-resolution grab (Grabber.gray)."""
    h, w = gray.shape
    gh, gw = h // BLOCK, w // BLOCK
    blocks = (gray[:gh * BLOCK, :gw * BLOCK] >= PAPER).reshape(gh, BLOCK, gw, BLOCK).mean(axis=(1, 3)) >= 0.6
    seen = numpy.zeros_like(blocks)
    best = None
    white = blocks.tolist()
    for sy in range(gh):
        for sx in range(gw):
            if not white[sy][sx] or seen[sy, sx]:
                continue
            stack, size = [(sy, sx)], 0
            seen[sy, sx] = True
            x0 = x1 = sx
            y0 = y1 = sy
            while stack:
                y, x = stack.pop()
                size += 1
                x0, x1, y0, y1 = min(x0, x), max(x1, x), min(y0, y), max(y1, y)
                for ny, nx in ((y - 1, x), (y + 1, x), (y, x - 1), (y, x + 1)):
                    if 0 <= ny < gh and 0 <= nx < gw and white[ny][nx] and not seen[ny, nx]:
                        seen[ny, nx] = True
                        stack.append((ny, nx))
            if best is None or size > best[0]:
                best = (size, x0, y0, x1, y1)
    if best is None:
        return None
    _, x0, y0, x1, y1 = best
    box = ((x0 + 1) * BLOCK, (y0 + 1) * BLOCK, x1 * BLOCK, y1 * BLOCK)
    if box[2] - box[0] < min_side or box[3] - box[1] < min_side:
        return None
    return box


def crop(gray, box):
    x0, y0, x1, y1 = box
    return gray[y0:y1, x0:x1]


def ink_share(region):
    return float((region < INK).mean()) if region.size else 0.0


def looks_same(region, reference, tolerance=0.03):
    """True when `region` shows the drawing of `reference`: at most `tolerance` of the
    reference's ink is missing or differs, and no more than that share of ink was added.
    Counting against the ink, not the area, keeps a sparse page from matching a blank one."""
    diff = numpy.abs(region.astype(numpy.int16) - reference.astype(numpy.int16)) > NEAR
    ink = reference < INK
    allowed = tolerance * max(int(ink.sum()), 1)
    return int((diff & ink).sum()) <= allowed and int((diff & ~ink).sum()) <= allowed


def save_png(path, rgb):
    """Writes an RGB array as PNG (ImageMagick's convert reads the raw PPM)."""
    ppm = b"P6\n%d %d\n255\n" % (rgb.shape[1], rgb.shape[0]) + rgb.tobytes()
    subprocess.run(["convert", "ppm:-", str(path)], input=ppm, check=True)


def tools_missing():
    return [t for t in ("Xvfb", "openbox", "xdotool", "xprop", "dbus-daemon", "evince") if not shutil.which(t)]
