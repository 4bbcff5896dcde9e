"""The real window: start-up, launch files, closing, profile, page serving."""

import os
import pathlib
import struct
import subprocess
import zlib

import pytest
from conftest import app_executable, app_window_ids, bridge, close_app_window, xdotool


def test_window_is_shown_maximized_with_the_launch_files(app, corpus_copy, workdir):
    upper = corpus_copy("text-tamreview.pdf", "Informe.PDF")
    lower = corpus_copy("annot-highlight.pdf", "notas.pdf")
    (workdir / "leeme.txt").write_text("texto")
    (workdir / "carpeta.pdf").mkdir()
    (workdir / ".pdf").write_text("sin nombre")
    args = [upper, workdir / "leeme.txt", workdir / "carpeta.pdf", workdir / "falta.pdf", workdir / ".pdf", lower]
    driver = app(args=args)

    assert [o["path"] for o in bridge(driver, "get_launch_openings")] == [str(upper), str(lower)]
    # Said before the page's own script ran, so PDF.js's worker could start at once.
    assert driver.execute_script("return window.zavroLaunchDocuments") is True
    windows = app_window_ids()
    assert len(windows) == 1
    assert xdotool("getwindowname", windows[0]) == "ZAVRO PDF"
    geometry = xdotool("getwindowgeometry", windows[0])
    width, height = map(int, geometry.split("Geometry:")[1].split()[0].split("x"))
    # Maximized on a 1600x1000 screen (less the window manager's frame).
    assert width >= 1500 and height >= 900, geometry
    assert driver.title == "ZAVRO PDF"
    # A second call is harmless.
    assert bridge(driver, "show_main_window") is None
    assert len(app_window_ids()) == 1


def test_closing_the_window_ends_with_status_zero_and_keeps_working_copies(app, corpus_copy, profile):
    driver = app(args=["no-es-un.pdf"])
    # No document of the command line is coming: nothing is started for one.
    assert driver.execute_script("return window.zavroLaunchDocuments === undefined") is True
    info = bridge(driver, "create_working_copy", {"sourcePath": str(corpus_copy("annot-highlight.pdf"))})
    assert close_app_window(driver) == 0
    assert os.path.exists(info["work_path"])
    assert info["work_path"].startswith(os.path.join(profile["TMPDIR"], "zavro-pdf-work") + "/")


def test_local_storage_survives_a_restart(app):
    first = app()
    first.execute_script("localStorage.setItem('zavro_pdf_saved_signature_v1', JSON.stringify({label: 'Ana'}))")
    assert close_app_window(first) == 0
    second = app()
    stored = second.execute_script("return localStorage.getItem('zavro_pdf_saved_signature_v1')")
    assert stored == '{"label":"Ana"}'


def test_start_up_without_a_display_fails_with_status_101():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    done = subprocess.run([str(app_executable())], env=env, capture_output=True, text=True, timeout=30)
    assert done.returncode == 101
    assert "error while running ZAVRO PDF" in done.stderr


def test_navigation_away_from_the_app_is_refused(app, workdir):
    driver = app()
    (workdir / "otra.html").write_text("<title>otra</title>")
    driver.execute_script("window.__still_here = true")
    for target in [(workdir / "otra.html").as_uri(), "https://example.com/", "about:blank"]:
        driver.execute_script("location.href = arguments[0]", target)
        bridge(driver, "get_launch_openings")  # a full round through the host
        assert driver.execute_script("return window.__still_here === true && location.href") == \
            "zavro://app/index.html"
    assert driver.execute_script("return window.open('zavro://app/index.html')") is None


FETCH = """
const [path, done] = arguments;
fetch(path).then(async (r) => done({status: r.status, type: r.headers.get('content-type'), body: await r.text()}),
                 (e) => done({error: String(e)}));
"""


def test_embedded_interface_is_served_by_path(app):
    driver = app()
    for path in ["/", "/abc", "/index", "zavro://app/no/such/page"]:
        page = driver.execute_async_script(FETCH, path)
        assert page["status"] == 200, page
        assert page["type"].startswith("text/html")
        assert '<div id="root">' in page["body"]
    script = driver.execute_script("return document.querySelector('script[type=module]').src")
    served = driver.execute_async_script(FETCH, script)
    assert served["type"].startswith("text/javascript")
    assert len(served["body"]) > 1000


def _png_size(path):
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    width, height = struct.unpack(">II", data[16:24])
    return width, height


def test_screenshot_shows_the_whole_view(app, screenshot, tmp_path):
    driver = app()
    shot = screenshot(driver, tmp_path / "window.png")
    view = driver.execute_script("return [innerWidth * devicePixelRatio, innerHeight * devicePixelRatio]")
    assert list(_png_size(shot)) == [round(v) for v in view]


def test_dropped_files_reach_the_page_and_do_not_replace_it(app, corpus_copy, tmp_path):
    from conftest import _wait_for

    dropped = corpus_copy("annot-highlight.pdf", "arrastrado.pdf")
    driver = app()
    driver.execute_script(
        "window.__drags = [];"
        "window.addEventListener('zavro-drag-drop', (e) => window.__drags.push(e.detail));")
    source = subprocess.Popen(["/usr/bin/python3", str(pathlib.Path(__file__).parent / "drag_source.py"),
                               str(dropped)])
    try:
        window = _wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^zavro-drag-source$"))
        assert window, "drag source did not appear"
        window = window.splitlines()[0]
        xdotool("windowactivate", "--sync", window)
        xdotool("mousemove", "--window", window, 100, 60)
        xdotool("mousedown", 1)
        for x, y in [(110, 70), (150, 110), (400, 400), (700, 500), (720, 510)]:
            xdotool("mousemove", x, y)
        drags = _wait_for(lambda: driver.execute_script("return window.__drags.length ? window.__drags : null"))
        xdotool("mouseup", 1)
        drags = _wait_for(lambda: (lambda d: d if any(x["type"] == "drop" for x in d) else None)(
            driver.execute_script("return window.__drags")))
    finally:
        source.terminate()
        source.wait()
    assert drags, "no drag events reached the page"
    kinds = [d["type"] for d in drags]
    assert kinds[0] == "enter" and kinds[-1] == "drop", kinds
    assert drags[0]["paths"] == [str(dropped)]
    assert drags[-1]["paths"] == [str(dropped)]
    assert drags[-1]["position"]["x"] > 0 and drags[-1]["position"]["y"] > 0
    bridge(driver, "get_launch_openings")
    assert driver.execute_script("return location.href") == "zavro://app/index.html"


def test_the_page_brings_the_window_up_by_itself(app):
    from conftest import _wait_for

    driver = app(show=False)
    assert _wait_for(lambda: app_window_ids(), timeout=20), "the interface never showed the window"
    assert driver.execute_script("return document.visibilityState") == "visible"
