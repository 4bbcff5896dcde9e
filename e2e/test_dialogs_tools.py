"""The tool dialogs in the real window: each one's values reach the engine
and the saved file shows the result."""

import re
import subprocess

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from dialog_helpers import (
    button, click_button, dialog, dialog_gone, idle, open_document, page_texts, ribbon_tab, save_in_place,
    wait_for, wait_toast,
)

DOC = "text-pdflatex-4pages.pdf"


def field(scope, label):
    """The input inside the label whose caption is `label`."""
    return scope.find_element(By.XPATH, f".//label[.//span[normalize-space(.)='{label}']]//input")


def retype(element, text):
    element.send_keys(Keys.CONTROL, "a")
    element.send_keys(Keys.DELETE)
    element.send_keys(text)


def encrypted(path):
    info = subprocess.run(["pdfinfo", "-upw", "clave 1", str(path)], capture_output=True, text=True).stdout
    return re.search(r"^Encrypted:\s+(\w+)", info, re.M).group(1) == "yes"


def run_dialog(driver, title, main_button, toast):
    """Presses the dialog's main button and waits until it has closed and reported."""
    click_button(dialog(driver, title), main_button)
    dialog_gone(driver, title)
    idle(driver)
    return wait_toast(driver, toast)


def test_watermark_with_its_slider(app, corpus_copy):
    source = corpus_copy(DOC)
    driver = open_document(app, source)
    ribbon_tab(driver, "Proteger")
    click_button(driver, "Marca de agua")
    box = dialog(driver, "Agregar marca de agua")
    text = field(box, "Texto diagonal")
    assert text.get_attribute("value") == "CONFIDENCIAL"
    assert "Opacidad (22%)" in box.text
    retype(text, "BORRADOR ZAVRO")
    box.find_element(By.CSS_SELECTOR, "input[type=range]").send_keys(Keys.END)
    wait_for(driver, lambda _: "Opacidad (54%)" in box.text)
    run_dialog(driver, "Agregar marca de agua", "Aplicar marca de agua", "Marca de agua aplicada")
    save_in_place(driver, DOC)
    # Diagonal text comes out of the text reader in pieces; compare without the gaps.
    texts = ["".join(t.split()) for t in page_texts(source)]
    assert all(t.startswith("BORRADORZAVRO") for t in texts), texts


def test_protect_then_remove_with_the_kept_password(app, corpus_copy):
    source = corpus_copy(DOC)
    original = page_texts(source)
    driver = open_document(app, source)
    ribbon_tab(driver, "Proteger")
    click_button(driver, "Poner contraseña")
    box = dialog(driver, "Proteger PDF con contraseña (AES-256)")
    assert not button(box, "Proteger PDF").is_enabled()
    field(box, "Nueva contraseña para abrir el documento").send_keys("clave 1")
    run_dialog(driver, "Proteger PDF con contraseña (AES-256)", "Proteger PDF", "PDF protegido")
    save_in_place(driver, DOC)
    assert encrypted(source)
    assert page_texts(source, password="clave 1") == original

    click_button(driver, "Quitar contraseña")
    box = dialog(driver, "Quitar contraseña del PDF")
    assert field(box, "Contraseña actual del PDF").get_attribute("value") == "clave 1"
    run_dialog(driver, "Quitar contraseña del PDF", "Desbloquear PDF", "Contraseña removida del PDF.")
    save_in_place(driver, DOC)
    assert not encrypted(source)
    assert page_texts(source) == original


def test_replace_text_passes_the_typed_texts(app, corpus_copy):
    source = corpus_copy(DOC)
    driver = open_document(app, source)
    ribbon_tab(driver, "Editar")
    click_button(driver, "Reemplazar todo")
    box = dialog(driver, "Editar / Reemplazar texto en PDF")
    find = field(box, "Texto exacto a buscar")
    find.send_keys("   ")
    assert not button(box, "Reemplazar texto").is_enabled()
    retype(find, "Hello")
    field(box, "Reemplazar por").send_keys("Hola")
    run_dialog(driver, "Editar / Reemplazar texto en PDF", "Reemplazar texto", r"Se reemplazaron \d+ coincidencia")
    save_in_place(driver, DOC)
    # The new word may be set apart by a gap the text reader sees as a space.
    first = "".join(page_texts(source)[0].split())
    assert first.startswith("Hola,hereissometext") and "Hello" not in first


def test_compress_reports_its_figures(app, corpus_copy):
    name = "scan-cmyk-jpeg.pdf"
    source = corpus_copy(name)
    before = source.stat().st_size
    driver = open_document(app, source)
    click_button(driver, "Comprimir")
    box = dialog(driver, "Comprimir PDF")
    assert box.find_element(By.CSS_SELECTOR, "input[value=medium]").is_selected()
    box.find_element(By.CSS_SELECTOR, "input[value=high]").click()
    message = run_dialog(driver, "Comprimir PDF", "Comprimir ahora", "PDF comprimido")
    figures = re.fullmatch(r"PDF comprimido: (.+) → (.+) \(([\d.]+)% menos\)\.", message)
    assert figures, message
    assert figures.group(1) == f"{before / 1024:.1f} KB"
    save_in_place(driver, name)
    assert source.stat().st_size <= before


def test_extracted_text_dialog_shows_the_text(app, corpus_copy):
    source = corpus_copy(DOC)
    driver = open_document(app, source)
    ribbon_tab(driver, "Convertir")
    click_button(driver, "Extraer texto (.TXT)")
    box = dialog(driver, "Texto extraído del PDF")
    area = box.find_element(By.TAG_NAME, "textarea")
    assert "Hello, here is some text without a meaning" in area.get_attribute("value")
    assert button(box, "Guardar .TXT").is_enabled()
    assert not box.find_elements(By.XPATH, ".//button[normalize-space(.)='Cancelar']")
    click_button(box, "Copiar todo")
    dialog(driver, "Texto extraído del PDF")  # copying leaves it open
    box.find_element(By.XPATH, ".//button[@aria-label='Cerrar']").click()
    dialog_gone(driver, "Texto extraído del PDF")
