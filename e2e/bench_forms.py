"""Benchmark of filling in one form field in the real window (not part of the test run).

    xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 e2e/bench_forms.py [runs]

With the app of ZAVRO_BUILD_DIR (default build/): a one-page form is opened, a
text typed into its field, and the time measured from leaving the field to the
tab showing its new state (marked "Sin guardar", the page's fields built again
from the written file with the value), split by the edit's timeline marks.
Prints medians over the runs.
"""

import pathlib
import statistics
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from bench_workspace import MARKS, start, wait  # noqa: E402
from test_forms import write_form  # noqa: E402

LEAVE_AND_WAIT = """
const done = arguments[arguments.length - 1];
const old = document.querySelector(".annotationLayer [name='persona.nombre']");
performance.clearMarks();
const t0 = performance.now();
let marked = null;
old.blur();
const check = () => {
  const now = document.querySelector(".annotationLayer [name='persona.nombre']");
  const unsaved = [...document.querySelectorAll('span')].some((s) => s.textContent === 'Sin guardar');
  if (unsaved && marked === null) marked = performance.now() - t0;
  if (unsaved && now && now !== old && now.value === 'Ana Núñez') done([marked, performance.now() - t0]);
  else requestAnimationFrame(check);
};
check();
"""


def one_run(base):
    pdf = write_form(base / "solicitud.pdf")
    driver = start(pdf, base)
    try:
        wait(lambda: driver.execute_script(
            "return !!document.querySelector(\".annotationLayer [name='persona.nombre']\")"))
        field = driver.execute_script("return document.querySelector(\".annotationLayer [name='persona.nombre']\")")
        field.click()
        field.send_keys("Ana Núñez")
        driver.set_script_timeout(60)
        marked, total = driver.execute_async_script(LEAVE_AND_WAIT)
        marks = driver.execute_script(MARKS)
        return {
            "leave to 'Sin guardar'": marked / 1000,
            "leave to fields rebuilt": total / 1000,
            "snapshot": (marks["zavro:edit-snapshot-done"] - marks["zavro:edit-start"]) / 1000,
            "engine fill_form": (marks["zavro:edit-engine-done"] - marks["zavro:edit-snapshot-done"]) / 1000,
        }
    finally:
        driver.quit()


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    results = []
    for i in range(runs):
        with tempfile.TemporaryDirectory() as folder:
            base = pathlib.Path(folder) / f"run{i}"
            base.mkdir()
            results.append(one_run(base))
    for key in results[0]:
        values = [r[key] for r in results]
        print(f"{key:24s} median {statistics.median(values) * 1000:7.1f} ms  (min {min(values) * 1000:.1f}, "
              f"max {max(values) * 1000:.1f}, n={len(values)})")


if __name__ == "__main__":
    main()
