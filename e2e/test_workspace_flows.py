"""The workspace in the real window: opening from the command line, the
password prompt, rotating with undo and redo, saving, closing a changed tab,
and files that cannot be opened."""

import os
import subprocess

import pytest
from conftest import PAGE_PAINTED_JS, wait_frames
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from dialog_helpers import (
    button, click_button, dialog, dialog_gone, idle, open_document, page_rotations, press_ctrl, ribbon_tab,
    save_in_place, wait_for,
)


def page_box(driver, page):
    return driver.execute_script(
        "const b = document.querySelector('[data-page=\"' + arguments[0] + '\"]');"
        "return b ? [b.offsetWidth, b.offsetHeight] : null;", page)


def history_buttons(driver):
    """Whether Deshacer and Rehacer are enabled."""
    return driver.execute_script(
        "const on = (t) => { const b = document.querySelector(`button[title='${t}']`); return !!b && !b.disabled; };"
        "return {undo: on('Deshacer (Ctrl+Z)'), redo: on('Rehacer (Ctrl+Y)')};")


def wait_painted(driver, page=1):
    wait_for(driver, lambda d: d.execute_script(PAGE_PAINTED_JS, page))


def opened(app, path):
    """The app with one PDF on the command line, its first page laid out and drawn."""
    driver = open_document(app, path)
    wait_painted(driver)
    return driver


def landscape(box):
    return box is not None and box[0] > box[1]


def status_text(driver):
    return driver.find_element(By.CSS_SELECTOR, "[data-testid='status-text']").get_attribute("textContent")


def tab_names(driver):
    # The name is cut with an ellipsis on screen; its full text is what counts.
    return [t.get_attribute("textContent") for t in driver.find_elements(By.XPATH, "//header//*[@role='tab']")]


def work_copies(profile):
    folder = os.path.join(profile["TMPDIR"], "zavro-pdf-work")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def test_launch_file_opens_drawn_with_its_status(app, corpus_copy, screenshot, tmp_path):
    source = corpus_copy("text-pdflatex-4pages.pdf")
    driver = opened(app, source)
    assert tab_names(driver) == ["text-pdflatex-4pages.pdf"]
    size_kb = os.path.getsize(source) / 1024
    assert status_text(driver) == f"{source} · {size_kb:.1f} KB"
    assert button(driver, "Guardar").is_displayed()
    screenshot(driver, tmp_path / "open-document.png")


def test_zoom_and_fit_resize_the_pages(app, corpus_copy):
    driver = opened(app, corpus_copy("text-pdflatex-4pages.pdf"))
    width, _ = page_box(driver, 1)
    driver.find_element(By.XPATH, "//button[@title='Acercar']").click()
    wait_for(driver, lambda d: page_box(d, 1)[0] != width)
    assert abs(page_box(driver, 1)[0] - width * 1.15) <= 1
    # Fitting the whole page resets the zoom and makes a portrait page narrower.
    driver.find_element(By.XPATH, "//button[@title='Ajustar página completa']").click()
    wait_for(driver, lambda d: page_box(d, 1)[0] < width)
    assert driver.find_element(By.XPATH, "//*[normalize-space(.)='100%']")


def test_rotate_undo_redo_and_save(app, corpus_copy, profile):
    source = corpus_copy("text-pdflatex-4pages.pdf")
    driver = opened(app, source)
    portrait = page_box(driver, 1)
    assert portrait[0] < portrait[1]

    ribbon_tab(driver, "Páginas")
    click_button(driver, "Rotar actual 90°")
    idle(driver)
    wait_for(driver, lambda d: landscape(page_box(d, 1)))
    wait_painted(driver)
    assert driver.find_elements(By.CSS_SELECTOR, "[data-testid='dirty-dot']")

    def undo():
        return driver.find_element(By.XPATH, "//button[@title='Deshacer (Ctrl+Z)']")

    def redo():
        return driver.find_element(By.XPATH, "//button[@title='Rehacer (Ctrl+Y)']")

    undo().click()
    idle(driver)
    wait_for(driver, lambda d: page_box(d, 1) == portrait or None)
    # Read in one script: the buttons may be drawn anew while the document reloads.
    assert wait_for(driver, lambda d: history_buttons(d) == {"undo": False, "redo": True})
    redo().click()
    idle(driver)
    wait_for(driver, lambda d: landscape(page_box(d, 1)))

    # The user's file is written only on Save, and then holds the rotation.
    assert page_rotations(source) == [0, 0, 0, 0]
    save_in_place(driver, "text-pdflatex-4pages.pdf")
    assert page_rotations(source) == [90, 0, 0, 0]
    assert not driver.find_elements(By.CSS_SELECTOR, "[data-testid='dirty-dot']")
    # One working copy and one snapshot on the undo stack; the restored ones are gone.
    names = work_copies(profile)
    assert len([n for n in names if n.startswith("doc_")]) == 1
    assert len([n for n in names if n.startswith("snap_")]) == 1


