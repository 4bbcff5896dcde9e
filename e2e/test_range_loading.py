"""PDF.js reads the working copy from the app's own scheme by byte ranges: a large file shows its
first page having read only a small part of it, an edit shows the new revision, and the scheme
serves nothing outside the working-copy folder.

The host reports each working-copy request on standard error when ZAVRO_DOCUMENT_LOG is set,
with the bytes it really read from the file: that is what these tests count.

Run as a program it measures open -> first page painted and the bytes moved, for any build:

    xvfb-run -a -s "-screen 0 1600x1000x24" sh -c \\
        'openbox & /usr/bin/python3 e2e/test_range_loading.py [--runs N] BUILD_DIR [BUILD_DIR ...]'
"""

import os
import pathlib
import re
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from conftest import PAGE_PAINTED_JS, corpus_file  # noqa: E402
from dialog_helpers import click_button, dialog, idle, ribbon_tab, wait_for  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

BASE_FILE = "text-tamreview.pdf"  # a real first page, portrait
IMAGE_PAGES = 50  # of 1 MiB each: the file is past 50 MB
LOG_ENV = {"ZAVRO_DOCUMENT_LOG": "1"}
LOG_LINE = re.compile(r"^zavro-document: (\d+) (\S+)(?: first=(\d+) length=(\d+) size=(\d+) served=(\d+))?", re.M)


def image_pages_pdf(path, pages, side=1024):
    """A PDF of `pages` pages, each drawing its own side x side grey image of noise, stored raw."""
    objects = [None, None]  # catalog, page tree
    kids = []
    for _ in range(pages):
        noise = os.urandom(side * side)
        objects.append(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                       b"/BitsPerComponent 8 /Length %d >>\nstream\n" % (side, side, len(noise)) + noise +
                       b"\nendstream")
        image = len(objects)
        content = b"q 500 0 0 700 50 50 cm /Im Do Q"
        objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /XObject << /Im %d 0 R"
                       b" >> >> /Contents %d 0 R >>" % (image, image + 1))
        kids.append(len(objects))
    objects[0] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(kids))
    with open(path, "wb") as out:
        out.write(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for number, body in enumerate(objects, 1):
            offsets.append(out.tell())
            out.write(b"%d 0 obj\n" % number + body + b"\nendobj\n")
        xref = out.tell()
        out.write(b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1))
        out.writelines(b"%010d 00000 n \n" % offset for offset in offsets)
        out.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref))


def large_pdf(folder):
    """A corpus file's pages followed by IMAGE_PAGES pages of noise: past 50 MB, written by qpdf."""
    images = folder / "images.pdf"
    image_pages_pdf(images, IMAGE_PAGES)
    target = folder / "grande.pdf"
    subprocess.run(["qpdf", "--empty", "--pages", str(corpus_file(BASE_FILE)), str(images), "--", str(target)],
                   check=True, timeout=120)
    images.unlink()
    assert target.stat().st_size > 50 * 2**20
    return target


def served(driver):
    """The working-copy requests the host has answered so far, in order."""
    rows = []
    for status, uri, first, length, size, read in LOG_LINE.findall(driver.process.stderr()):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(uri).query)
        rows.append({"status": int(status), "uri": uri, "rev": query.get("rev", [None])[0],
                     "first": int(first or 0), "length": int(length or 0), "size": int(size or 0),
                     "served": int(read or 0)})
    return rows


def marks(driver):
    return driver.execute_script("return performance.getEntriesByType('mark').map((m) => m.name)")


def page_box(driver, page):
    return driver.execute_script(
        "const b = document.querySelector('[data-page=\"' + arguments[0] + '\"]');"
        "return b ? [b.offsetWidth, b.offsetHeight] : null;", page)


def served_once_quiet(driver, quiet_s=1.0, timeout_s=60):
    """The requests answered so far, once no new one has come for quiet_s."""
    end = time.monotonic() + timeout_s
    rows, since = served(driver), time.monotonic()
    while time.monotonic() < end:
        time.sleep(0.1)
        now = served(driver)
        if len(now) != len(rows):
            rows, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet_s:
            return rows
    return rows


