"""Benchmarks of the interface in the real window, side by side with evince (not part of the test run).

    /usr/bin/python3 e2e/bench_ui.py [--runs N] [--only paint,paging,memory,edit]

One command: it starts its own Xvfb (1600x1000) with openbox, whose rule places every
normal window at the top left and sizes it to the whole screen before it is first shown,
so both readers draw at the same size. Uses the app of ZAVRO_BUILD_DIR (default build/),
evince from PATH (Debian package evince), the corpus of ZAVRO_CORPUS (default
../shared/corpus), private copies of its files, and python3-numpy for the screen.

Side by side (ours, evince, ours, evince …; each run a fresh process with an empty profile
and its own D-Bus session bus; both started from the command line with the file):
  paint   process start -> first page painted, on a short text report (pages 1-6 of
          many-govdoc-101p.pdf) and on many-govdoc-429p.pdf; with --files short,signed, also
          on the short report signed by pdfsig (a certificate made for the run), which our
          window opens with its signatures bar and checks, and with --files signed,twin on its
          unsigned twin: the same bytes but for the field's type (/FT /Sig made /FT /Tx), so
          the two differ only in holding a signature (pdfsig's update also embeds a font). Both are judged by the same
          screen grabs: a run of its own first finds each reader's first page as it
          finally looks (the largest paper-white area holding ink, unchanged for 3 s and
          still the same 5 s later); a timed run ends at the first grab (every 25 ms)
          showing that area as it looks then. Also when half its ink was up.
  paging  PageDown held (XTest presses at a fixed rate, 25/s by default) from the top of
          the 429-page file until the screen shows its end: the page columns, compared
          with a grab taken in a run of its own after Ctrl+End and PageDowns had reached
          the bottom. Capped (--paging-cap). A second pass after Ctrl+Home shows whether
          the memory stays flat: PSS before, at the peak of (sampled every second) and
          settled after each pass.
  memory  PSS summed over the reader's process tree (ours: the host, WebKit's web and
          network processes, engine runs; evince: its process and children) of the empty
          window, and of a fresh start with the 429-page file once settled; the difference
          is what the open document adds. Services the session bus started for the reader
          (the evince daemon, the accessibility bus) are summed apart.
Ours alone, through the web driver:
  edit    the app's own zoom redraw of page 1 ("Acercar": click -> first frame with page 1
          drawn larger) against one "Rotar actual 90°" (click -> first frame with page 1
          drawn landscape, split by host command and timeline marks), on both files.
  split   the first paint split by step from the page's timeline marks (not by default).
  scroll  canvases and memory while scrolling the 429-page file a viewport at a time
          (not by default).

Prints every run as it comes, then a table of medians with ratios ours/evince. The machine
may be shared: ratios within one command are what count, and the load is printed with
each run.
"""

import argparse
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from bench_apps import APPS, Reader, comm, descendants, memory_of_tree  # noqa: E402
from bench_screen import (INK, NEAR, SCREEN_H, SCREEN_W, Display, KeyHolder, crop, ink_share,  # noqa: E402
                          looks_same, page_box, save_png, tools_missing)
from conftest import CORPUS, CORPUS_MISSING, app_executable, launch_app, make_profile  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

__test__ = False  # a benchmark: nothing here is a test

REPORT_SOURCE = "many-govdoc-101p.pdf"  # the short file is its first six pages
SHORT_FILE = "report-6p.pdf"
BIG_FILE = "many-govdoc-429p.pdf"
CLK_TCK = os.sysconf("SC_CLK_TCK")

# True once the canvas of page `n` holds a drawing (some opaque pixel darker than paper),
# landscape when asked, at least minWidth pixels wide when asked (a zoomed redraw).
PAINTED_JS = """
window.__benchPainted = (n, landscape, minWidth) => {
  const box = document.querySelector(`[data-page="${n}"]`);
  const canvas = box && box.querySelector('canvas');
  if (!canvas || canvas.width === 0 || canvas.height === 0) return false;
  if (landscape && !(canvas.width > canvas.height && box.offsetWidth > box.offsetHeight)) return false;
  if (minWidth && canvas.width < minWidth) return false;
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  // Opaque and darker than paper: a canvas sized but not yet drawn is transparent black.
  for (let i = 0; i < data.length; i += 4 * 7) {
    if (data[i + 3] > 0 && (data[i] < 160 || data[i + 1] < 160 || data[i + 2] < 160)) return true;
  }
  return false;
};
"""