# The engine actions the page asks for from now on (the host's engine command carries the action).
# The handler is kept on window: WebKit makes a new object for it once the one given out is
# collected, and the recording would be gone with the old one.
RECORD_ACTIONS_JS = """
const handler = window.webkit.messageHandlers.zavro;
window.__recordedHandler = handler;
window.__actions = [];
const original = handler.postMessage;
Object.defineProperty(handler, 'postMessage', {configurable: true, writable: true, value: function (message) {
  const action = message && message.args && message.args.action;
  if (action) window.__actions.push(action);
  return original.call(handler, message);
}});
"""

# [width, height, inked pixels] of page 1's thumbnail canvas, or null before it is drawn.
THUMBNAIL_JS = """
const c = document.querySelector('[data-testid="thumbnail-1"] canvas');
if (!c || !c.width) return null;
const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
let ink = 0;
for (let i = 0; i < px.length; i += 4) if (px[i + 3] > 0 && px[i] < 220) ink++;
return [c.width, c.height, ink];
"""


def test_thumbnails_are_the_engines_pictures_and_follow_an_edit(app, corpus_copy):
    driver = opened(app, corpus_copy("text-pdflatex-4pages.pdf"))
    first = wait_for(driver, lambda d: (t := d.execute_script(THUMBNAIL_JS)) and t[2] > 0 and t)
    assert first[0] < first[1]
    driver.execute_script(RECORD_ACTIONS_JS)
    ribbon_tab(driver, "Páginas")
    click_button(driver, "Rotar actual 90°")
    idle(driver)
    turned = wait_for(driver, lambda d: (t := d.execute_script(THUMBNAIL_JS)) and t[0] > t[1] and t[2] > 0 and t)
    # The same page turned: 128 px wide, as tall as the upright one was narrow in proportion.
    assert turned[0] == 128 and abs(turned[1] - 128 * 128 / first[1]) <= 1
    assert "page_thumbnails" in driver.execute_script("return window.__actions")
    driver.find_element(By.XPATH, "//button[@title='Deshacer (Ctrl+Z)']").click()
    idle(driver)
    assert wait_for(driver, lambda d: (t := d.execute_script(THUMBNAIL_JS)) and t[:2] == first[:2])


def test_password_prompt_refuses_a_wrong_password(app, corpus_copy, screenshot, tmp_path):
    driver = app(args=[corpus_copy("enc-aes256-user-abc.pdf")])
    prompt = dialog(driver, "Documento protegido")
    field = prompt.find_element(By.XPATH, ".//input[@placeholder='Contraseña']")
    field.send_keys("xyz", Keys.ENTER)
    wait_for(driver, lambda d: d.find_elements(By.XPATH, "//*[normalize-space(.)='Contraseña incorrecta.']"))
    prompt = dialog(driver, "Documento protegido")
    field = prompt.find_element(By.XPATH, ".//input[@placeholder='Contraseña']")
    assert field.get_attribute("value") == ""
    screenshot(driver, tmp_path / "password-wrong.png")
    field.send_keys("abc")
    click_button(prompt, "Abrir")
    dialog_gone(driver, "Documento protegido")
    wait_painted(driver)


def test_cancelling_the_prompt_removes_the_tab_and_its_working_copy(app, corpus_copy, profile):
    driver = app(args=[corpus_copy("enc-aes256-user-abc.pdf")])
    prompt = dialog(driver, "Documento protegido")
    assert len(work_copies(profile)) == 1
    click_button(prompt, "Cancelar")
    dialog_gone(driver, "Documento protegido")
    wait_for(driver, lambda d: not tab_names(d))
    wait_for(driver, lambda d: not work_copies(profile))
    assert driver.find_element(By.XPATH, "//*[normalize-space(.)='Abrir PDF']")


