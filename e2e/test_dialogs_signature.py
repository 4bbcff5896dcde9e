"""The signature editor in the real window: a signature drawn on the pad is
saved, kept in local storage, and still there after a restart."""

import json

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

from dialog_helpers import (
    button, click_button, dialog, dialog_gone, open_document, ribbon_tab, wait_for, wait_toast,
)

DOC = "text-pdflatex-minimal.pdf"
TITLE = "Configurar firma para estampar"
KEY = "zavro_pdf_saved_signature_v1"


def stored(driver):
    text = driver.execute_script(f"return localStorage.getItem('{KEY}')")
    return json.loads(text) if text else None


def test_drawn_signature_is_saved_and_survives_a_restart(app, corpus_copy, tmp_path, screenshot):
    source = corpus_copy(DOC)
    driver = open_document(app, source)
    ribbon_tab(driver, "Editar")
    click_button(driver, "Firmar")
    editor = dialog(driver, TITLE)
    save = button(editor, "Guardar y estampar en PDF")
    assert not save.is_enabled()

    pad = editor.find_element(By.TAG_NAME, "canvas")
    assert (pad.get_attribute("width"), pad.get_attribute("height")) == ("520", "180")
    ActionChains(driver).move_to_element_with_offset(pad, -120, 0).click_and_hold() \
        .move_by_offset(60, -30).move_by_offset(60, 50).move_by_offset(60, -40).release().perform()
    # The drawing is really on the pad: some pixels are no longer transparent.
    inked = driver.execute_script(
        "const c = arguments[0]; const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
        "let n = 0; for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++; return n;", pad)
    assert inked > 100
    editor.find_element(By.XPATH, ".//input[@placeholder='Ej. Juan Pérez - Gerente']").send_keys("  Ana Ruiz  ")
    screenshot(driver, tmp_path / "signature-drawn.png")
    click_button(editor, "Guardar y estampar en PDF")
    dialog_gone(driver, TITLE)
    wait_toast(driver, "Firma lista: haz clic en la página donde quieras estamparla.")
    record = stored(driver)
    assert list(record) == ["dataUrl", "label", "includeDate"]
    assert record["dataUrl"].startswith("data:image/png;base64,")
    assert record["label"] == "Ana Ruiz" and record["includeDate"] is True
    driver.quit()

    # Same profile, new run: "Firmar" now picks the tool instead of opening the editor.
    driver = open_document(app, source)
    assert stored(driver) == record
    ribbon_tab(driver, "Editar")
    click_button(driver, "Firmar")
    assert not driver.find_elements(By.XPATH, f"//*[@role='dialog' and @aria-label='{TITLE}']")
    click_button(driver, "Config. firma")
    editor = dialog(driver, TITLE)
    assert "Tienes una firma guardada lista para usar" in editor.text
    caption = editor.find_element(By.XPATH, ".//input[@placeholder='Ej. Juan Pérez - Gerente']")
    assert caption.get_attribute("value") == "Ana Ruiz"
    assert button(editor, "Guardar y estampar en PDF").is_enabled()
    click_button(editor, "Cancelar")
    dialog_gone(driver, TITLE)
    assert stored(driver) == record