# Resolves with performance.now() of the first animation frame where page n is painted.
WAIT_PAINT_JS = PAINTED_JS + """
const [n, landscape, minWidth, timeoutMs, done] = arguments;
const t0 = performance.now();
// Frames where the page box first exists (layout done) and its canvas first has a size (drawing begun),
// and how many sidebar thumbnails were drawn by the paint.
const seen = {boxAt: null, canvasAt: null};
const thumbsDrawn = () => [...document.querySelectorAll('[data-testid^="thumbnail-"] canvas')]
  .filter((c) => c.width > 0 && !(c.width === 300 && c.height === 150)).length;
const look = (now) => {
  const box = document.querySelector(`[data-page="${n}"]`);
  if (seen.boxAt === null && box) seen.boxAt = now;
  const canvas = box && box.querySelector('canvas');
  if (seen.canvasAt === null && canvas && canvas.width > 0) seen.canvasAt = now;
};
look(null);
const already = window.__benchPainted(n, landscape, minWidth);
if (already) { done({at: t0, already: true, thumbnails: thumbsDrawn()}); return; }
const tick = () => {
  const now = performance.now();
  look(now);
  if (window.__benchPainted(n, landscape, minWidth)) {
    done({at: now, already: false, ...seen, thumbnails: thumbsDrawn()});
  } else if (now - t0 > timeoutMs) done({timeout: true});
  else requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""

# Records every bridge call's command, start and end (performance.now()). The handler is kept on
# window: WebKit makes a new object for it once the one given out is collected, without the wrapper.
WRAP_BRIDGE_JS = """
const handler = window.webkit.messageHandlers.zavro;
window.__benchHandler = handler;
window.__benchCalls = [];
if (!handler.__benchOriginal) {
  // postMessage is read-only on the handler's prototype: plain assignment is ignored.
  handler.__benchOriginal = handler.postMessage;
  Object.defineProperty(handler, 'postMessage', {configurable: true, writable: true, value: function (message) {
    const record = {cmd: message && message.cmd, start: performance.now()};
    window.__benchCalls.push(record);
    const reply = handler.__benchOriginal.call(handler, message);
    const end = (failed) => { record.end = performance.now(); record.failed = failed; };
    reply.then(() => end(false), () => end(true));
    return reply;
  }});
}
performance.clearMarks();
return true;
"""

MARKS_JS = "return Object.fromEntries(performance.getEntriesByType('mark').map((m) => [m.name, m.startTime]));"

# Page at the pane's vertical centre, drawn canvases in the view and in the sidebar.
VIEW_STATE_JS = """
const pane = document.querySelector('[data-testid="document-view"]');
const middle = pane.getBoundingClientRect().top + pane.clientHeight / 2;
let page = 0;
for (const box of pane.querySelectorAll('[data-page]')) {
  const r = box.getBoundingClientRect();
  if (r.top <= middle && r.bottom >= middle) { page = Number(box.dataset.page); break; }
  if (r.top > middle) { page = Number(box.dataset.page); break; }
}
// A canvas never drawn keeps the HTML default of 300 x 150; a released one is 0 x 0.
const holds = (c) => c.width > 0 && c.height > 0 && !(c.width === 300 && c.height === 150);
const drawn = [...pane.querySelectorAll('[data-page] canvas')].filter(holds);
const thumbs = [...document.querySelectorAll('[data-testid^="thumbnail-"] canvas')].filter(holds);
const pixels = (list) => list.reduce((sum, c) => sum + c.width * c.height * 4, 0);
return {page, scrollTop: pane.scrollTop, scrollHeight: pane.scrollHeight, clientHeight: pane.clientHeight,
        drawnPages: drawn.length, drawnMB: pixels(drawn) / 2 ** 20,
        drawnThumbs: thumbs.length, thumbsMB: pixels(thumbs) / 2 ** 20};
"""


def load_average():
    return open("/proc/loadavg").read().split()[0]


def app_pid(driver):
    """zavro-pdf started (through the launcher script) by this session's WebKitWebDriver."""
    for pid in descendants(driver.service.process.pid):
        if comm(pid) == "zavro-pdf":
            return pid
    raise RuntimeError("zavro-pdf not found under WebKitWebDriver")


def process_start_boottime(pid):
    """Seconds since boot when the process started (clock-tick resolution)."""
    stat = open(f"/proc/{pid}/stat").read()
    return int(stat.rsplit(")", 1)[1].split()[19]) / CLK_TCK


# --- one app ----------------------------------------------------------------

def start_app(path, base):
    return launch_app(base / "app", make_profile(base / "profile"), args=[str(path)])


def wait_painted(driver, page, landscape=False, timeout_s=100, min_width=0):
    result = driver.execute_async_script(WAIT_PAINT_JS, page, landscape, min_width, timeout_s * 1000)
    if result.get("timeout"):
        raise TimeoutError(f"page {page} not painted within {timeout_s} s")
    return result


def first_paint(path, base):
    driver = start_app(path, base)
    try:
        pid = app_pid(driver)
        seen = wait_painted(driver, 1)
        origin = driver.execute_script("return performance.timeOrigin") / 1000  # epoch seconds
        marks = driver.execute_script(MARKS_JS)
        # Epoch <-> boot-time clocks, read together.
        epoch_minus_boot = time.time() - time.clock_gettime(time.CLOCK_BOOTTIME)
        started_epoch = process_start_boottime(pid) + epoch_minus_boot
        painted_epoch = origin + seen["at"] / 1000
        row = {
            "start_to_paint_s": painted_epoch - started_epoch,
            "start_to_page_origin_s": origin - started_epoch,
            "painted_before_first_look": seen["already"],
        }
        steps = {
            "open_copy_info_s": ("zavro:open-start", "zavro:info-done"),
            "read_bytes_s": ("zavro:load-start", "zavro:bytes-read"),
            "pdfjs_load_s": ("zavro:bytes-read", "zavro:pdf-loaded"),
        }
        for key, (a, b) in steps.items():
            if a in marks and b in marks:
                row[key] = (marks[b] - marks[a]) / 1000
        if "zavro:pdf-loaded" in marks:
            loaded = marks["zavro:pdf-loaded"]
            row["pdf_loaded_to_paint_s"] = (seen["at"] - loaded) / 1000
            # None when the step was already over at the first look.
            row["loaded_to_page_box_s"] = (seen["boxAt"] - loaded) / 1000 if seen.get("boxAt") else None
            row["loaded_to_canvas_sized_s"] = (seen["canvasAt"] - loaded) / 1000 if seen.get("canvasAt") else None
            row["thumbnails_drawn_at_paint"] = seen["thumbnails"]
        return row
    finally:
        driver.quit()