def test_closing_a_changed_tab_asks_first(app, corpus_copy, profile):
    driver = opened(app, corpus_copy("text-pdflatex-4pages.pdf"))
    ribbon_tab(driver, "Páginas")
    click_button(driver, "Rotar actual 90°")
    idle(driver)
    close = driver.find_element(By.XPATH, "//button[@aria-label='Cerrar text-pdflatex-4pages.pdf']")

    close.click()
    alert = wait_for(driver, lambda d: d.switch_to.alert)
    assert alert.text == '"text-pdflatex-4pages.pdf" tiene cambios sin guardar. ¿Cerrar de todas formas?'
    alert.dismiss()
    assert tab_names(driver) == ["text-pdflatex-4pages.pdf"]

    close.click()
    wait_for(driver, lambda d: d.switch_to.alert).accept()
    wait_for(driver, lambda d: not tab_names(d))
    wait_for(driver, lambda d: not work_copies(profile))


def wait_message(driver, prefix):
    """The full text of the next toast that starts with `prefix`."""
    script = ("return [...document.querySelectorAll('[role=alert],[role=status]')]"
              ".map((e) => e.textContent).find((t) => t.startsWith(arguments[0])) || null;")
    return wait_for(driver, lambda d: d.execute_script(script, prefix))


def drop(driver, paths):
    """Files dropped on the window, as the host forwards them (once the
    workspace is on screen and listening)."""
    wait_for(driver, lambda d: d.find_elements(By.XPATH, "//*[normalize-space(.)='Abrir PDF']"))
    wait_frames(driver)
    driver.execute_script(
        "window.dispatchEvent(new CustomEvent('zavro-drag-drop',"
        " {detail: {type: 'drop', paths: arguments[0], position: {x: 10, y: 10}}}));",
        [str(p) for p in paths])


def test_dropped_pdfs_open_and_other_files_are_ignored(app, corpus_copy, workdir):
    driver = app()
    (workdir / "notas.txt").write_text("texto")
    drop(driver, [workdir / "notas.txt", corpus_copy("text-pdflatex-minimal.pdf", "INFORME.PDF")])
    wait_for(driver, lambda d: tab_names(d) == ["INFORME.PDF"])
    wait_painted(driver)


@pytest.mark.parametrize("name", ["bad-5-bytes.pdf", "bad-pdfjs-9418.pdf"])
def test_a_file_that_cannot_be_opened_gives_the_message_and_no_tab(app, corpus_copy, profile, name):
    driver = app()
    drop(driver, [corpus_copy(name)])
    text = wait_message(driver, "No se pudo abrir el PDF: ")
    # The message names the user's file, not its private working copy.
    assert text == f"No se pudo abrir el PDF: El archivo {name} no es un PDF válido o está dañado."
    idle(driver)
    assert tab_names(driver) == []
    wait_for(driver, lambda d: not work_copies(profile))


def test_pages_the_viewer_cannot_read_are_reported_not_left_blank(app, corpus_copy):
    # The engine opens this file (its page tree loops), the page viewer cannot fetch its page.
    driver = app()
    drop(driver, [corpus_copy("bad-deep-page-tree.pdf")])
    text = wait_message(driver, "Error al renderizar PDF: ")
    assert len(text) > len("Error al renderizar PDF: ")


def test_search_counts_every_match_and_reports_a_miss(app, corpus_copy):
    path = corpus_copy("text-pdflatex-4pages.pdf")
    # Counted independently: poppler's text of the file, any letter case.
    text = subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True, check=True).stdout
    count = text.lower().count("hello")
    driver = opened(app, path)
    press_ctrl(driver, "f")
    field = wait_for(driver, lambda d: next(iter(d.find_elements(
        By.XPATH, "//input[@placeholder='Buscar texto en el PDF…']")), None))
    field.send_keys("zzqqxx", Keys.ENTER)
    assert wait_message(driver, "No se encontró") == 'No se encontró "zzqqxx" en el documento.'
    field.clear()
    field.send_keys("  HELLO ", Keys.ENTER)  # trimmed, any letter case; every page of this file has it, often
    wait_for(driver, lambda d: d.find_elements(By.XPATH, f"//*[normalize-space(.)='1/{count} (pág. 1)']"))
