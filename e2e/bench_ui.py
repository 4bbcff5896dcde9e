"""Benchmarks of the interface in the real window (not part of the test run).

    xvfb-run -a -s "-screen 0 1600x1000x24" sh -c \
        'openbox & /usr/bin/python3 e2e/bench_ui.py [--runs N] [--only paint,rotate,memory]'

Uses the app of ZAVRO_BUILD_DIR (default build/) and private copies of corpus files.

  paint   process start -> first page painted, for scan-fax-10pages.pdf (10 scanned
          pages) and many-govdoc-429p.pdf; the process start is the kernel's start
          time of zavro-pdf, the paint is seen in the page by an animation-frame
          loop that inspects the first page's canvas pixels.
  rotate  one "Rotar actual 90°" on page 1 of the 429-page file, from the click to
          the first frame showing the rotated page, split by wrapping the bridge's
          postMessage in the page (each host command's start and end) plus the
          page's own timeline marks for the PDF.js load.
  memory  RSS (and PSS) summed over zavro-pdf and its descendants (web process,
          network process, engine runs) after opening the 429-page file and while
          scrolling it from top to bottom one viewport at a time; then after the
          idle clean-up and after a second pass.

Prints medians (with every run's values) and the load average beside each figure.
"""

import argparse
import json
import os
import pathlib
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from conftest import CORPUS, app_executable, launch_app, make_profile  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

__test__ = False  # a benchmark: nothing here is a test

SMALL_FILE = "scan-fax-10pages.pdf"
BIG_FILE = "many-govdoc-429p.pdf"
CLK_TCK = os.sysconf("SC_CLK_TCK")

# True once the canvas of page `n` holds a drawing (some opaque pixel darker than paper).
PAINTED_JS = """
window.__benchPainted = (n, landscape) => {
  const box = document.querySelector(`[data-page="${n}"]`);
  const canvas = box && box.querySelector('canvas');
  if (!canvas || canvas.width === 0 || canvas.height === 0) return false;
  if (landscape && !(canvas.width > canvas.height && box.offsetWidth > box.offsetHeight)) return false;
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
const [n, landscape, timeoutMs, done] = arguments;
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
const already = window.__benchPainted(n, landscape);
if (already) { done({at: t0, already: true, thumbnails: thumbsDrawn()}); return; }
const tick = () => {
  const now = performance.now();
  look(now);
  if (window.__benchPainted(n, landscape)) done({at: now, already: false, ...seen, thumbnails: thumbsDrawn()});
  else if (now - t0 > timeoutMs) done({timeout: true});
  else requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""

# Records every bridge call's command, start and end (performance.now()).
WRAP_BRIDGE_JS = """
const handler = window.webkit.messageHandlers.zavro;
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


# --- the process tree ------------------------------------------------------