def call_span(calls, cmd, after=0.0):
    """(start, end) of the first completed call of cmd starting at or after `after`."""
    for call in calls:
        if call["cmd"] == cmd and call["start"] >= after and "end" in call:
            return call["start"], call["end"]
    return None


def engine_command(calls):
    known = {"snapshot_working_copy", "read_pdf_base64", "get_file_size", "discard_temp_files"}
    for call in calls:
        if call["cmd"] not in known and "engine" in str(call["cmd"]):
            return call["cmd"]
    return None


CLICK_TIME_JS = ("arguments[0].addEventListener('click', () => { window.__benchClick = performance.now(); },"
                 " {capture: true, once: true});")


def zoom_redraw(driver):
    """One "Acercar" on the open document: from the click to the first frame showing page 1
    drawn at the larger size; then "Alejar" back, waiting for the page at its old size."""
    width = driver.execute_script("return document.querySelector('[data-page=\"1\"] canvas').width")
    button = driver.find_element(By.XPATH, "//button[@title='Acercar']")
    driver.execute_script(CLICK_TIME_JS, button)
    button.click()
    seen = wait_painted(driver, 1, min_width=width + 1)
    click = driver.execute_script("return window.__benchClick")
    driver.find_element(By.XPATH, "//button[@title='Alejar']").click()
    driver.execute_async_script("""
        const [width, done] = arguments;
        const tick = () => {
          const c = document.querySelector('[data-page="1"] canvas');
          if (c && c.width === width && window.__benchPainted(1, false, 0)) done(true);
          else requestAnimationFrame(tick);
        };
        tick();
    """, width)
    return (seen["at"] - click) / 1000


def edit_vs_zoom(path, base):
    """The app's own zoom redraw of page 1, then one rotation of page 1 (rotate_in), in one window."""
    driver = start_app(path, base)
    try:
        wait_painted(driver, 1)
        time.sleep(3)  # let the thumbnails of the first load settle
        zoom = zoom_redraw(driver)
        time.sleep(2)
        row = rotate_in(driver)
        row["zoom_redraw_s"] = zoom
        if "click_to_redraw_s" in row:
            row["rotate_over_zoom"] = row["click_to_redraw_s"] / zoom
        return row
    finally:
        driver.quit()


def rotate_once(path, base):
    driver = start_app(path, base)
    try:
        wait_painted(driver, 1)
        time.sleep(3)  # let the thumbnails of the first load settle
        return rotate_in(driver)
    finally:
        driver.quit()


def rotate_in(driver):
    """One "Rotar actual 90°" on page 1, from the click to the first frame showing the page
    rotated, split by the bridge's calls and the page's timeline marks."""
    landscape_before = driver.execute_script(
        "const b = document.querySelector('[data-page=\"1\"]'); return b.offsetWidth > b.offsetHeight;")
    if landscape_before:
        raise RuntimeError("page 1 is already landscape; the redraw could not be told apart")
    driver.find_element(By.XPATH, "//button[@role='tab' and normalize-space(.)='Páginas']").click()
    button = driver.find_element(By.XPATH, "//button[normalize-space(.)='Rotar actual 90°']")
    driver.execute_script(WRAP_BRIDGE_JS)
    driver.execute_script(CLICK_TIME_JS, button)
    button.click()
    try:
        seen = wait_painted(driver, 1, landscape=True)
    except TimeoutError:
        return {"failed": "rotated page 1 not drawn within 100 s", **stuck_state(driver)}
    thumbs_done = wait_thumbnail_rotated(driver)
    calls = driver.execute_script("return window.__benchCalls")
    marks = driver.execute_script(MARKS_JS)
    click = driver.execute_script("return window.__benchClick")
    engine = engine_command(calls)
    snap = call_span(calls, "snapshot_working_copy", click)
    run = call_span(calls, engine, click) if engine else None
    read = call_span(calls, "read_pdf_base64", run[1] if run else click)
    row = {
        "click_to_redraw_s": (seen["at"] - click) / 1000,
        "snapshot_s": (snap[1] - snap[0]) / 1000 if snap else None,
        "engine_s": (run[1] - run[0]) / 1000 if run else None,
        "read_pdf_base64_s": (read[1] - read[0]) / 1000 if read else None,
    }
    loaded = marks.get("zavro:pdf-loaded")
    if read and loaded is not None:
        bytes_read = marks.get("zavro:bytes-read", read[1])
        row["decode_base64_s"] = (bytes_read - read[1]) / 1000
        row["pdfjs_load_s"] = (loaded - bytes_read) / 1000
        row["first_redraw_s"] = (seen["at"] - loaded) / 1000
    if snap:
        row["click_to_snapshot_s"] = (snap[0] - click) / 1000
    if run and read:
        row["engine_end_to_read_s"] = (read[0] - run[1]) / 1000
    row["click_to_thumbnail_s"] = (thumbs_done - click) / 1000 if thumbs_done else None
    row["commands"] = [c["cmd"] for c in calls]
    return row


