"""Printing in the real window: Ctrl+P opens the system's print dialog "Imprimir"
opened with the last settings kept in print.ini, and GTK's own "Print to File"
writes what was chosen — the current page, or a range — of the document as it
is now (an unsaved rotation included), with its text, fitted to the sheet."""

import pathlib
import re
import subprocess
import time

import pytest

from conftest import BridgeError, app_window_ids, bridge, xdotool
from dialog_helpers import (
    click_button, dialog, dialog_gone, idle, open_document, page_texts, press_ctrl, ribbon_tab, wait_for, wait_toast, watch_toasts,
)
from reading_fixtures import write_pdf

PRINT_TO_FILE = "Print to File"  # GTK's file printer under the C locale the tests run in


def keep_print_settings(profile, output, pages, ranges=None, **more):
    """The print.ini the dialog opens with: GTK's file printer writing a PDF to `output`;
    `more` adds GTK's own keys (page_set="even" is "page-set=even")."""
    settings = pathlib.Path(profile["XDG_CONFIG_HOME"]) / "com.zavro.pdf" / "print.ini"
    settings.parent.mkdir(parents=True, exist_ok=True)
    lines = ["[Print Settings]", f"printer={PRINT_TO_FILE}", f"output-uri={output.as_uri()}",
             "output-file-format=pdf", f"print-pages={pages}"]
    if ranges:
        lines.append(f"page-ranges={ranges}")
    lines += [f"{key.replace('_', '-')}={value}" for key, value in more.items()]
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

    # On page 2, an unsaved edit: the page turned to landscape.
    driver.find_element("xpath", "//button[@title='Página siguiente']").click()
    wait_for(driver, lambda d: d.find_element("css selector", "[data-testid='page-indicator']").text == "2 / 4")
    ribbon_tab(driver, "Páginas")
    click_button(driver, "Rotar actual 90°")
    idle(driver)
    wait_for(driver, lambda d: d.find_element("css selector", "[data-testid='page-indicator']").text == "2 / 4")

    current = workdir / "actual.pdf"
    keep_print_settings(profile, current, "current")
    print_from_dialog(driver, lambda: press_ctrl(driver, "p"))
    wait_toast(driver, re.escape("Se envió 1 página a la impresora."))
    wait_written(current)
    assert page_texts(current) == ["Página 2"]
    # The turned page printed on a landscape sheet, as the working copy has it.
    [(width, height)] = pdf_pages(current)
    assert width > height, (width, height)

    # Pages 3-4 through the ribbon's button ("page-ranges" counts from 0).
    ranged = workdir / "paginas-3-4.pdf"
    kept = keep_print_settings(profile, ranged, "ranges", "2-3")
    ribbon_tab(driver, "Inicio")
    print_from_dialog(driver, lambda: click_button(driver, "Imprimir"))
    wait_toast(driver, re.escape("Se enviaron 2 páginas a la impresora."))
    wait_written(ranged)
    assert page_texts(ranged) == ["Página 3", "Página 4"]
    assert all(w < h for w, h in pdf_pages(ranged))

    # The choices are kept for the next print; the document itself is untouched.
    assert f"output-uri={ranged.as_uri()}" in kept.read_text()
    assert source.read_bytes() == before
    assert driver.find_elements("css selector", "[data-testid='dirty-dot']")


def test_a_protected_document_prints_with_its_password(app, workdir, profile):
    plain = write_pdf(workdir / "claro.pdf", pages=3)
    locked = workdir / "protegido.pdf"
    subprocess.run(["qpdf", "--encrypt", "clave", "duena", "256", "--", str(plain), str(locked)], check=True)
    driver = app(args=[str(locked)])
    prompt = dialog(driver, "Documento protegido")
    prompt.find_element("xpath", ".//input[@placeholder='Contraseña']").send_keys("clave")
    click_button(prompt, "Abrir")
    dialog_gone(driver, "Documento protegido")
    wait_for(driver, lambda d: d.execute_script("return document.querySelectorAll('canvas').length > 0"))
    idle(driver)
    watch_toasts(driver)

    output = workdir / "impreso.pdf"
    keep_print_settings(profile, output, "all")
    print_from_dialog(driver, lambda: press_ctrl(driver, "p"))
    wait_toast(driver, re.escape("Se enviaron 3 páginas a la impresora."))
    wait_written(output)
    assert page_texts(output) == ["Página 1", "Página 2", "Página 3"]


