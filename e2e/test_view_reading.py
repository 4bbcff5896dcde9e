"""Reading in the real window: selecting and copying text to the X clipboard,
finding every match, following an internal link and back, and the question
before an external link. The document is a small PDF written by the test
(reading_pdf.py) with Spanish text and both kinds of links."""

import base64
import json
import subprocess
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import _wait_for, app_window_ids, build_dir, xdotool
from dialog_helpers import click_button, idle, open_document, press_ctrl, ribbon_tab, wait_for
from reading_pdf import WEB_ADDRESS, reading_pdf
from test_workspace_flows import wait_painted


def opened_reading(app, workdir):
    driver = open_document(app, reading_pdf(workdir / "lectura.pdf"))
    wait_painted(driver)
    # The page the pointer rests on gets its text layer, after its pixels.
    ActionChains(driver).move_to_element(driver.find_element(By.CSS_SELECTOR, "[data-page='1']")).perform()
    wait_for(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "[data-page='1'] .textLayer span"))
    return driver


def span(driver, text, page=1):
    return wait_for(driver, lambda d: next(iter(d.find_elements(
        By.XPATH, f"//*[@data-page='{page}']//*[contains(@class,'textLayer')]/span[normalize-space(.)='{text}']")),
        None))


def clipboard():
    done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=10)
    return done.stdout.decode("utf-8", "replace") if done.returncode == 0 else None


def page_indicator(driver):
    return driver.find_element(By.CSS_SELECTOR, "[data-testid='page-indicator']").get_attribute("textContent")


def scroll_top(driver):
    return driver.execute_script("return document.querySelector('[data-testid=document-view]').scrollTop")


def test_a_dragged_selection_and_select_all_reach_the_x_clipboard(app, workdir):
    driver = opened_reading(app, workdir)
    first, second = span(driver, "Primera línea del párrafo"), span(driver, "segunda línea, año y canción")
    # Drag from just inside the first line's start to the second line's end.
    start_x = -first.rect["width"] / 2 + 2
    end_x = second.rect["width"] / 2 - 1
    (ActionChains(driver).move_to_element_with_offset(first, round(start_x), 0).click_and_hold()
     .move_to_element_with_offset(second, round(end_x) - 20, 0)
     .move_to_element_with_offset(second, round(end_x), 0).release().perform())
    press_ctrl(driver, "c")
    copied = _wait_for(lambda: (lambda t: t if t and "canción" in t else None)(clipboard()), timeout=10)
    assert copied == "Primera línea del párrafo\nsegunda línea, año y canción"

    # The right-click menu selects the page's whole text and copies it.
    ActionChains(driver).context_click(span(driver, "El señor del señorío")).perform()
    menu = wait_for(driver, lambda d: next(iter(d.find_elements(By.CSS_SELECTOR, "[data-testid='text-menu']")), None))
    menu.find_element(By.XPATH, ".//button[normalize-space(.)='Seleccionar todo']").click()
    ActionChains(driver).context_click(span(driver, "Ir al destino")).perform()
    menu = wait_for(driver, lambda d: next(iter(d.find_elements(By.CSS_SELECTOR, "[data-testid='text-menu']")), None))
    menu.find_element(By.XPATH, ".//button[normalize-space(.)='Copiar']").click()
    copied = _wait_for(lambda: (lambda t: t if t and t.startswith("El señor") else None)(clipboard()), timeout=10)
    assert copied.splitlines() == ["El señor del señorío", "Ir al destino", "Abrir la web",
                                   "Primera línea del párrafo", "segunda línea, año y canción"]

    # With a drawing tool the tool's layer takes the pointer over the text, as before. (With text
    # still selected, "Resaltar" would mark it instead of choosing the tool.)
    driver.execute_script("window.getSelection().removeAllRanges()")
    ribbon_tab(driver, "Editar")
    click_button(driver, "Resaltar")
    on_top = driver.execute_script(
        "const r = arguments[0].getBoundingClientRect();"
        "const el = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
        "return el && el.dataset.testid;", span(driver, "Ir al destino"))
    assert on_top == "tool-layer-1"


def test_search_counts_every_match_highlights_and_steps(app, workdir):
    driver = opened_reading(app, workdir)
    press_ctrl(driver, "f")
    field = wait_for(driver, lambda d: next(iter(d.find_elements(
        By.XPATH, "//input[@placeholder='Buscar texto en el PDF…']")), None))
    field.send_keys("SENOR")  # no accent, upper case: señor, señorío, SEÑOR, señor
    status = lambda: driver.find_element(By.CSS_SELECTOR, "[data-testid='search-status']").get_attribute("textContent")
    wait_for(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "[data-testid='search-status']") and
             status() == "1/4 (pág. 1)")
    hits = lambda page: driver.execute_script(
        "return [...document.querySelectorAll('[data-page=\"' + arguments[0] + '\"] .zavro-hit')]"
        ".map((h) => h.dataset.current)", page)
    wait_for(driver, lambda d: hits(1) == ["true", "false"])

    field.send_keys(Keys.ENTER)
    wait_for(driver, lambda d: status() == "2/4 (pág. 1)")
    wait_for(driver, lambda d: hits(1) == ["false", "true"])
    ActionChains(driver).send_keys(Keys.F3).perform()
    wait_for(driver, lambda d: status() == "3/4 (pág. 2)")
    wait_for(driver, lambda d: page_indicator(d) == "2 / 3")
    wait_for(driver, lambda d: hits(2) == ["true"])
    ActionChains(driver).key_down(Keys.SHIFT).send_keys(Keys.F3).key_up(Keys.SHIFT).perform()
    wait_for(driver, lambda d: status() == "2/4 (pág. 1)")
    ActionChains(driver).key_down(Keys.SHIFT).send_keys(Keys.ENTER).key_up(Keys.SHIFT).perform()
    wait_for(driver, lambda d: status() == "1/4 (pág. 1)")
    ActionChains(driver).key_down(Keys.SHIFT).send_keys(Keys.ENTER).key_up(Keys.SHIFT).perform()
    wait_for(driver, lambda d: status() == "4/4 (pág. 3)")  # cyclic

    # Escape closes the box and takes every highlight away.
    ActionChains(driver).send_keys(Keys.ESCAPE).perform()
    wait_for(driver, lambda d: not d.find_elements(By.CSS_SELECTOR, "[role='search']"))
    wait_for(driver, lambda d: not d.find_elements(By.CSS_SELECTOR, ".zavro-hit"))