def stuck_state(driver):
    """What the window shows when a redraw never came: page 1's box and canvas, the bridge calls."""
    return driver.execute_script("""
        const box = document.querySelector('[data-page="1"]');
        const canvas = box && box.querySelector('canvas');
        return {box: box && [box.offsetWidth, box.offsetHeight], canvas: canvas && [canvas.width, canvas.height],
                calls: window.__benchCalls, marks: performance.getEntriesByType('mark').map((m) => m.name),
                painted: window.__benchPainted(1, false, 0)};
    """)


def wait_thumbnail_rotated(driver, timeout_s=100):
    """performance.now() when the sidebar's first thumbnail shows the page landscape."""
    return driver.execute_async_script("""
        const [timeoutMs, done] = arguments;
        const t0 = performance.now();
        const tick = () => {
          const c = document.querySelector('[data-testid="thumbnail-1"] canvas');
          if (c && c.width > c.height) done(performance.now());
          else if (performance.now() - t0 > timeoutMs) done(null);
          else requestAnimationFrame(tick);
        };
        tick();
    """, timeout_s * 1000)


def scroll_memory(path, base, sample_every_pages, settle_s):
    driver = start_app(path, base)
    samples = []
    try:
        pid = app_pid(driver)
        wait_painted(driver, 1)

        def sample(label):
            state = driver.execute_script(VIEW_STATE_JS)
            mem = memory_of_tree(pid)
            row = {"at": label, "page": state["page"], **mem,
                   "drawn_pages": state["drawnPages"], "drawn_canvas_mb": round(state["drawnMB"], 1),
                   "drawn_thumbnails": state["drawnThumbs"], "thumbnail_canvas_mb": round(state["thumbsMB"], 1),
                   "load": load_average()}
            samples.append(row)
            print("  memory", json.dumps(row), flush=True)

        sample("opened")
        time.sleep(settle_s)
        sample(f"opened+{settle_s:.0f}s")
        for sweep in (1, 2):
            scroll_through(driver, sample, sample_every_pages, f"pass{sweep}")
            time.sleep(settle_s)
            sample(f"pass{sweep} end+{settle_s:.0f}s")
            driver.execute_script("document.querySelector('[data-testid=\"document-view\"]').scrollTop = 0")
            wait_painted(driver, 1)
        return samples
    finally:
        driver.quit()


def scroll_through(driver, sample, every, label):
    """Top to bottom one viewport at a time, each step waiting for the page in view to be drawn."""
    pane = "document.querySelector('[data-testid=\"document-view\"]')"
    state = driver.execute_script(VIEW_STATE_JS)
    next_sample = every
    while True:
        top = driver.execute_script(
            f"const p = {pane}; p.scrollTop = p.scrollTop + p.clientHeight; return p.scrollTop;")
        state = driver.execute_script(VIEW_STATE_JS)
        try:
            wait_painted(driver, state["page"], timeout_s=20)
        except TimeoutError:
            print(f"  page {state['page']} not drawn within 20 s", flush=True)
        if state["page"] >= next_sample:
            sample(f"{label} page {state['page']}")
            next_sample = state["page"] - state["page"] % every + every
        if top + state["clientHeight"] >= state["scrollHeight"] - 1:
            sample(f"{label} bottom")
            return


# --- side by side with evince: the screen decides ---------------------------

GRAB_EVERY_S = 0.025  # at most this often while waiting for the first page


def reader_executable(app):
    return app_executable() if app == "ours" else shutil.which("evince")


def page_look(grabber, reader, timeout_s=120.0, quiet_s=3.0, confirm_s=5.0):
    """(box, picture) of the reader's first page as it finally looks: the largest connected area
    of paper white holding some ink (page_box), once it has stood unchanged for quiet_s and
    is still the same confirm_s later. A reader under load can leave a page half drawn for
    a second or more, so a short pause is not taken for the end of the drawing."""
    end = time.monotonic() + timeout_s
    while time.monotonic() < end:
        box = content = since = None
        while time.monotonic() < end:
            gray = grabber.gray()
            now = time.monotonic()
            found = page_box(gray)
            if found and ink_share(crop(gray, found)) >= 0.002:
                region = crop(gray, found)
                if found != box or not numpy.array_equal(region, content):
                    box, content, since = found, region, now
                elif now - since >= quiet_s:
                    break
            else:
                box = None
            if not reader.alive():
                raise RuntimeError(f"{reader.app} ended before painting a page")
            time.sleep(0.05)
        time.sleep(confirm_s)
        gray = grabber.gray()
        if box is not None and page_box(gray) == box and numpy.array_equal(crop(gray, box), content):
            return box, content
    raise TimeoutError(f"{reader.app}: the first page never stood still within {timeout_s:.0f} s")


def calibrate(grabber, app, path, folder, shots=None):
    """The look of the first page in a run of its own: the reference the timed runs wait for."""
    reader = Reader(app, reader_executable(app), path, folder)
    try:
        box, content = page_look(grabber, reader)
        if shots:
            save_png(shots / f"page1-{app}-{path.stem}.png", grabber.grab())
        return box, content
    finally:
        reader.stop()