def test_print_failures_answer_a_code_before_any_dialog(app, workdir):
    plain = write_pdf(workdir / "claro.pdf", pages=1)
    locked = workdir / "protegido.pdf"
    subprocess.run(["qpdf", "--encrypt", "clave", "duena", "256", "--", str(plain), str(locked)], check=True)
    driver = app()
    cases = [
        ({"workPath": str(locked), "password": "mala"}, "wrong_password", "Contraseña incorrecta."),
        ({"workPath": str(locked)}, "password_required", "El PDF está protegido con contraseña."),
        ({"workPath": str(workdir / "no-existe.pdf")}, "not_found", "No se encontró el documento que se quería imprimir."),
        ({"workPath": str(workdir)}, "not_found", "No se encontró el documento que se quería imprimir."),
        ({"workPath": str(plain), "currentPage": "1"}, "invalid_request", None),
    ]
    for change, code, message in cases:
        args = {"workPath": "", "displayName": "doc.pdf", "currentPage": 1, **change}
        with pytest.raises(BridgeError) as failure:
            bridge(driver, "print_document", args)
        assert failure.value.code == code, change
        if message:
            assert str(failure.value) == message
        assert not app_window_ids("Imprimir")
    text = workdir / "texto.pdf"
    text.write_text("esto no es un PDF")
    with pytest.raises(BridgeError) as failure:
        bridge(driver, "print_document", {"workPath": str(text), "displayName": "texto.pdf", "currentPage": 1})
    assert failure.value.code == "damaged"
    assert bridge(driver, "cancel_print") is False  # nothing is printing


def test_cancel_stops_a_long_job_and_the_next_print_still_works(app, corpus_copy, workdir, profile):
    source = corpus_copy("many-govdoc-429p.pdf")
    driver = open_document(app, source)
    output = workdir / "largo.pdf"
    keep_print_settings(profile, output, "all")
    print_from_dialog(driver, lambda: press_ctrl(driver, "p"))
    shown = wait_for(driver, lambda d: d.execute_script(
        "const o = document.querySelector('[role=alertdialog]'); return o && o.getAttribute('aria-label');"),
        timeout=30)
    assert re.fullmatch(r"Imprimiendo… página \d+ de 429", shown), shown
    driver.execute_script("document.querySelector('[role=alertdialog] button').click()")
    wait_toast(driver, re.escape("Impresión cancelada."))
    idle(driver)
    # Nothing of the stopped job is left where the file was to be written.
    time.sleep(1)
    assert not output.exists()

    again = workdir / "primera.pdf"
    keep_print_settings(profile, again, "current")
    print_from_dialog(driver, lambda: press_ctrl(driver, "p"))
    wait_toast(driver, re.escape("Se envió 1 página a la impresora."))
    wait_written(again)
    assert len(pdf_pages(again)) == 1


def test_the_dialog_choices_the_printer_leaves_to_the_app_are_honoured(app, workdir, profile):
    """Even sheets, reverse order, copies, collation and pages per sheet, which GTK's file
    printer leaves to the application, each as a user keeps them in the dialog."""
    source = write_pdf(workdir / "cinco.pdf", pages=5)
    driver = open_document(app, source)
    cases = [
        ("pares-al-reves", {"print_pages": "all", "page_set": "even", "reverse": "true"}, 2,
         ["Página 4", "Página 2"]),
        ("copias-sin-intercalar", {"print_pages": "ranges", "page_ranges": "0-1", "n_copies": "2", "collate": "false"},
         4, ["Página 1", "Página 1", "Página 2", "Página 2"]),
        ("copias-intercaladas", {"print_pages": "ranges", "page_ranges": "3-4", "n_copies": "2", "collate": "true"},
         4, ["Página 4", "Página 5", "Página 4", "Página 5"]),
        ("dos-por-hoja", {"print_pages": "ranges", "page_ranges": "0-2", "number_up": "2"}, 3,
         ["Página 1 Página 2", "Página 3"]),
    ]
    for name, settings, sent, texts in cases:
        output = workdir / f"{name}.pdf"
        pages = settings.pop("print_pages")
        keep_print_settings(profile, output, pages, **settings)
        watch_toasts(driver)
        print_from_dialog(driver, lambda: press_ctrl(driver, "p"))
        wait_toast(driver, re.escape(f"Se enviaron {sent} páginas a la impresora."))
        wait_written(output)
        assert page_texts(output) == texts, name
        sheets = pdf_pages(output)
        if settings.get("number_up") == "2":
            # Two pages on one upright A4 sheet, each turned to fill its half of it.
            assert all(w < h for w, h in sheets), sheets
        idle(driver)


