"""Printing in the real window: Ctrl+P opens the system's print dialog "Imprimir"
opened with the last settings kept in print.ini, and GTK's own "Print to File"
writes what was chosen — the current page, or a range — of the document as it
is now (an unsaved rotation included), with its text, fitted to the sheet."""

import pathlib
import re
import subprocess
import time

from conftest import app_window_ids, xdotool
from dialog_helpers import (
    click_button, idle, open_document, page_texts, press_ctrl, ribbon_tab, wait_for, wait_toast,
)
from reading_fixtures import write_pdf

PRINT_TO_FILE = "Print to File"  # GTK's file printer under the C locale the tests run in


def keep_print_settings(profile, output, pages, ranges=None):
    """The print.ini the dialog opens with: GTK's file printer writing a PDF to `output`."""
    settings = pathlib.Path(profile["XDG_CONFIG_HOME"]) / "com.zavro.pdf" / "print.ini"
    settings.parent.mkdir(parents=True, exist_ok=True)
    lines = ["[Print Settings]", f"printer={PRINT_TO_FILE}", f"output-uri={output.as_uri()}",
             "output-file-format=pdf", f"print-pages={pages}"]
    if ranges:
        lines.append(f"page-ranges={ranges}")
    settings.write_text("\n".join(lines) + "\n")
    return settings


def print_from_dialog(driver, start):
    """Opens the print dialog with `start` (a function) and accepts it as a user does with Return."""
    start()
    window = wait_for(driver, lambda _: app_window_ids("Imprimir"), timeout=20)[0]
    # The printer named in print.ini is chosen once the file backend lists it.
    time.sleep(1.0)
    xdotool("windowactivate", "--sync", window)
    xdotool("key", "--clearmodifiers", "Return")
    wait_for(driver, lambda _: not app_window_ids("Imprimir"), timeout=20)


def pdf_pages(path):
    """(width, height) in points of each page, read by poppler."""
    info = subprocess.run(["pdfinfo", "-f", "1", "-l", "99", str(path)], capture_output=True, text=True,
                          check=True).stdout
    return [(float(w), float(h)) for w, h in re.findall(r"^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+)", info, re.M)]


def wait_written(path, timeout=30):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if path.exists() and subprocess.run(["pdfinfo", str(path)], capture_output=True).returncode == 0:
            return
        time.sleep(0.2)
    raise AssertionError(f"{path} was not written")


def test_ctrl_p_and_the_button_print_the_current_page_and_a_range_of_the_unsaved_document(app, workdir, profile):
    source = write_pdf(workdir / "cuatro.pdf", pages=4)
    before = source.read_bytes()
    driver = open_document(app, source)

    # An unsaved edit: page 1 turned to landscape.
    ribbon_tab(driver, "Páginas")
    click_button(driver, "Rotar actual 90°")
    idle(driver)

    current = workdir / "actual.pdf"
    keep_print_settings(profile, current, "current")
    print_from_dialog(driver, lambda: press_ctrl(driver, "p"))
    wait_toast(driver, re.escape("Se envió 1 página a la impresora."))
    wait_written(current)
    assert page_texts(current) == ["Página 1"]
    # The turned page printed on a landscape sheet, as the working copy has it.
    [(width, height)] = pdf_pages(current)
    assert width > height, (width, height)

    # Pages 2-3 through the ribbon's button ("page-ranges" counts from 0).
    ranged = workdir / "paginas-2-3.pdf"
    kept = keep_print_settings(profile, ranged, "ranges", "1-2")
    ribbon_tab(driver, "Inicio")
    print_from_dialog(driver, lambda: click_button(driver, "Imprimir"))
    wait_toast(driver, re.escape("Se enviaron 2 páginas a la impresora."))
    wait_written(ranged)
    assert page_texts(ranged) == ["Página 2", "Página 3"]
    assert all(w < h for w, h in pdf_pages(ranged))

    # The choices are kept for the next print; the document itself is untouched.
    assert f"output-uri={ranged.as_uri()}" in kept.read_text()
    assert source.read_bytes() == before
    assert driver.find_elements("css selector", "[data-testid='dirty-dot']")