def watch_first_paint(grabber, reader, reference, timeout_s=90.0):
    """Seconds from just before the reader's process was made to the end of the first screen
    grab showing its first page as it finally looks (`reference`, from calibrate): complete
    and in place, so a blank page frame, a half-drawn page or one drawn and then moved by a
    late layout does not count. Also when half of the page's ink was up on its paper."""
    box, picture = reference
    ink = picture < INK
    ink_count = max(int(ink.sum()), 1)
    half = None
    while True:
        began = time.monotonic()
        region = crop(grabber.gray(), box)
        at = time.monotonic() - reader.started
        if looks_same(region, picture):
            break
        if half is None:
            near = numpy.abs(region.astype(numpy.int16) - picture.astype(numpy.int16)) <= NEAR
            if (near & ~ink).sum() >= 0.97 * (~ink).sum() and (near & ink).sum() >= 0.5 * ink_count:
                half = at
        if not reader.alive():
            raise RuntimeError(f"{reader.app} ended before painting a page")
        if at > timeout_s:
            raise TimeoutError(f"{reader.app}: page 1 not painted within {timeout_s:.0f} s")
        time.sleep(max(0.0, GRAB_EVERY_S - (time.monotonic() - began)))
    x0, y0, x1, y1 = box
    return {"painted_s": at, "half_drawn_s": at if half is None else half, "page_px": [2 * (x1 - x0), 2 * (y1 - y0)]}


def wait_quiet(grabber, quiet_s, timeout_s, box=None):
    """The screen (or the box of it) once unchanged for quiet_s; None after timeout_s."""
    end = time.monotonic() + timeout_s
    last, since = None, time.monotonic()
    while time.monotonic() < end:
        gray = grabber.gray()
        view = crop(gray, box) if box else gray
        now = time.monotonic()
        if last is None or not numpy.array_equal(view, last):
            last, since = view, now
        elif now - since >= quiet_s:
            return gray
        time.sleep(0.05)
    return None


def paint_run(grabber, app, path, folder, reference):
    reader = Reader(app, reader_executable(app), path, folder)
    try:
        return watch_first_paint(grabber, reader, reference)
    finally:
        reader.stop()


