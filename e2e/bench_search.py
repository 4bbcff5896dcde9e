"""Benchmark of the text search in the real window (not part of the test run).

    xvfb-run -a -s "-screen 0 1600x1000x24" sh -c \
        'openbox & /usr/bin/python3 e2e/bench_search.py [--runs N] [--query WORD]'

Opens many-govdoc-429p.pdf (a private copy) with the app of ZAVRO_BUILD_DIR
(default build/), waits for page 1, types the query into the search box and
presses Enter. From that key press, measured in the page: the first frame
showing a highlighted current match, and the moment the count is complete
(the box no longer shows that pages are still being read), with the count.
Beside it, in the same run: `pdftotext` over the whole file (wall time) and
the count of the query in its text (case and accents ignored) as a reference.
"""

import argparse
import json
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import unicodedata

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from conftest import CORPUS, app_executable, launch_app, make_profile  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

__test__ = False  # a benchmark: nothing here is a test

BIG_FILE = "many-govdoc-429p.pdf"

WATCH_JS = """
window.__searchBench = {enter: null, firstHit: null, done: null, status: null};
const bench = window.__searchBench;
window.addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && bench.enter === null) bench.enter = performance.now();
}, true);
const look = () => {
  if (bench.enter === null) return requestAnimationFrame(look);
  const now = performance.now();
  if (bench.firstHit === null && document.querySelector('.zavro-hit[data-current="true"]')) bench.firstHit = now;
  const status = document.querySelector('[data-testid="search-status"]');
  const busy = document.querySelector('[data-testid="search-progress"]');
  if (status && !busy && bench.done === null) { bench.done = now; bench.status = status.textContent; }
  if (bench.firstHit === null || bench.done === null) requestAnimationFrame(look);
};
requestAnimationFrame(look);
return true;
"""

PAINTED_JS = """
const canvas = document.querySelector('[data-page="1"] canvas');
if (!canvas || canvas.width === 0) return false;
const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
for (let i = 0; i < data.length; i += 4 * 13) if (data[i + 3] > 0 && data[i] < 160) return true;
return false;
"""


def fold(text):
    return "".join(c for c in unicodedata.normalize("NFKD", text) if not unicodedata.combining(c)).lower()


def wait(predicate, timeout=120, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise TimeoutError("timed out")


def pdftotext_reference(path, query):
    start = time.monotonic()
    text = subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True).stdout
    seconds = time.monotonic() - start
    return {"pdftotext_s": seconds, "pdftotext_count": fold(text).count(fold(query))}


def search_once(path, query, base):
    driver = launch_app(base / "app", make_profile(base / "profile"), args=[str(path)])
    try:
        wait(lambda: driver.execute_script(PAINTED_JS))
        driver.execute_script(WATCH_JS)
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("f").key_up(Keys.CONTROL).perform()
        field = wait(lambda: next(iter(driver.find_elements(
            By.XPATH, "//input[@placeholder='Buscar texto en el PDF…']")), None))
        field.send_keys(query, Keys.ENTER)
        bench = wait(lambda: (lambda b: b if b and b["firstHit"] and b["done"] else None)(
            driver.execute_script("return window.__searchBench")))
        return {
            "enter_to_first_highlight_s": (bench["firstHit"] - bench["enter"]) / 1000,
            "enter_to_full_count_s": (bench["done"] - bench["enter"]) / 1000,
            "status": bench["status"],
        }
    finally:
        driver.quit()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--query", default="query")
    options = parser.parse_args()
    print(f"app: {app_executable()}; load: {open('/proc/loadavg').read().strip()}", flush=True)
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        path = tmp / BIG_FILE
        shutil.copyfile(CORPUS / BIG_FILE, path)
        rows = []
        for i in range(options.runs):
            row = search_once(path, options.query, tmp / f"run{i}")
            row.update(pdftotext_reference(path, options.query))
            print(f"  run {i + 1}: {json.dumps(row, ensure_ascii=False)}", flush=True)
            rows.append(row)
        for key in ("enter_to_first_highlight_s", "enter_to_full_count_s", "pdftotext_s"):
            print(f"{key}: median {statistics.median(r[key] for r in rows):.3f}", flush=True)


if __name__ == "__main__":
    main()
