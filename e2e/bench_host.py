"""Benchmarks of the host through the real web view (not part of the tests).

    xvfb-run -a /usr/bin/python3 e2e/bench_host.py

Prints medians: a small command's round trip; read_pdf_base64 on 1, 10 and
50 MB files (until the page holds the decoded text); create_working_copy and
snapshot_working_copy on a 50 MB file against a plain cp of the same file.
"""

import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from conftest import bridge, launch_app, make_profile  # noqa: E402

# The page's clock is coarse (about 1 ms), so the small command is timed as a
# batch of sequential calls.
BATCH_CALL = """
const [cmd, args, runs, done] = arguments;
const h = window.webkit.messageHandlers.zavro;
(async () => {
  const t0 = performance.now();
  for (let i = 0; i < runs; i++) await h.postMessage({cmd, args});
  done((performance.now() - t0) / runs);
})().catch((e) => done(String(e)));
"""

TIMED_CALL = """
const [cmd, args, runs, done] = arguments;
const h = window.webkit.messageHandlers.zavro;
const times = [];
let size = 0;
(async () => {
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    const r = await h.postMessage({cmd, args});
    times.push(performance.now() - t0);
    size = typeof r === 'string' ? r.length : 0;
  }
  done({times, size});
})().catch((e) => done({error: String(e)}));
"""


def page_median_ms(driver, cmd, args, runs):
    result = driver.execute_async_script(TIMED_CALL, cmd, args, runs)
    assert "error" not in result, result
    return statistics.median(result["times"])


def host_call_median_ms(driver, cmd, args, runs):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        bridge(driver, cmd, args)
        times.append((time.perf_counter() - t0) * 1000)
    return statistics.median(times)


def cp_median_ms(source, target, runs):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        subprocess.run(["cp", source, target], check=True)
        times.append((time.perf_counter() - t0) * 1000)
        os.unlink(target)
    return statistics.median(times)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        profile = make_profile(tmp / "profile")
        files = {}
        for mb in (1, 10, 50):
            path = tmp / f"sample-{mb}mb.pdf"
            path.write_bytes(os.urandom(mb * 1024 * 1024))
            files[mb] = path
        driver = launch_app(tmp / "app", profile)
        try:
            batches = [driver.execute_async_script(BATCH_CALL, "get_file_size", {"path": str(files[1])}, 200)
                       for _ in range(5)]
            print(f"small command (get_file_size) round trip: {statistics.median(batches):.2f} ms "
                  f"(median of 5 batches of 200)")
            for mb, runs in ((1, 9), (10, 7), (50, 5)):
                ms = page_median_ms(driver, "read_pdf_base64", {"path": str(files[mb])}, runs)
                print(f"read_pdf_base64 {mb} MB: {ms:.0f} ms")
            big = str(files[50])
            create = host_call_median_ms(driver, "create_working_copy", {"sourcePath": big}, 7)
            work = bridge(driver, "create_working_copy", {"sourcePath": big})["work_path"]
            snap = host_call_median_ms(driver, "snapshot_working_copy", {"workPath": work}, 7)
            plain = cp_median_ms(big, str(tmp / "cp-target.pdf"), 7)
            print(f"create_working_copy 50 MB: {create:.1f} ms (round trip included)")
            print(f"snapshot_working_copy 50 MB: {snap:.1f} ms (round trip included)")
            print(f"cp 50 MB: {plain:.1f} ms")
        finally:
            driver.quit()


if __name__ == "__main__":
    main()