def end_reference(grabber, app, path, folder, first_page, shots=None):
    """What the reader shows at the very end of the document: opened, Ctrl+End, then PageDown
    three times (PageDown stops at the bottom), left to settle (unchanged for 3 s and still
    the same 5 s later). The columns of the first page, from its top to the bottom of the
    screen, are what the paging compares: the page indicator or a sidebar may take other
    paths to the same end."""
    reader = Reader(app, reader_executable(app), path, folder)
    try:
        watch_first_paint(grabber, reader, first_page)
        box = first_page[0]
        reader.focus()
        reader.key("ctrl+End")
        wait_quiet(grabber, 2.0, 60)
        for _ in range(3):
            reader.key("Next")
            time.sleep(0.3)
        region = (box[0], box[1], box[2], SCREEN_H // 2)
        for _ in range(10):
            gray = wait_quiet(grabber, 3.0, 60)
            time.sleep(5.0)
            if gray is not None and numpy.array_equal(crop(grabber.gray(), region), crop(gray, region)):
                break
        else:
            raise RuntimeError(f"{app}: the end of the document never stood still")
        if shots:
            save_png(shots / f"end-{app}-{path.stem}.png", grabber.grab())
        return region, crop(gray, region)
    finally:
        reader.stop()


def page_to_end(grabber, reader, region, reference, cap_s, per_second):
    """Holds PageDown (per_second presses) until the region shows the end reference, sampling
    the reader's memory every second; seconds is None when cap_s passed first."""
    holder = KeyHolder("Next", per_second)
    began = time.monotonic()
    holder.start()
    peak, peak_uss, next_sample, seconds, last = 0.0, 0.0, began, None, None
    try:
        while True:
            gray = grabber.gray()
            now = time.monotonic()
            view = crop(gray, region)
            if (last is None or not numpy.array_equal(view, last)) and looks_same(view, reference, 0.01):
                seconds = now - began
                break
            last = view
            if now - began > cap_s or not reader.alive():
                break
            if now >= next_sample:
                memory = reader.memory()
                peak, peak_uss = max(peak, memory["pss_mb"]), max(peak_uss, memory["uss_mb"])
                next_sample += 1.0
            time.sleep(0.05)
    finally:
        holder.stop()
    memory = reader.memory()
    peak, peak_uss = max(peak, memory["pss_mb"]), max(peak_uss, memory["uss_mb"])
    return {"seconds": seconds, "presses": holder.presses, "peak_pss_mb": peak, "peak_uss_mb": peak_uss}


def back_to_top(grabber, reader, first_page, attempts=5):
    """Ctrl+Home until the first page shows as it did when opened and stays so for a second.
    PageDowns the reader had not handled yet when it reached the end may still arrive
    after the first Ctrl+Home and move the view down again."""
    box, picture = first_page
    for _ in range(attempts):
        reader.key("ctrl+Home")
        end = time.monotonic() + 30
        while time.monotonic() < end:
            if looks_same(crop(grabber.gray(), box), picture):
                time.sleep(1.0)
                if looks_same(crop(grabber.gray(), box), picture):
                    return
            time.sleep(0.1)
    raise RuntimeError(f"{reader.app}: Ctrl+Home did not bring the first page back")


def paging_run(grabber, app, path, folder, first_page, reference, options):
    """Opens the document; pages to its end `passes` times (Ctrl+Home between), timing each
    pass and taking the memory before, at the peak of, and after each."""
    region, picture = reference
    reader = Reader(app, reader_executable(app), path, folder)
    try:
        watch_first_paint(grabber, reader, first_page)
        time.sleep(options.settle)
        memory = reader.memory()
        row = {"opened_pss_mb": memory["pss_mb"], "opened_uss_mb": memory["uss_mb"]}
        reader.focus()
        for n in range(1, options.passes + 1):
            if n > 1:
                back_to_top(grabber, reader, first_page)
            result = page_to_end(grabber, reader, region, picture, options.paging_cap, options.key_rate)
            row[f"pass{n}_s"] = result["seconds"]
            row[f"pass{n}_presses"] = result["presses"]
            row[f"pass{n}_peak_pss_mb"] = result["peak_pss_mb"]
            row[f"pass{n}_peak_uss_mb"] = result["peak_uss_mb"]
            if result["seconds"] is None:
                row["failed"] = f"pass {n} did not reach the end within {options.paging_cap:.0f} s"
                break
            time.sleep(options.settle)
            memory = reader.memory()
            row[f"pass{n}_after_pss_mb"] = memory["pss_mb"]
            row[f"pass{n}_after_uss_mb"] = memory["uss_mb"]
        return row
    finally:
        reader.stop()


def memory_run(grabber, app, path, folder, first_page, options):
    """PSS of the reader's process tree: an empty window (no document) once the screen stood
    still, then a fresh start with the document once its first page stood and settled."""
    reader = Reader(app, reader_executable(app), None, folder / "empty")
    try:
        reader.window()
        if wait_quiet(grabber, 3.0, 60) is None:
            raise RuntimeError(f"{app}: the empty window never stood still")
        time.sleep(max(0.0, options.settle - 3.0))
        empty = reader.memory()
    finally:
        reader.stop()
    reader = Reader(app, reader_executable(app), path, folder / "opened")
    try:
        watch_first_paint(grabber, reader, first_page)
        time.sleep(options.settle)
        opened = reader.memory()
    finally:
        reader.stop()
    return {"empty_pss_mb": empty["pss_mb"], "opened_pss_mb": opened["pss_mb"],
            "document_pss_mb": opened["pss_mb"] - empty["pss_mb"],
            "empty_uss_mb": empty["uss_mb"], "document_uss_mb": opened["uss_mb"] - empty["uss_mb"],
            "empty_services_pss_mb": empty["services_pss_mb"], "empty_by_process": empty["pss_by_process_mb"],
            "opened_by_process": opened["pss_by_process_mb"]}


# --- report -----------------------------------------------------------------

def summarize(rows):
    out = {}
    for key in rows[0]:
        values = [r.get(key) for r in rows]
        numbers = [v for v in values if isinstance(v, (int, float)) and not isinstance(v, bool)]
        if numbers and len(numbers) == len(values):
            out[key] = {"median": round(statistics.median(numbers), 3), "runs": [round(v, 3) for v in numbers]}
        else:
            out[key] = values if len(set(map(json.dumps, values))) > 1 else values[0]
    return out


def report(title, rows, loads):
    if not rows:
        print(f"{title}: every run failed", flush=True)
        return
    print(f"{title}: load averages {loads}", flush=True)
    print(json.dumps(summarize(rows), indent=1, ensure_ascii=False), flush=True)


def measured(fn, runs, *args):
    """Runs fn `runs` times; a failed run is printed and left out of the medians."""
    rows, loads = [], []
    for i in range(runs):
        load = load_average()
        row = fn(*args[:-1], args[-1] / f"run{i}")
        print(f"  run {i + 1}/{runs} (load {load}): {json.dumps(row, ensure_ascii=False)}", flush=True)
        if "failed" not in row:
            rows.append(row)
            loads.append(load)
    return rows, loads


class Table:
    """Lines of the final table: a figure for ours and for evince (every run kept), or ours alone."""

    def __init__(self):
        self.lines = []

    def add(self, label, ours, evince=None, unit="s"):
        self.lines.append((label, [v for v in ours if v is not None],
                           None if evince is None else [v for v in evince if v is not None], unit))

    def print(self):
        def cell(values, unit):
            if not values:
                return "—"
            digits = 0 if unit == "MB" else 2
            return f"{statistics.median(values):.{digits}f} {unit}"

        def runs(values, unit):
            digits = 0 if unit == "MB" else 2
            return "/".join(f"{v:.{digits}f}" for v in values)

        rows = [("measure", "ours", "evince", "ours/evince", "runs: ours | evince")]
        for label, ours, evince, unit in self.lines:
            ratio = "—"
            if ours and evince and statistics.median(evince) > 0:
                ratio = f"{statistics.median(ours) / statistics.median(evince):.1f}×"
            if evince is None:
                ratio = "(ours only)"
            rows.append((label, cell(ours, unit), "" if evince is None else cell(evince, unit), ratio,
                         runs(ours, unit) + ("" if evince is None else " | " + runs(evince, unit))))
        widths = [max(len(r[i]) for r in rows) for i in range(5)]
        for i, r in enumerate(rows):
            print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")
            if i == 0:
                print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        sys.stdout.flush()


def column(rows, key):
    return [r.get(key) for r in rows if isinstance(r.get(key), (int, float))]


def side_by_side(fn, runs, label, apps=APPS):
    """Runs fn for ours then evince, `runs` times over (ours, evince, ours, evince …); answers
    the rows of each that did not fail."""
    rows = {app: [] for app in APPS}
    for i in range(runs):
        for app in apps:
            load = load_average()
            try:
                row = fn(app, i)
            except (RuntimeError, TimeoutError) as error:
                row = {"failed": str(error)}
            print(f"  {label} {app} run {i + 1}/{runs} (load {load}): {json.dumps(row, ensure_ascii=False)}",
                  flush=True)
            if "failed" not in row:
                rows[app].append(row)
    return rows


def short_report(path):
    """The first six pages of the corpus' 101-page government report: real text, tables, a cover."""
    done = subprocess.run(["qpdf", str(CORPUS / REPORT_SOURCE), "--pages", str(CORPUS / REPORT_SOURCE), "1-6",
                           "--", str(path)], capture_output=True, text=True)
    if done.returncode not in (0, 3):  # 3: written, with warnings about the damaged source
        raise RuntimeError(f"qpdf could not cut the short file: {done.stderr.strip()}")
    path.chmod(0o644)
    return path


def signed_report(source, path, work):
    """`source` signed by pdfsig with a self-signed certificate made for the run (adbe.pkcs7.detached)."""
    work.mkdir(parents=True, exist_ok=True)
    steps = [
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj", "/CN=Firmante de prueba",
         "-keyout", str(work / "key.pem"), "-out", str(work / "cert.pem")],
        ["openssl", "pkcs12", "-export", "-inkey", str(work / "key.pem"), "-in", str(work / "cert.pem"),
         "-name", "firmante", "-passout", "pass:prueba", "-out", str(work / "signer.p12")],
        ["certutil", "-N", "-d", f"sql:{work}", "--empty-password"],
        ["pk12util", "-i", str(work / "signer.p12"), "-d", f"sql:{work}", "-W", "prueba"],
        ["pdfsig", "-add-signature", "-nssdir", f"sql:{work}", "-nick", "firmante", "-reason", "Aprobado",
         str(source), str(path)],
    ]
    for step in steps:
        done = subprocess.run(step, capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"{step[0]} failed: {done.stderr.strip()}")
    path.chmod(0o644)
    return path