def open_large(app, workdir):
    path = large_pdf(workdir)
    driver = app(args=[str(path)], env=LOG_ENV)
    wait_for(driver, lambda d: d.execute_script(PAGE_PAINTED_JS, 1), timeout=60)
    # Page 1 is shown from the engine's drawing before PDF.js has read the file: the opening's
    # requests are those until PDF.js has read it and drawn and laid out what the view shows.
    wait_for(driver, lambda d: "zavro:pdf-loaded" in marks(d), timeout=60)
    idle(driver)
    served_once_quiet(driver)
    return driver, path.stat().st_size


def test_a_large_file_shows_its_first_page_from_a_small_part_and_an_edit_shows_the_new_revision(app, workdir):
    driver, size = open_large(app, workdir)
    first_load = served(driver)
    assert first_load and all(row["size"] == size for row in first_load), first_load
    assert {row["status"] for row in first_load} == {206}
    # Every byte the host read reached PDF.js as asked, and all of them together are a small part of the file.
    assert all(row["served"] == row["length"] for row in first_load)
    assert sum(row["served"] for row in first_load) < size / 10
    # Nothing went through the bridge, nor had to.
    assert "zavro:bytes-read" not in marks(driver) and "zavro:url-failed" not in marks(driver)
    revision = first_load[0]["rev"]
    assert {row["rev"] for row in first_load} == {revision}

    portrait = page_box(driver, 1)
    assert portrait[0] < portrait[1]
    ribbon_tab(driver, "Páginas")
    click_button(driver, "Rotar actual 90°")
    idle(driver, timeout=120)
    wait_for(driver, lambda d: (lambda box: box and box[0] > box[1])(page_box(d, 1)), timeout=60)
    wait_for(driver, lambda d: d.execute_script(PAGE_PAINTED_JS, 1), timeout=60)
    # The rotated page came from the next revision's address, again by parts.
    later = served(driver)[len(first_load):]
    second_load = [row for row in later if row["rev"] == str(int(revision) + 1)]
    assert second_load and {row["status"] for row in second_load} == {206}
    assert sum(row["served"] for row in second_load) < size / 10
    # The document shown meanwhile may still ask for a piece; the replaced file never answers it.
    assert all(row["status"] == 412 for row in later if row["rev"] == revision)
    assert "zavro:bytes-read" not in marks(driver)


def test_a_large_protected_file_asks_for_its_password_and_opens_by_parts(app, workdir):
    locked = workdir / "protegido.pdf"
    subprocess.run(["qpdf", "--encrypt", "clave", "propietario", "256", "--", str(large_pdf(workdir)), str(locked)],
                   check=True, timeout=120)
    size = locked.stat().st_size
    driver = app(args=[str(locked)], env=LOG_ENV)
    prompt = dialog(driver, "Documento protegido", timeout=60)
    prompt.find_element(By.XPATH, ".//input[@placeholder='Contraseña']").send_keys("clave", Keys.ENTER)
    wait_for(driver, lambda d: d.execute_script(PAGE_PAINTED_JS, 1), timeout=60)
    rows = served(driver)
    # Two loads (without the password, then with it), both by parts of the file.
    assert rows and {row["status"] for row in rows} == {206}
    assert sum(row["served"] for row in rows) < size / 5
    assert "zavro:bytes-read" not in marks(driver)


XHR_JS = """
const [url, done] = arguments;
const xhr = new XMLHttpRequest();
xhr.open('GET', url);
xhr.responseType = 'arraybuffer';
xhr.setRequestHeader('Range', 'bytes=0-7');
xhr.onload = () => done({status: xhr.status, text: new TextDecoder().decode(xhr.response)});
xhr.onerror = () => done({status: 'error', text: ''});
xhr.send();
"""


def document_url(path):
    return "zavro://app/__document/" + urllib.parse.quote(str(path), safe="") + "?rev=1"