def test_the_preview_shows_the_sheets_as_they_would_print(app, workdir, profile):
    """"Preview" in the dialog draws the chosen sheets into a PDF the desktop's preview
    command receives; nothing is printed."""
    previewed = workdir / "vista-previa.pdf"
    gtk_settings = pathlib.Path(profile["XDG_CONFIG_HOME"]) / "gtk-3.0" / "settings.ini"
    gtk_settings.parent.mkdir(parents=True, exist_ok=True)
    gtk_settings.write_text(f"[Settings]\ngtk-print-preview-command=cp %f {previewed}\n")
    driver = open_document(app, write_pdf(workdir / "cinco.pdf", pages=5))
    output = workdir / "no-impreso.pdf"
    kept = keep_print_settings(profile, output, "all", page_set="odd", reverse="true")

    press_ctrl(driver, "p")
    window = wait_for(driver, lambda _: app_window_ids("Imprimir"), timeout=20)[0]
    time.sleep(1.0)
    xdotool("windowactivate", "--sync", window)
    xdotool("key", "--clearmodifiers", "alt+v")  # "Pre_view" under the C locale
    wait_for(driver, lambda _: not app_window_ids("Imprimir"), timeout=20)
    wait_written(previewed)
    assert page_texts(previewed) == ["Página 5", "Página 3", "Página 1"]
    idle(driver)
    time.sleep(1)
    assert not driver.execute_script("return (window.__toastLog || []).filter((t) => /impresora/.test(t))")
    assert not output.exists()
    # The dialog's choices are kept as for a print (the paper's group is the app's writing).
    assert "[Page Setup]" in kept.read_text() and "page-set=odd" in kept.read_text()


def test_closing_the_window_while_printing_ends_cleanly_and_leaves_no_file(app, corpus_copy, workdir, profile):
    driver = open_document(app, corpus_copy("many-govdoc-429p.pdf"))
    [main] = app_window_ids()
    output = workdir / "a-medias.pdf"
    keep_print_settings(profile, output, "all")
    print_from_dialog(driver, lambda: press_ctrl(driver, "p"))
    wait_for(driver, lambda d: d.execute_script(
        "const o = document.querySelector('[role=alertdialog]'); return o && o.getAttribute('aria-label');"),
        timeout=30)
    # The page, still answering while pages are drawn, asks about the job under way;
    # "Cerrar sin guardar" (Alt+S) closes with the job unfinished.
    xdotool("windowactivate", "--sync", main)
    xdotool("key", "--clearmodifiers", "alt+F4")
    question = wait_for(driver, lambda _: [w for w in app_window_ids() if w != main], timeout=30)
    xdotool("windowactivate", "--sync", question[0])
    xdotool("key", "--clearmodifiers", "alt+s")
    assert driver.process.wait_exit(timeout=30) == 0
    assert "CRITICAL" not in driver.process.stderr()
    assert not output.exists()


def write_form_pdf(path):
    """One page with two filled text fields: one marked for printing, one for the screen only."""
    def field(name, text, flags, y):
        appearance = b"/Tx BMC BT /Helv 14 Tf 2 6 Td (%s) Tj ET EMC" % text
        return (b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (%s) /V (%s) /F %d /Rect [72 %d 372 %d] "
                b"/DA (/Helv 14 Tf 0 g) /P 3 0 R /AP << /N %%d 0 R >> >>" % (name, text, flags, y, y + 24),
                b"<< /Type /XObject /Subtype /Form /BBox [0 0 300 24] /Resources << /Font << /Helv 8 0 R >> >> "
                b"/Length %d >>\nstream\n%s\nendstream" % (len(appearance), appearance))
    printed, printed_ap = field(b"impreso", b"Campo impreso", 4, 700)
    screen, screen_ap = field(b"pantalla", b"Solo pantalla", 0, 600)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R] /DR << /Font << /Helv 8 0 R >> >> >> >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [4 0 R 6 0 R] /Resources << >> >>",
        printed % 5, printed_ap, screen % 7, screen_ap,
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    ]
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    path.write_bytes(bytes(out))
    return path


def test_form_fields_print_as_they_are_marked(app, workdir, profile):
    source = write_form_pdf(workdir / "formulario.pdf")
    driver = open_document(app, source)
    output = workdir / "formulario-impreso.pdf"
    keep_print_settings(profile, output, "all")
    print_from_dialog(driver, lambda: press_ctrl(driver, "p"))
    wait_toast(driver, re.escape("Se envió 1 página a la impresora."))
    wait_written(output)
    # The field meant for paper is there as text; the one for the screen only is not.
    assert page_texts(output) == ["Campo impreso"]
