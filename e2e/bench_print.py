"""Benchmark of printing in the real window (not part of the test run).

    ZAVRO_CORPUS=/path/to/corpus xvfb-run -a -s "-screen 0 1600x1000x24" sh -c \\
        'openbox & /usr/bin/python3 e2e/bench_print.py [--runs N] [--before OTHER_BUILD_DIR]'

Uses the app of ZAVRO_BUILD_DIR (default build/) — and, with --before, first the app of
another build folder in each run, interleaved — and a private copy of the 429-page
corpus file. Each run starts the app with the file, keeps GTK's "Print to File" with
every page in print.ini, opens the print dialog with Ctrl+P and accepts it with Return,
then measures:

  time    from Return to the toast that the pages were sent, and to the output file
          being a whole PDF (pdfinfo reads it);
  answer  while printing, the page's answer time to a one-line script through the driver,
          and, measured inside the page every 0.1 s, the round trip of a trivial host
          command (window.webkit.messageHandlers.zavro.postMessage, get_file_size of the
          source) — both pass through the window's main loop;
  memory  PSS of zavro-pdf alone and of zavro-pdf with its descendants (web process,
          network process), sampled every 0.1 s: before, peak while printing, after;
  output  pages and size of the written PDF, and whether pdftotext finds its text.

Beside it, `pdftocairo -pdf` (the same poppler + cairo drawing, without a window) on the
same file as an anchor, and as a control: after each print, the same answer times while
pdftocairo draws the file in a process of its own (the best drawing off the main loop can
give on this machine at this load). Prints medians with every run's values and the load average.
"""

import argparse
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from bench_ui import app_pid, descendants, memory_of_tree  # noqa: E402
from conftest import CORPUS, app_window_ids, launch_app, make_profile, xdotool  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

__test__ = False  # a benchmark: nothing here is a test

BIG_FILE = "many-govdoc-429p.pdf"
PAGES = 429


# Times host round trips in the page every 100 ms until the next sampling starts. With
# `whilePrinting` a sample counts only while the busy overlay "Imprimiendo…" is up and the
# toast has not come, that is while the pages are drawn and sent (started before Ctrl+P).
_SAMPLE_BRIDGE = """
const [path, whilePrinting] = arguments;
window.__bridgeMs = [];
const me = {};
window.__sampling = me;
(async () => {
  while (window.__sampling === me) {
    const dialogShown = !!document.querySelector('[role=alertdialog]');
    const asked = performance.now();
    await window.webkit.messageHandlers.zavro.postMessage({cmd: 'get_file_size', args: {path}});
    const counts = whilePrinting ? dialogShown && window.__sent === null : window.__sampling === me;
    if (counts) window.__bridgeMs.push(performance.now() - asked);
    await new Promise((r) => setTimeout(r, 100));
  }
})();
"""


