"""The page tools and the content editing overlay in the real window: each
change reaches the working copy through the engine and undo brings the page
back. Pages are checked with poppler/qpdf on the working copy and with the
engine's own page_elements."""

import os
import re
import subprocess

from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from dialog_helpers import (
    click_button, dialog, dialog_gone, open_document, page_texts, ribbon_tab, wait_for, wait_toast,
)


def work_copy(profile):
    folder = os.path.join(profile["TMPDIR"], "zavro-pdf-work")
    docs = [n for n in os.listdir(folder) if n.startswith("doc_")]
    assert len(docs) == 1
    return os.path.join(folder, docs[0])


def settle(driver):
    """Waits until no busy overlay covers the window; a redraw during the query is retried."""
    def quiet(d):
        try:
            return not d.find_elements(By.XPATH, "//*[@role='alertdialog']")
        except StaleElementReferenceException:
            return False

    wait_for(driver, quiet)


def undo(driver):
    def press(d):
        try:
            d.find_element(By.XPATH, "//button[@title='Deshacer (Ctrl+Z)']").click()
            return True
        except StaleElementReferenceException:  # the header was redrawn meanwhile
            return False

    wait_for(driver, press)
    settle(driver)


def tool_layer(driver, page=1):
    return wait_for(driver, lambda d: next(iter(d.find_elements(
        By.CSS_SELECTOR, f"[data-testid='tool-layer-{page}']")), None))


def at_fraction(driver, element, fx, fy):
    """Pointer actions placed at page fractions of an element.

    WebDriver counts offsets from the centre of the element's visible part,
    so the target point is measured from there."""
    dx, dy = driver.execute_script(
        """
        const [el, fx, fy] = arguments;
        const r = el.getBoundingClientRect();
        const left = Math.max(r.left, 0), right = Math.min(r.right, window.innerWidth);
        const top = Math.max(r.top, 0), bottom = Math.min(r.bottom, window.innerHeight);
        return [r.left + fx * r.width - (left + right) / 2, r.top + fy * r.height - (top + bottom) / 2];
        """,
        element, fx, fy)
    return ActionChains(driver).move_to_element_with_offset(element, round(dx), round(dy))


def word_box(path, word):
    """The first box of `word` on page 1 as page fractions (x0, y0, x1, y1)."""
    html = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", path, "-"],
                          capture_output=True, text=True, check=True).stdout
    page = re.search(r'<page width="([\d.]+)" height="([\d.]+)"', html)
    w, h = float(page.group(1)), float(page.group(2))
    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', html):
        if m.group(5) == word:
            x0, y0, x1, y1 = (float(v) for v in m.groups()[:4])
            return x0 / w, y0 / h, x1 / w, y1 / h
    raise AssertionError(f"{word!r} not on page 1")


def annotation_subtypes(path, tmp_path):
    flat = tmp_path / "flat.pdf"
    subprocess.run(["qpdf", "--qdf", "--object-streams=disable", path, str(flat)], check=False)
    return re.findall(rb"/Subtype /(Highlight|Square|Redact)", flat.read_bytes())


def test_text_tool_writes_a_line_and_undo_takes_it_back(app, corpus_copy, profile, screenshot, tmp_path):
    driver = open_document(app, corpus_copy("text-pdflatex-4pages.pdf"))
    ribbon_tab(driver, "Editar")
    click_button(driver, "Agregar texto")
    at_fraction(driver, tool_layer(driver), 0.2, 0.08).click().perform()
    field = wait_for(driver, lambda d: next(iter(d.find_elements(
        By.XPATH, "//input[@placeholder='Escribe aquí…']")), None))
    field.send_keys("  Nota ZAVRO de prueba  ")
    screenshot(driver, tmp_path / "text-entry.png")
    field.send_keys(Keys.ENTER)
    settle(driver)
    work = work_copy(profile)
    wait_for(driver, lambda _: "Nota ZAVRO de prueba" in page_texts(work)[0])
    assert "Nota ZAVRO de prueba" not in " ".join(page_texts(work)[1:])

    undo(driver)
    wait_for(driver, lambda _: "Nota ZAVRO" not in page_texts(work)[0])