def _parent_map():
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = open(f"/proc/{entry}/stat").read()
                ppid = int(stat.rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    return children


def _comm(pid):
    try:
        return open(f"/proc/{pid}/comm").read().strip()
    except OSError:
        return ""


def descendants(root, children=None):
    children = children if children is not None else _parent_map()
    found, stack = [], [root]
    while stack:
        pid = stack.pop()
        found.append(pid)
        stack.extend(children.get(pid, []))
    return found


def app_pid(driver):
    """zavro-pdf started (through the launcher script) by this session's WebKitWebDriver."""
    children = _parent_map()
    for pid in descendants(driver.service.process.pid, children):
        if _comm(pid) == "zavro-pdf":
            return pid
    raise RuntimeError("zavro-pdf not found under WebKitWebDriver")


def process_start_boottime(pid):
    """Seconds since boot when the process started (clock-tick resolution)."""
    stat = open(f"/proc/{pid}/stat").read()
    return int(stat.rsplit(")", 1)[1].split()[19]) / CLK_TCK


def memory_of_tree(root):
    """RSS and PSS (MB) summed over root and its descendants, with RSS per process name."""
    rss_total = pss_total = 0
    by_name = {}
    for pid in descendants(root):
        rss = pss = 0
        try:
            for line in open(f"/proc/{pid}/smaps_rollup"):
                if line.startswith("Rss:"):
                    rss = int(line.split()[1])
                elif line.startswith("Pss:"):
                    pss = int(line.split()[1])
        except OSError:
            continue
        rss_total += rss
        pss_total += pss
        name = _comm(pid)
        by_name[name] = by_name.get(name, 0) + rss // 1024
    return {"rss_mb": rss_total // 1024, "pss_mb": pss_total // 1024, "rss_by_process_mb": by_name}


# --- one app ----------------------------------------------------------------

def start_app(path, base):
    return launch_app(base / "app", make_profile(base / "profile"), args=[str(path)])


def wait_painted(driver, page, landscape=False, timeout_s=100):
    result = driver.execute_async_script(WAIT_PAINT_JS, page, landscape, timeout_s * 1000)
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


def rotate_once(path, base):
    driver = start_app(path, base)
    try:
        wait_painted(driver, 1)
        time.sleep(3)  # let the thumbnails of the first load settle
        landscape_before = driver.execute_script(
            "const b = document.querySelector('[data-page=\"1\"]'); return b.offsetWidth > b.offsetHeight;")
        if landscape_before:
            raise RuntimeError("page 1 is already landscape; the redraw could not be told apart")
        driver.find_element(By.XPATH, "//button[@role='tab' and normalize-space(.)='Páginas']").click()
        button = driver.find_element(By.XPATH, "//button[normalize-space(.)='Rotar actual 90°']")
        driver.execute_script(WRAP_BRIDGE_JS)
        driver.execute_script(
            "arguments[0].addEventListener('click', () => { window.__benchClick = performance.now(); },"
            " {capture: true, once: true});", button)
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
    finally:
        driver.quit()


def stuck_state(driver):
    """What the window shows when a redraw never came: page 1's box and canvas, the bridge calls."""
    return driver.execute_script("""
        const box = document.querySelector('[data-page="1"]');
        const canvas = box && box.querySelector('canvas');
        return {box: box && [box.offsetWidth, box.offsetHeight], canvas: canvas && [canvas.width, canvas.height],
                calls: window.__benchCalls, marks: performance.getEntriesByType('mark').map((m) => m.name),
                painted: window.__benchPainted(1, false)};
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", default="paint,rotate,memory")
    parser.add_argument("--sample-every", type=int, default=25, help="pages between memory samples")
    parser.add_argument("--settle", type=float, default=15.0, help="seconds of quiet before an idle sample")
    options = parser.parse_args()
    parts = set(options.only.split(","))
    print(f"app: {app_executable()}; cores: {os.cpu_count()}; uptime: {open('/proc/loadavg').read().strip()}")
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        files = {}
        for name in (SMALL_FILE, BIG_FILE):
            files[name] = tmp / "files" / name
            files[name].parent.mkdir(exist_ok=True)
            shutil.copyfile(CORPUS / name, files[name])
            files[name].chmod(0o644)
        if "paint" in parts:
            for name in (SMALL_FILE, BIG_FILE):
                rows, loads = measured(first_paint, options.runs, files[name], tmp / f"paint-{name}")
                report(f"first paint, {name}", rows, loads)
        if "rotate" in parts:
            rows, loads = measured(rotate_once, options.runs, files[BIG_FILE], tmp / "rotate")
            report(f"rotate page 1, {BIG_FILE}", rows, loads)
        if "memory" in parts:
            print(f"memory while scrolling {BIG_FILE} (load {load_average()})", flush=True)
            samples = scroll_memory(files[BIG_FILE], tmp / "memory", options.sample_every, options.settle)
            print("curve (page -> RSS MB / PSS MB):",
                  ", ".join(f"{s['at']}: {s['rss_mb']}/{s['pss_mb']}" for s in samples), flush=True)


if __name__ == "__main__":
    main()