def test_the_scheme_serves_working_copies_and_nothing_else(app, corpus_copy, profile, workdir):
    secret = workdir / "secreto.pdf"
    secret.write_bytes(b"%PDF-1.4 secreto\n")
    driver = app(args=[str(corpus_copy("text-pdflatex-4pages.pdf"))], env=LOG_ENV)
    wait_for(driver, lambda d: d.execute_script(PAGE_PAINTED_JS, 1))
    folder = pathlib.Path(profile["TMPDIR"]) / "zavro-pdf-work"
    work_copy = next(folder.glob("doc_*.pdf"))
    (folder / "enlace_doc.pdf").symlink_to(secret)
    os.mkfifo(folder / "tuberia.pdf")

    def fetch(url):
        return driver.execute_async_script(XHR_JS, url)

    # A working copy is served (the refusals below are not everything failing).
    assert fetch(document_url(work_copy)) == {"status": 206, "text": "%PDF-1.5"}
    climb = os.path.relpath(secret, folder)  # "../../…/secreto.pdf"
    escaped_climb = ("zavro://app/__document/" + urllib.parse.quote(str(folder), safe="") + "%2F" +
                     urllib.parse.quote(climb, safe="").replace(".", "%2e"))
    for url in [
        document_url(secret),  # outside the folder
        document_url(f"{folder}/{climb}"),  # climbing out
        escaped_climb,  # climbing out, every dot escaped
        document_url(folder / "enlace_doc.pdf"),  # a link in the folder to a file outside
        document_url(folder / "tuberia.pdf"),  # not a regular file (and nothing waits on it)
        document_url("/etc/passwd"),
    ]:
        reply = fetch(url)
        assert reply["status"] in (403, 404, "error") and "secreto" not in reply["text"], (url, reply)
    refused = [row for row in served(driver) if row["status"] in (403, 404)]
    assert len(refused) == 6


# ---- Measuring (not a test) -----------------------------------------------------------------------

MARK_TIMES_JS = "return Object.fromEntries(performance.getEntriesByType('mark').map((m) => [m.name, m.startTime]));"
FIGURES = ("open_to_paint_ms", "load_to_loaded_ms", "loaded_to_paint_ms", "scheme_bytes", "scheme_requests",
           "bridge_bytes")


def measure_once(executable, path, folder):
    """One start of `executable` with `path`: open -> first page painted (ms) and the bytes moved."""
    from bench_ui import PAINTED_JS, wait_painted
    from conftest import launch_app, make_profile

    driver = launch_app(folder / "app", make_profile(folder / "profile"), args=[str(path)], env=LOG_ENV,
                        executable=executable)
    try:
        driver.execute_script(PAINTED_JS)
        seen = wait_painted(driver, 1)
        times = driver.execute_script(MARK_TIMES_JS)
        log = served(driver)
        size = path.stat().st_size
        return {
            "open_to_paint_ms": seen["at"] - times["zavro:open-start"],
            "load_to_loaded_ms": times["zavro:pdf-loaded"] - times["zavro:load-start"],
            "loaded_to_paint_ms": seen["at"] - times["zavro:pdf-loaded"],
            "scheme_bytes": sum(row["served"] for row in log),
            "scheme_requests": len(log),
            # The bridge answers the whole file as Base64 text.
            "bridge_bytes": 4 * -(-size // 3) if "zavro:bytes-read" in times else 0,
        }
    finally:
        driver.quit()


def main():
    import argparse
    import statistics
    import tempfile

    parser = argparse.ArgumentParser(description="open -> first page painted, and bytes moved")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--short", default="many-freeculture-352p.pdf", help="corpus file measured beside the large one")
    parser.add_argument("--no-large", action="store_true", help="measure the corpus file only")
    parser.add_argument("builds", nargs="+", help="build folders holding zavro-pdf, measured in turns")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        base = pathlib.Path(folder)
        for path in [corpus_file(args.short)] + ([] if args.no_large else [large_pdf(base)]):
            rows = {build: [] for build in args.builds}
            loads = []
            # Builds in turns, so a machine whose load changes weighs on each alike.
            for run in range(args.runs):
                for number, build in enumerate(args.builds):
                    executable = pathlib.Path(build).resolve() / "zavro-pdf"
                    rows[build].append(measure_once(executable, path, base / f"{path.stem}-{run}-{number}"))
                    loads.append(os.getloadavg()[0])
            print(f"{path.name} ({path.stat().st_size} bytes), {args.runs} runs each, "
                  f"load average {min(loads):.1f}-{max(loads):.1f}")
            for build, measured in rows.items():
                print(f"  {build}")
                for key in FIGURES:
                    values = [row[key] for row in measured]
                    print(f"    {key:19} median {statistics.median(values):>11.0f}   runs {[round(v) for v in values]}")


if __name__ == "__main__":
    main()