def test_highlight_and_redaction_then_undo(app, corpus_copy, profile, tmp_path):
    source = corpus_copy("text-pdflatex-4pages.pdf")
    driver = open_document(app, source)
    work = work_copy(profile)
    ribbon_tab(driver, "Editar")

    click_button(driver, "Resaltar")
    layer = tool_layer(driver)
    at_fraction(driver, layer, 0.15, 0.2).click_and_hold().perform()
    at_fraction(driver, layer, 0.6, 0.25).release().perform()
    settle(driver)
    wait_for(driver, lambda _: annotation_subtypes(work, tmp_path).count(b"Highlight") == 1)

    # The redaction covers one word, which is then gone from the page's text.
    words = page_texts(work)[0].split()
    target = next(w for w in words if re.fullmatch(r"[A-Za-z]{5,}", w))
    x0, y0, x1, y1 = word_box(work, target)
    before = page_texts(work)[0].count(target)
    click_button(driver, "Censurar")
    layer = tool_layer(driver)
    at_fraction(driver, layer, x0 - 0.005, y0 - 0.004).click_and_hold().perform()
    at_fraction(driver, layer, x1 + 0.005, y1 + 0.004).release().perform()
    settle(driver)
    wait_for(driver, lambda _: page_texts(work)[0].count(target) == before - 1)

    undo(driver)
    wait_for(driver, lambda _: page_texts(work)[0].count(target) == before)
    assert annotation_subtypes(work, tmp_path).count(b"Highlight") == 1
    undo(driver)
    wait_for(driver, lambda _: not annotation_subtypes(work, tmp_path))


def test_a_drawn_signature_is_stamped_and_undone(app, corpus_copy, profile):
    driver = open_document(app, corpus_copy("text-pdflatex-minimal.pdf"))
    work = work_copy(profile)
    images_before = len(subprocess.run(["pdfimages", "-list", work], capture_output=True, text=True).stdout.splitlines())
    ribbon_tab(driver, "Editar")
    click_button(driver, "Firmar")
    editor = dialog(driver, "Configurar firma para estampar")
    pad = editor.find_element(By.TAG_NAME, "canvas")
    ActionChains(driver).move_to_element_with_offset(pad, -100, 0).click_and_hold() \
        .move_by_offset(70, -30).move_by_offset(70, 50).release().perform()
    click_button(editor, "Guardar y estampar en PDF")
    dialog_gone(driver, "Configurar firma para estampar")

    at_fraction(driver, tool_layer(driver), 0.5, 0.4).click().perform()
    wait_toast(driver, re.escape("Firma estampada correctamente."))
    settle(driver)
    images = lambda: len(subprocess.run(["pdfimages", "-list", work], capture_output=True, text=True).stdout.splitlines())
    assert images() > images_before
    # The tool went back to "pan": the page has no tool layer now.
    assert not driver.find_elements(By.CSS_SELECTOR, "[data-testid='tool-layer-1']")

    undo(driver)
    wait_for(driver, lambda _: images() == images_before)


def elements_of(bridge, driver, work, page="1"):
    return bridge(driver, "run_pdf_engine", {"action": "page_elements", "payload": {"path": work}})["pages"].get(page)


def test_edit_a_text_block_and_move_an_image(app, bridge, corpus_copy, profile, screenshot, tmp_path):
    driver = open_document(app, corpus_copy("text-google-docs.pdf"))
    work = work_copy(profile)
    original = elements_of(bridge, driver, work)
    assert original["texts"] and original["images"]
    ribbon_tab(driver, "Editar")
    click_button(driver, "Editar texto / imágenes")

    target = wait_for(driver, lambda d: next(iter(d.find_elements(By.CSS_SELECTOR, "[data-testid='text-target']")), None))
    old_text = target.get_attribute("title").removeprefix("Clic para editar: ")
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", target)
    target.click()
    field = wait_for(driver, lambda d: next(iter(d.find_elements(By.XPATH, "//input[@aria-label='Texto del bloque']")), None))
    screenshot(driver, tmp_path / "block-editor.png")
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys("Texto cambiado ZAVRO", Keys.ENTER)
    wait_toast(driver, re.escape("Texto actualizado."))
    settle(driver)
    # The new line may be wrapped in the block's box: look for its words.
    assert {"Texto", "cambiado", "ZAVRO"} <= set(page_texts(work)[0].split())

    image = wait_for(driver, lambda d: next(iter(d.find_elements(By.CSS_SELECTOR, "[data-testid='image-target']")), None))
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", image)
    box_before = elements_of(bridge, driver, work)["images"][0]
    ActionChains(driver).click_and_hold(image).move_by_offset(10, 0).move_by_offset(30, 20).release().perform()
    wait_toast(driver, re.escape("Posición/tamaño de imagen actualizado."))
    settle(driver)
    box_after = elements_of(bridge, driver, work)["images"][0]
    assert box_after["x0"] > box_before["x0"] + 0.01 and box_after["y0"] > box_before["y0"]

    undo(driver)
    wait_for(driver, lambda _: abs(elements_of(bridge, driver, work)["images"][0]["x0"] - box_before["x0"]) < 1e-3)
    undo(driver)
    wait_for(driver, lambda _: "ZAVRO" not in page_texts(work)[0])
    assert old_text.split()[0] in page_texts(work)[0]