def pss_kb(pid):
    try:
        for line in open(f"/proc/{pid}/smaps_rollup"):
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def wait(predicate, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise TimeoutError(what)


def whole_pdf(path):
    return path.exists() and subprocess.run(["pdfinfo", str(path)], capture_output=True).returncode == 0


def answers_while_another_process_draws(driver, source, base):
    """The control: the same answer times while `pdftocairo -pdf` draws the same file in a
    process of its own — the floor for drawing that keeps off the window's main loop.
    Answers (script median, script max, host command median, host command max) in ms."""
    driver.execute_script(_SAMPLE_BRIDGE, str(source), False)
    drawing = subprocess.Popen(["pdftocairo", "-pdf", str(source), str(base / "control.pdf")],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    latencies = []
    while drawing.poll() is None:
        asked = time.monotonic()
        driver.execute_script("return 1")
        latencies.append(time.monotonic() - asked)
        time.sleep(0.1)
    bridge_ms = driver.execute_script("window.__sampling = null; return window.__bridgeMs") or [0]
    return (statistics.median(latencies) * 1000, max(latencies) * 1000, statistics.median(bridge_ms),
            max(bridge_ms))


def one_run(base, executable=None):
    source = base / BIG_FILE
    shutil.copyfile(CORPUS / BIG_FILE, source)
    output = base / "impreso.pdf"
    profile = make_profile(base / "profile")
    settings = pathlib.Path(profile["XDG_CONFIG_HOME"]) / "com.zavro.pdf" / "print.ini"
    settings.parent.mkdir(parents=True, exist_ok=True)
    settings.write_text(f"[Print Settings]\nprinter=Print to File\noutput-uri={output.as_uri()}\n"
                        "output-file-format=pdf\nprint-pages=all\n")
    driver = launch_app(base / "app", profile, args=[str(source)], executable=executable)
    try:
        wait(lambda: driver.execute_script("return document.querySelectorAll('canvas').length > 0"), 120, "pages")
        time.sleep(2)  # the first pages settle
        pid = app_pid(driver)
        driver.execute_script("window.__sent = null; new MutationObserver(() => { for (const el of "
                              "document.querySelectorAll('[role=status],[role=alert]')) if (/impresora/.test("
                              "el.textContent)) window.__sent = el.textContent; }).observe(document.body, "
                              "{subtree: true, childList: true, characterData: true});")
        before_host, before_tree = pss_kb(pid), memory_of_tree(pid)["pss_mb"]
        idle_latencies = []
        for _ in range(20):
            asked = time.monotonic()
            driver.execute_script("return window.__sent")
            idle_latencies.append(time.monotonic() - asked)
            time.sleep(0.1)
        # In the page: one host round trip every 0.1 s, kept until the toast shows.
        driver.execute_script(_SAMPLE_BRIDGE, str(source), True)
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("p").key_up(Keys.CONTROL).perform()
        window = wait(lambda: app_window_ids("Imprimir"), 30, "the print dialog")[0]
        time.sleep(1.0)
        xdotool("windowactivate", "--sync", window)
        xdotool("key", "--clearmodifiers", "Return")
        start = time.monotonic()
        peak_host = peak_tree = 0
        sent = None
        latencies = []
        while sent is None:
            peak_host = max(peak_host, pss_kb(pid))
            peak_tree = max(peak_tree, sum(pss_kb(p) for p in descendants(pid)))
            asked = time.monotonic()
            sent = driver.execute_script("return window.__sent")
            latencies.append(time.monotonic() - asked)
            if time.monotonic() - start > 600:
                raise TimeoutError("the print did not end")
            time.sleep(0.1)
        to_toast = time.monotonic() - start
        bridge_ms = driver.execute_script("window.__sampling = null; return window.__bridgeMs")
        wait(lambda: whole_pdf(output), 120, "the output file")
        to_file = time.monotonic() - start
        control = answers_while_another_process_draws(driver, source, base)
        info = subprocess.run(["pdfinfo", str(output)], capture_output=True, text=True).stdout
        pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
        words = len(subprocess.run(["pdftotext", "-f", "200", "-l", "200", str(output), "-"],
                                   capture_output=True, text=True).stdout.split())
        return {
            "toast_s": to_toast, "script_ms": statistics.median(latencies) * 1000,
            "idle_script_ms": statistics.median(idle_latencies) * 1000,
            "script_max_ms": max(latencies) * 1000,
            "control_script_ms": control[0], "control_script_max_ms": control[1],
            "control_bridge_ms": control[2], "control_bridge_max_ms": control[3],
            "bridge_ms": statistics.median(bridge_ms), "bridge_max_ms": max(bridge_ms), "bridge_n": len(bridge_ms), "file_s": to_file, "sent": sent, "pages": pages, "words_p200": words,
            "size_mb": output.stat().st_size / 2**20,
            "host_pss_mb": (before_host / 1024, peak_host / 1024, pss_kb(pid) / 1024),
            "tree_pss_mb": (before_tree, peak_tree / 1024, memory_of_tree(pid)["pss_mb"]),
        }
    finally:
        driver.quit()
        # Its launcher writes the exit status into the run's folder: let it before the folder goes.
        driver.process.wait_exit(timeout=15)


def anchor(base):
    start = time.monotonic()
    subprocess.run(["pdftocairo", "-pdf", str(CORPUS / BIG_FILE), str(base / "anchor.pdf")], check=True,
                   capture_output=True)
    return time.monotonic() - start


def report(title, results, anchors):
    def line(label, values, unit):
        print(f"{label}: median {statistics.median(values):.2f} {unit} ({', '.join(f'{v:.2f}' for v in values)})")

    print(f"== {title}: printing {BIG_FILE} ({PAGES} pages) to a file, {len(results)} runs")
    line("Return -> toast", [r["toast_s"] for r in results], "s")
    line("Return -> whole PDF written", [r["file_s"] for r in results], "s")
    line("zavro-pdf PSS before", [r["host_pss_mb"][0] for r in results], "MB")
    line("zavro-pdf PSS peak while printing", [r["host_pss_mb"][1] for r in results], "MB")
    line("zavro-pdf PSS after", [r["host_pss_mb"][2] for r in results], "MB")
    line("app + web processes PSS peak", [r["tree_pss_mb"][1] for r in results], "MB")
    line("page script round trip before printing (median)", [r["idle_script_ms"] for r in results], "ms")
    line("page script round trip while printing (median)", [r["script_ms"] for r in results], "ms")
    line("page script round trip while printing (slowest)", [r["script_max_ms"] for r in results], "ms")
    line("host command round trip in the page while printing (median)", [r["bridge_ms"] for r in results], "ms")
    line("host command round trip in the page while printing (slowest)", [r["bridge_max_ms"] for r in results], "ms")
    line("control, pdftocairo drawing the file beside: page script (median)",
         [r["control_script_ms"] for r in results], "ms")
    line("control, pdftocairo drawing the file beside: page script (slowest)",
         [r["control_script_max_ms"] for r in results], "ms")
    line("control, pdftocairo drawing the file beside: host command (median)",
         [r["control_bridge_ms"] for r in results], "ms")
    line("control, pdftocairo drawing the file beside: host command (slowest)",
         [r["control_bridge_max_ms"] for r in results], "ms")
    if anchors:
        line("pdftocairo -pdf (anchor)", anchors, "s")
    print(f"output pages {[r['pages'] for r in results]}, size {[round(r['size_mb'], 1) for r in results]} MB, "
          f"words on page 200 {[r['words_p200'] for r in results]}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--before", type=pathlib.Path,
                        help="another build folder whose zavro-pdf runs before this one's in each run")
    options = parser.parse_args()
    if not (CORPUS / BIG_FILE).exists():
        sys.exit(f"no corpus file {CORPUS / BIG_FILE}: set ZAVRO_CORPUS")
    builds = ([("before", options.before / "zavro-pdf")] if options.before else []) + [("this build", None)]
    results = {label: [] for label, _ in builds}
    anchors = []
    for n in range(options.runs):
        # Interleaved: each run prints with every build in turn, so a change of load hits both.
        for label, executable in builds:
            with tempfile.TemporaryDirectory(prefix="zavro-bench-print-") as folder:
                result = one_run(pathlib.Path(folder), executable)
            results[label].append(result)
            print(f"run {n + 1} {label}: {result} load {os.getloadavg()[0]:.2f}", flush=True)
        with tempfile.TemporaryDirectory(prefix="zavro-bench-print-") as folder:
            anchors.append(anchor(pathlib.Path(folder)))
    for label, _ in builds:
        report(label, results[label], anchors)


if __name__ == "__main__":
    main()