def test_an_internal_link_jumps_and_alt_left_returns(app, workdir):
    driver = opened_reading(app, workdir)
    links = wait_for(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "[data-page='1'] [data-testid='page-link']"))
    assert len(links) == 2
    assert page_indicator(driver) == "1 / 3"
    before = scroll_top(driver)
    internal = next(link for link in links if not link.get_attribute("title"))
    internal.click()
    wait_for(driver, lambda d: page_indicator(d) == "3 / 3")
    # The destination's point (320 units from the page's bottom) is near the pane's top.
    offset = driver.execute_script(
        "const pane = document.querySelector('[data-testid=document-view]').getBoundingClientRect();"
        "const box = document.querySelector('[data-page=\"3\"]').getBoundingClientRect();"
        "return (pane.top - box.top) / box.height;")
    assert abs(offset - (792 - 320) / 792) < 0.05 or driver.execute_script(
        "const p = document.querySelector('[data-testid=document-view]');"
        "return p.scrollTop + p.clientHeight >= p.scrollHeight - 2")  # unless the pane cannot scroll that far

    ActionChains(driver).key_down(Keys.ALT).send_keys(Keys.ARROW_LEFT).key_up(Keys.ALT).perform()
    wait_for(driver, lambda d: page_indicator(d) == "1 / 3")
    assert abs(scroll_top(driver) - before) <= 1
    assert len(driver.window_handles) == 1


def test_an_external_link_asks_first_and_cancelar_changes_nothing(app, workdir):
    driver = opened_reading(app, workdir)
    main_windows = app_window_ids()
    links = wait_for(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "[data-page='1'] [data-testid='page-link']"))
    web = next(link for link in links if link.get_attribute("title") == WEB_ADDRESS)
    before = (scroll_top(driver), page_indicator(driver), driver.current_url)
    web.click()
    question = _wait_for(lambda: app_window_ids("Abrir enlace"), timeout=30)
    assert question, "no question was asked before opening the link"
    # "Cancelar" is the first button and the default one: Enter answers it.
    xdotool("windowactivate", "--sync", question[0])
    xdotool("key", "--clearmodifiers", "Return")
    assert _wait_for(lambda: not app_window_ids("Abrir enlace"), timeout=30)
    time.sleep(1)
    idle(driver)
    assert (scroll_top(driver), page_indicator(driver), driver.current_url) == before
    assert app_window_ids() == main_windows
    assert driver.execute_script("return window.__toastLog || []") == []


# Page 1's canvas: its size and its pixels as a PNG.
CANVAS_PNG_JS = """
const c = document.querySelector('[data-page="1"] canvas');
return [c.width, c.height, c.toDataURL('image/png').split(',')[1]];
"""


def _rgb(png_bytes):
    """Raw RGB bytes of a PNG (ImageMagick)."""
    return subprocess.run(["convert", "png:-", "-background", "white", "-flatten", "rgb:-"], input=png_bytes,
                          capture_output=True, check=True).stdout


def test_the_first_page_shown_is_the_engines_drawing_with_the_text_over_it(app, workdir):
    # Page 1 of a file of the command line is drawn by the engine at the view's size before PDF.js
    # has read the file, and keeps that drawing once it has: its text is laid over it as over any page.
    driver = opened_reading(app, workdir)
    width, height, shown = driver.execute_script(CANVAS_PNG_JS)
    assert (width, height) == (816, 1056)  # Letter at the reading width
    request = {"action": "page_thumbnails", "payload": {"path": str(workdir / "lectura.pdf"), "pages": [1],
                                                        "width": width, "height": height, "with_form_fields": False}}
    answer = json.loads(subprocess.run([str(build_dir() / "pdf_engine")], input=json.dumps(request).encode(),
                                       capture_output=True, check=True).stdout)
    drawn = answer["thumbnails"][0]
    assert (drawn["width"], drawn["height"]) == (width, height)
    ours, engines = _rgb(base64.b64decode(shown)), _rgb(base64.b64decode(drawn["png"]))
    assert len(ours) == len(engines) == width * height * 3
    differing = sum(1 for a, b in zip(ours, engines) if abs(a - b) > 2)
    assert differing == 0, f"{differing} of {len(ours)} channel values differ from the engine's drawing"
    assert span(driver, "El señor del señorío")