def unsigned_twin(signed, path):
    """`signed` with its signature field turned into a text field, every byte in place."""
    data = signed.read_bytes()
    if data.count(b"/FT /Sig") != 1:
        raise RuntimeError("the signed report does not hold exactly one signature field")
    path.write_bytes(data.replace(b"/FT /Sig", b"/FT /Tx "))
    path.chmod(0o644)
    return path


MEASURES = ("paint", "paging", "memory", "edit")
EXTRA_MEASURES = ("split", "scroll")  # ours alone: the first paint split by step, canvases while scrolling


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", default=",".join(MEASURES),
                        help=f"comma-separated, of {', '.join(MEASURES + EXTRA_MEASURES)}")
    parser.add_argument("--passes", type=int, default=2, help="paging passes to the end per run")
    parser.add_argument("--paging-cap", type=float, default=400.0, help="seconds before a paging pass gives up")
    parser.add_argument("--key-rate", type=float, default=25.0, help="PageDown presses per second while held")
    parser.add_argument("--settle", type=float, default=5.0, help="seconds of quiet before a memory sample")
    parser.add_argument("--apps", default=",".join(APPS), help="readers of the side-by-side measures")
    parser.add_argument("--shots", type=pathlib.Path, help="folder for PNGs of what the detectors saw")
    parser.add_argument("--sample-every", type=int, default=25, help="scroll: pages between memory samples")
    parser.add_argument("--files", default="short,long", help="paint: of short, long, signed, twin")
    options = parser.parse_args()
    parts = options.only.split(",")
    apps = [app for app in APPS if app in options.apps.split(",")]
    unknown = set(parts) - set(MEASURES + EXTRA_MEASURES)
    if unknown:
        parser.error(f"unknown measure: {', '.join(sorted(unknown))}")
    if CORPUS_MISSING:
        sys.exit(CORPUS_MISSING)
    missing = tools_missing()
    if missing:
        sys.exit(f"missing: {', '.join(missing)} (Debian: xvfb openbox xdotool x11-utils dbus evince)")
    if options.shots:
        options.shots.mkdir(parents=True, exist_ok=True)
    evince_version = subprocess.run(["evince", "--version"], capture_output=True, text=True).stdout.strip()
    print(f"ours: {app_executable()}; evince: {evince_version}; cores: {os.cpu_count()}; "
          f"load: {open('/proc/loadavg').read().strip()}", flush=True)
    table = Table()
    with tempfile.TemporaryDirectory() as tmp, Display(pathlib.Path(tmp) / "display") as display:
        tmp = pathlib.Path(tmp)
        grabber = display.grabber
        (tmp / "files").mkdir()
        files = {"short": short_report(tmp / "files" / SHORT_FILE), "long": tmp / "files" / BIG_FILE}
        shutil.copyfile(CORPUS / BIG_FILE, files["long"])
        files["long"].chmod(0o644)
        kinds = [kind for kind in ("short", "long", "signed", "twin") if kind in options.files.split(",")]
        if "signed" in kinds or "twin" in kinds:
            files["signed"] = signed_report(files["short"], tmp / "files" / "report-6p-signed.pdf", tmp / "nss")
            files["twin"] = unsigned_twin(files["signed"], tmp / "files" / "report-6p-twin.pdf")
        print(f"screen {SCREEN_W}x{SCREEN_H} (Xvfb {os.environ['DISPLAY']}, openbox sizes every window to it); "
              f"short file: pages 1-6 of {REPORT_SOURCE}; long file: {BIG_FILE}", flush=True)

        looks = {}

        def first_page(app, kind):
            """Each reader's first page of each file, as it finally looks (once, on first use)."""
            if (app, kind) not in looks:
                looks[app, kind] = calibrate(grabber, app, files[kind], tmp / f"look-{app}-{kind}", options.shots)
                box = looks[app, kind][0]
                print(f"  page 1 of {files[kind].name} in {app}: box {[2 * v for v in box]} (screen pixels)",
                      flush=True)
            return looks[app, kind]

        if "paint" in parts:
            for kind in kinds:
                for app in apps:
                    first_page(app, kind)
                rows = side_by_side(
                    lambda app, i, kind=kind: paint_run(grabber, app, files[kind], tmp / f"paint-{kind}-{app}-{i}",
                                                        first_page(app, kind)),
                    options.runs, f"paint {kind}", apps)
                table.add(f"start → first page painted, {kind} ({files[kind].name})",
                          column(rows["ours"], "painted_s"), column(rows["evince"], "painted_s"))
                table.add(f"start → half of page 1's ink up, {kind}",
                          column(rows["ours"], "half_drawn_s"), column(rows["evince"], "half_drawn_s"))

        if "memory" in parts:
            rows = side_by_side(lambda app, i: memory_run(grabber, app, files["long"], tmp / f"memory-{app}-{i}",
                                                          first_page(app, "long"), options),
                                options.runs, "memory", apps)
            table.add("PSS, empty window", column(rows["ours"], "empty_pss_mb"),
                      column(rows["evince"], "empty_pss_mb"), "MB")
            table.add(f"PSS, {BIG_FILE} open (settled)", column(rows["ours"], "opened_pss_mb"),
                      column(rows["evince"], "opened_pss_mb"), "MB")
            table.add("PSS added by the open document", column(rows["ours"], "document_pss_mb"),
                      column(rows["evince"], "document_pss_mb"), "MB")
            table.add("USS, empty window", column(rows["ours"], "empty_uss_mb"),
                      column(rows["evince"], "empty_uss_mb"), "MB")
            table.add("USS added by the open document", column(rows["ours"], "document_uss_mb"),
                      column(rows["evince"], "document_uss_mb"), "MB")
            table.add("PSS of session services (empty window)", column(rows["ours"], "empty_services_pss_mb"),
                      column(rows["evince"], "empty_services_pss_mb"), "MB")

        if "paging" in parts:
            references = {}
            for app in apps:
                references[app] = end_reference(grabber, app, files["long"], tmp / f"end-{app}",
                                                first_page(app, "long"), options.shots)
                print(f"  end of {BIG_FILE} for {app}: region {references[app][0]}", flush=True)
            rows = side_by_side(
                lambda app, i: paging_run(grabber, app, files["long"], tmp / f"paging-{app}-{i}",
                                          first_page(app, "long"), references[app], options),
                options.runs, "paging", apps)
            for n in range(1, options.passes + 1):
                table.add(f"PageDown held ({options.key_rate:.0f}/s) to the end, pass {n}",
                          column(rows["ours"], f"pass{n}_s"), column(rows["evince"], f"pass{n}_s"))
            table.add("PSS, document open before paging", column(rows["ours"], "opened_pss_mb"),
                      column(rows["evince"], "opened_pss_mb"), "MB")
            for n in range(1, options.passes + 1):
                table.add(f"PSS peak while paging, pass {n}", column(rows["ours"], f"pass{n}_peak_pss_mb"),
                          column(rows["evince"], f"pass{n}_peak_pss_mb"), "MB")
                table.add(f"PSS settled after pass {n}", column(rows["ours"], f"pass{n}_after_pss_mb"),
                          column(rows["evince"], f"pass{n}_after_pss_mb"), "MB")

        if "edit" in parts:
            for kind in ("short", "long"):
                rows, loads = measured(edit_vs_zoom, options.runs, files[kind], tmp / f"edit-{kind}")
                report(f"edit against zoom, {files[kind].name}", rows, loads)
                table.add(f"ours: zoom redraw of page 1, {kind}", column(rows, "zoom_redraw_s"))
                table.add(f"ours: rotate page 1 → redrawn, {kind}", column(rows, "click_to_redraw_s"))
                table.add(f"ours: rotate / zoom redraw, {kind}", column(rows, "rotate_over_zoom"), unit="×")

        if "split" in parts:
            for kind in ("short", "long"):
                rows, loads = measured(first_paint, options.runs, files[kind], tmp / f"split-{kind}")
                report(f"ours: first paint split by step, {files[kind].name}", rows, loads)
        if "scroll" in parts:
            print(f"memory while scrolling {BIG_FILE} (load {load_average()})", flush=True)
            samples = scroll_memory(files["long"], tmp / "scroll", options.sample_every, options.settle)
            print("curve (page -> RSS MB / PSS MB):",
                  ", ".join(f"{s['at']}: {s['rss_mb']:.0f}/{s['pss_mb']:.0f}" for s in samples), flush=True)

    print(f"\nmedians of {options.runs} runs each, ours and evince interleaved; load at the end: {load_average()}")
    table.print()


if __name__ == "__main__":
    main()
