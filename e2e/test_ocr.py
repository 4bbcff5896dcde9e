"""Text recognition in the real window: a scanned page gets its words, which
search then finds; "Cancelar" on the busy overlay stops the engine and leaves
the working copy as it was."""

import hashlib
import pathlib
import subprocess

from conftest import build_dir
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from dialog_helpers import (
    click_button, dialog, dialog_gone, idle, open_document, press_ctrl, ribbon_tab, wait_for, wait_toast,
)

TITLE = "Reconocer texto (OCR)"


def make_scan(folder, lines_per_page):
    """A PDF of 300 dpi page images with the given text, as a scanner makes it."""
    images = []
    for number, text in enumerate(lines_per_page, start=1):
        image = folder / f"pagina{number}.png"
        subprocess.run(
            ["convert", "-size", "2480x3508", "xc:white", "-font", "Liberation-Serif", "-pointsize", "12",
             "-density", "300", "-units", "PixelsPerInch", "-fill", "black", "-interline-spacing", "20",
             "-annotate", "+250+350", text, "-type", "Grayscale", str(image)],
            check=True)
        images.append(str(image))
    pdf = folder / "escaneo.pdf"
    request = '{"action":"images_to_pdf","payload":{"paths":%s,"output_path":"%s"}}' % (
        str(images).replace("'", '"'), pdf)
    answer = subprocess.run([str(build_dir() / "pdf_engine")], input=request, capture_output=True, text=True)
    assert '"success":true' in answer.stdout, answer
    return pdf


def start_recognition(driver):
    ribbon_tab(driver, "Convertir")
    click_button(driver, TITLE)
    click_button(dialog(driver, TITLE), "Reconocer")


def test_a_recognised_scan_is_found_by_search(app, tmp_path):
    pdf = make_scan(tmp_path, ["Factura de electricidad del mes de abril\nImporte pendiente: cuarenta euros."])
    driver = open_document(app, pdf)
    start_recognition(driver)
    dialog_gone(driver, TITLE, timeout=120)
    idle(driver, timeout=120)
    wait_toast(driver, r"^Texto reconocido en 1 página\(s\)\.$")

    press_ctrl(driver, "f")
    field = wait_for(driver, lambda d: next(iter(d.find_elements(
        By.XPATH, "//input[@placeholder='Buscar texto en el PDF…']")), None))
    field.send_keys("electricidad", Keys.ENTER)
    wait_for(driver, lambda d: d.find_elements(By.XPATH, "//*[normalize-space(.)='1/1 (pág. 1)']"), 30)


def test_cancel_stops_recognition_and_keeps_the_document(app, tmp_path, profile):
    pages = [f"Página {n} del expediente administrativo\nDocumento escaneado para la prueba." for n in range(1, 9)]
    pdf = make_scan(tmp_path, pages)
    driver = open_document(app, pdf)
    work_folder = pathlib.Path(profile["TMPDIR"]) / "zavro-pdf-work"
    copies = {p: hashlib.sha256(p.read_bytes()).hexdigest() for p in work_folder.glob("*.pdf")}
    start_recognition(driver)
    overlay = wait_for(driver, lambda d: next(iter(d.find_elements(
        By.XPATH, "//*[@role='alertdialog' and contains(@aria-label, 'Reconociendo texto… página')]")), None), 60)
    wait_for(driver, lambda _: "de 8" in overlay.get_attribute("aria-label"))
    click_button(overlay, "Cancelar")
    idle(driver, timeout=30)
    wait_toast(driver, r"^Operación cancelada\. El documento no ha cambiado\.$")
    # The working copy is byte for byte what it was; no new file was left beside it.
    now = {p: hashlib.sha256(p.read_bytes()).hexdigest() for p in work_folder.glob("*.pdf")}
    assert {p: h for p, h in now.items() if p in copies} == copies
    assert all("snap" in p.name or p in copies for p in now), sorted(now)
