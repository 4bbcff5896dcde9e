"""Benchmarks of the workspace in the real window (not part of the test run).

    xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 e2e/bench_workspace.py [runs]

Measures, with the app of ZAVRO_BUILD_DIR (default build/):
  * start with a PDF argument -> first page painted (10-page and 429-page files),
    split by the page's timeline marks;
  * one rotation of page 1 of the 429-page file, from the click to the redrawn
    page, split into snapshot, engine, reading the bytes, PDF.js load, redraw;
  * memory (PSS, kB) of all the app's processes before and after scrolling the
    429-page file from top to bottom.
Prints medians over the runs.
"""

import json
import os
import pathlib
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from conftest import CORPUS, PAGE_PAINTED_JS, AppDriver, _AppOptions, _free_port, app_executable  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.webkitgtk.service import Service  # noqa: E402

MARKS = "return Object.fromEntries(performance.getEntriesByType('mark').map((m) => [m.name, m.startTime]));"


def start(path, base):
    env = dict(os.environ)
    for key in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"):
        env[key] = str(base / key.lower())
        pathlib.Path(env[key]).mkdir(parents=True, exist_ok=True)
    options = _AppOptions()
    options.binary_location = str(app_executable())
    options.add_argument(str(path))
    return AppDriver(Service(executable_path="WebKitWebDriver", port=_free_port(), env=env), options)


def wait(predicate, timeout=120):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.02)
    raise TimeoutError


def pss_kb(root_pid):
    """PSS of a process and all its descendants (the web and network processes)."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                ppid = int(open(f"/proc/{entry}/stat").read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except OSError:
                pass
    total, stack = 0, [root_pid]
    while stack:
        pid = stack.pop()
        stack.extend(children.get(pid, []))
        try:
            for line in open(f"/proc/{pid}/smaps_rollup"):
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def app_pid(driver):
    service_pid = driver.service.process.pid
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = open(f"/proc/{entry}/stat").read()
                if int(stat.rsplit(")", 1)[1].split()[1]) == service_pid:
                    return int(entry)
            except OSError:
                pass
    return service_pid


def first_paint(path, base):
    launched = time.time()
    driver = start(path, base)
    try:
        wait(lambda: driver.execute_script(PAGE_PAINTED_JS, 1))
        painted = time.time()
        origin = driver.execute_script("return performance.timeOrigin") / 1000
        marks = driver.execute_script(MARKS)
        return {
            "launch_to_paint": painted - launched,
            "navigation_to_paint": painted - origin,
            "navigation_to_open_start": marks["zavro:open-start"] / 1000,
            "open (copy+info)": (marks["zavro:info-done"] - marks["zavro:open-start"]) / 1000,
            "read bytes": (marks["zavro:bytes-read"] - marks["zavro:load-start"]) / 1000,
            "pdf.js load": (marks["zavro:pdf-loaded"] - marks["zavro:bytes-read"]) / 1000,
            "loaded_to_paint": painted - origin - marks["zavro:pdf-loaded"] / 1000,
        }
    finally:
        driver.quit()


def rotate_and_scroll(path, base):
    driver = start(path, base)
    try:
        wait(lambda: driver.execute_script(PAGE_PAINTED_JS, 1))
        time.sleep(2)
        pid = app_pid(driver)
        before = pss_kb(pid)
        driver.execute_script("performance.clearMarks()")
        driver.find_element(By.XPATH, "//button[@role='tab' and normalize-space(.)='Páginas']").click()
        button = driver.find_element(By.XPATH, "//button[normalize-space(.)='Rotar actual 90°']")
        clicked = time.time()
        button.click()
        wait(lambda: driver.execute_script(
            "const b = document.querySelector('[data-page=\"1\"]'); return b && b.offsetWidth > b.offsetHeight;"))
        wait(lambda: driver.execute_script(PAGE_PAINTED_JS, 1))
        redrawn = time.time()
        origin = driver.execute_script("return performance.timeOrigin") / 1000
        m = driver.execute_script(MARKS)
        edit = {
            "click_to_redraw": redrawn - clicked,
            "snapshot": (m["zavro:edit-snapshot-done"] - m["zavro:edit-start"]) / 1000,
            "engine": (m["zavro:edit-engine-done"] - m["zavro:edit-snapshot-done"]) / 1000,
            "read bytes": (m["zavro:bytes-read"] - m["zavro:load-start"]) / 1000,
            "pdf.js load": (m["zavro:pdf-loaded"] - m["zavro:bytes-read"]) / 1000,
            "redraw": redrawn - origin - m["zavro:pdf-loaded"] / 1000,
        }
        pane = "[data-testid='document-view']"
        height = driver.execute_script(f"return document.querySelector(\"{pane}\").scrollHeight")
        for top in range(0, height, 700):
            driver.execute_script(f"document.querySelector(\"{pane}\").scrollTop = arguments[0]", top)
            time.sleep(0.03)
        time.sleep(3)
        after = pss_kb(pid)
        return edit, {"pss_kb_before_scroll": before, "pss_kb_after_scroll": after}
    finally:
        driver.quit()


def median_of(rows):
    return {key: round(statistics.median(r[key] for r in rows), 3) for key in rows[0]}


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        files = {}
        for name in ("scan-fax-10pages.pdf", "many-govdoc-429p.pdf"):
            files[name] = tmp / name
            shutil.copyfile(CORPUS / name, files[name])
        for name, path in files.items():
            rows = [first_paint(path, tmp / f"p{i}") for i in range(runs)]
            print(name, "first paint", json.dumps(median_of(rows)))
        results = [rotate_and_scroll(files["many-govdoc-429p.pdf"], tmp / f"e{i}") for i in range(runs)]
        print("429 pages, rotate page 1", json.dumps(median_of([r[0] for r in results])))
        print("429 pages, memory", json.dumps(median_of([r[1] for r in results])))


if __name__ == "__main__":
    main()
