"""Reading in the real window: bookmarks jump to their place, the properties
dialog shows the file's metadata, recent files come back after a restart at
the page left, the reading keys move the pane, the pages refit when the window
changes size, and the ribbon fits a 1280 px window."""

import pathlib

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import app_window_ids, close_app_window, xdotool
from dialog_helpers import (
    click_button, dialog, dialog_gone, idle, open_document, press_ctrl, ribbon_tab, wait_for, wait_toast,
    watch_toasts,
)
from reading_fixtures import SPANISH_INFO, SPANISH_OUTLINE, write_pdf


def indicator(driver):
    return driver.find_element(By.CSS_SELECTOR, "[data-testid='page-indicator']").text


def wait_page(driver, page, pages=12):
    wait_for(driver, lambda d: indicator(d) == f"{page} / {pages}")


def side_tab(driver, name):
    driver.find_element(By.CSS_SELECTOR, f"[data-side-tab='{name}']").click()


def bookmark(driver, title):
    return wait_for(driver, lambda d: next(iter(d.find_elements(
        By.XPATH, f"//*[@data-testid='bookmarks-tree']//button[@data-bookmark='{title}']")), None))


def pane_top(driver):
    return driver.execute_script("return document.querySelector('[data-testid=document-view]').scrollTop")


def window_settings(profile, width, height):
    settings = pathlib.Path(profile["XDG_CONFIG_HOME"]) / "com.zavro.pdf" / "window.ini"
    settings.parent.mkdir(parents=True, exist_ok=True)
    settings.write_text(f"[window]\nwidth={width}\nheight={height}\nmaximized=false\n")


def test_bookmarks_jump_to_their_page_and_place(app, workdir):
    pdf = write_pdf(workdir / "marcadores.pdf", outline=SPANISH_OUTLINE)
    driver = open_document(app, pdf)
    side_tab(driver, "bookmarks")
    tree = wait_for(driver, lambda d: next(iter(d.find_elements(By.CSS_SELECTOR, "[data-testid='bookmarks-tree']")), None))
    assert [b.text for b in tree.find_elements(By.CSS_SELECTOR, "button[data-bookmark]")] == [
        "Introducción", "Capítulo 1: Años de señales", "Capítulo 2: Conclusión"]

    # A named destination.
    bookmark(driver, "Capítulo 2: Conclusión").click()
    wait_page(driver, 9)
    wait_for(driver, lambda d: bookmark(d, "Capítulo 2: Conclusión").find_element(By.XPATH, "..")
             .get_attribute("aria-current") == "location")

    # Unfold chapter 1: its child lands at y = 400 of page 4, well below the page's top edge.
    driver.find_element(By.XPATH, "//li[.//button[@data-bookmark='Capítulo 1: Años de señales']]"
                                  "//button[@aria-label='Expandir']").click()
    bookmark(driver, "1.1 Pingüinos y ñandúes").click()
    wait_page(driver, 4)
    offset = driver.execute_script(
        "const pane = document.querySelector('[data-testid=document-view]');"
        "const box = document.querySelector('[data-page=\"4\"]');"
        "return pane.getBoundingClientRect().top - box.getBoundingClientRect().top;")
    height = driver.execute_script("return document.querySelector('[data-page=\"4\"]').getBoundingClientRect().height")
    # 842 - 400 = 442 of 842 points below the top edge, less a small margin.
    assert abs(offset / height - 442 / 842) < 0.03, (offset, height)

    # The broken entry is shown but leads nowhere.
    broken = bookmark(driver, "1.2 Enlace roto")
    wait_for(driver, lambda _: not broken.is_enabled())

    # An outline with loops and absurd titles shows what can be shown, and the window stays usable.
    hostile = write_pdf(workdir / "bucle.pdf", pages=3, outline="hostile")
    looped = open_document(app, hostile)
    side_tab(looped, "bookmarks")
    titles = wait_for(looped, lambda d: [b.get_attribute("textContent") for b in d.find_elements(
        By.CSS_SELECTOR, "[data-testid='bookmarks-tree'] button[data-bookmark]")])
    assert titles[:2] == ["Uno", "Dos"] and len(titles) <= 4, titles[:3]
    assert all(len(t) <= 301 for t in titles)
    bookmark(looped, "Dos").click()
    wait_page(looped, 2, pages=3)

    # A document without bookmarks says so.
    plain = write_pdf(workdir / "sin.pdf", pages=2)
    other = open_document(app, plain)
    side_tab(other, "bookmarks")
    wait_for(other, lambda d: "Este documento no tiene marcadores." in d.find_element(
        By.CSS_SELECTOR, "[data-testid='side-panel']").text)


def test_properties_show_the_metadata(app, workdir):
    pdf = write_pdf(workdir / "propiedades.pdf", pages=3, info=SPANISH_INFO)
    driver = open_document(app, pdf)
    press_ctrl(driver, "d")
    panel = dialog(driver, "Propiedades del documento")
    rows = wait_for(driver, lambda d: {el.get_attribute("data-property"): el.text
                                       for el in panel.find_elements(By.CSS_SELECTOR, "[data-property]")})
    assert rows["Título"] == "Memoria de lectura"
    assert rows["Autor"] == "Ana Núñez Peña"
    assert rows["Palabras clave"] == "marcadores, señales"
    assert "de marzo de 2024" in rows["Creado"]
    assert "de diciembre de 2024" in rows["Modificado"] or "de enero de 2025" in rows["Modificado"]
    assert rows["Versión PDF"] == "1.6"
    assert rows["Páginas"] == "3"
    assert rows["Tamaño de página"] == "210 × 297 mm (595 × 842 pt), página 1"
    assert f"{pdf.stat().st_size:,} bytes".replace(",", " ") in rows["Tamaño del archivo"].replace("\u00a0", " ")
    assert rows["Protección"] == "Ninguna"
    assert rows["Ruta"] == str(pdf)
    ActionChains(driver).send_keys(Keys.ESCAPE).perform()
    dialog_gone(driver, "Propiedades del documento")

    # From the ribbon too; × closes it.
    ribbon_tab(driver, "Inicio")
    driver.find_element(By.XPATH, "//button[@title='Propiedades del documento (Ctrl+D)']").click()
    panel = dialog(driver, "Propiedades del documento")
    panel.find_element(By.XPATH, ".//button[@aria-label='Cerrar']").click()
    dialog_gone(driver, "Propiedades del documento")


def test_recent_files_survive_a_restart_and_reopen_at_the_last_page(app, workdir):
    pdf = write_pdf(workdir / "Informe año.pdf", outline=SPANISH_OUTLINE)
    gone = write_pdf(workdir / "borrado.pdf", pages=1)
    first = open_document(app, gone)
    assert close_app_window(first) == 0
    second = open_document(app, pdf)
    side_tab(second, "bookmarks")
    bookmark(second, "Capítulo 2: Conclusión").click()
    wait_page(second, 9)
    wait_for(second, lambda d: '"page":9' in (d.execute_script("return localStorage.getItem('zavro_pdf_recent_v1')") or ""))
    assert close_app_window(second) == 0
    gone.unlink()

    third = app()
    listed = wait_for(third, lambda d: d.find_elements(By.CSS_SELECTOR, "[data-recent-path]"))
    assert [el.get_attribute("data-recent-path") for el in listed] == [str(pdf), str(gone)]
    shown = listed[0].get_attribute("textContent")
    assert "Informe año.pdf" in shown and str(workdir) in shown and "hoy, " in shown
    watch_toasts(third)
    third.find_element(By.CSS_SELECTOR, f"[data-recent-path='{gone}']").click()
    wait_toast(third, "El archivo ya no existe.")
    wait_for(third, lambda d: len(d.find_elements(By.CSS_SELECTOR, "[data-recent-path]")) == 1)

    third.find_element(By.CSS_SELECTOR, "[data-recent-path]").click()
    idle(third)
    wait_page(third, 9)
    wait_for(third, lambda d: d.execute_script(
        "const pane = document.querySelector('[data-testid=document-view]');"
        "const box = document.querySelector('[data-page=\"9\"]');"
        "return box && Math.abs(box.getBoundingClientRect().top - pane.getBoundingClientRect().top) < 40;"))


def test_reading_keys_move_steadily_and_resize_refits_keeping_the_page(app, workdir, profile):
    window_settings(profile, 1200, 800)
    pdf = write_pdf(workdir / "teclas.pdf", pages=12)
    driver = open_document(app, pdf)
    view = driver.find_element(By.CSS_SELECTOR, "[data-testid='document-view']")
    height = driver.execute_script("return arguments[0].clientHeight", view)
    ActionChains(driver).move_to_element(view).perform()

    # Five held PageDown presses move five screens, each taken at once.
    keys = ActionChains(driver)
    for _ in range(5):
        keys.send_keys(Keys.PAGE_DOWN)
    keys.perform()
    assert abs(pane_top(driver) - 5 * round(height * 0.9)) <= 5, (pane_top(driver), height)
    ActionChains(driver).key_down(Keys.SHIFT).send_keys(" ").key_up(Keys.SHIFT).perform()
    assert abs(pane_top(driver) - 4 * round(height * 0.9)) <= 5
    ActionChains(driver).send_keys(Keys.END).perform()
    wait_page(driver, 12)
    ActionChains(driver).send_keys(Keys.HOME).perform()
    wait_page(driver, 1)
    assert pane_top(driver) == 0

    # Keys typed into a field stay in the field.
    press_ctrl(driver, "f")
    field = wait_for(driver, lambda d: next(iter(d.find_elements(By.CSS_SELECTOR, "input[type='text'], input:not([type])")), None))
    field.send_keys(Keys.PAGE_DOWN, " ")
    assert pane_top(driver) == 0
    field.send_keys(Keys.ESCAPE)

    # Go to page 6, then make the window wider: the page grows and page 6 stays in view.
    driver.execute_script("document.querySelector('[data-page=\"6\"]').scrollIntoView({block: 'start'})")
    wait_page(driver, 6)
    wait_for(driver, lambda d: abs(d.execute_script(
        "return document.querySelector('[data-page=\"6\"]').getBoundingClientRect().top"
        " - document.querySelector('[data-testid=document-view]').getBoundingClientRect().top")) < 40)
    # Fit the whole page so the page size follows the window's height as well.
    page6_width = "return document.querySelector('[data-page=\"6\"]').getBoundingClientRect().width"
    reading_width = driver.execute_script(page6_width)
    driver.find_element(By.XPATH, "//button[@title='Ajustar página completa']").click()
    # The whole page fits once the page is narrower than the reading width.
    before = wait_for(driver, lambda d: (lambda w: w if w < reading_width - 1 else None)(d.execute_script(page6_width)))
    xdotool("windowsize", "--sync", app_window_ids()[0], 1500, 980)
    wait_for(driver, lambda d: d.execute_script(page6_width) > before * 1.1)
    wait_page(driver, 6)


def test_every_ribbon_button_fits_a_1280_px_window(app, workdir, profile, screenshot):
    window_settings(profile, 1280, 840)
    driver = open_document(app, write_pdf(workdir / "cinta.pdf", pages=3))
    assert driver.execute_script("return window.innerWidth") == 1280
    # With a tool active whose style controls the ribbon shows as well.
    styled = {"Editar": ["Agregar texto", "Resaltar"], "Revisar": ["Cuadro de texto", "Rectángulo"]}
    for tab in ["Inicio", "Editar", "Revisar", "Páginas", "Proteger", "Convertir"]:
        ribbon_tab(driver, tab)
        tools = styled.get(tab, [None])
        for tool in tools:
            if tool:
                click_button(driver, tool)
            report = driver.execute_script(
                "const row = document.querySelector('[data-testid=ribbon-buttons]');"
                "const hidden = [...row.querySelectorAll('button')].filter((b) => b.offsetParent === null);"
                "const right = row.getBoundingClientRect().right;"
                "const cut = [...row.querySelectorAll('button')].filter((b) => b.getBoundingClientRect().right > right + 1);"
                "return {overflow: row.scrollWidth - row.clientWidth, hidden: hidden.length, cut: cut.length,"
                " more: !!document.querySelector('[aria-haspopup=menu][title=\"Más\"]'),"
                " widths: [...row.parentElement.children].map((c) => Math.round(c.getBoundingClientRect().width)),"
                " items: [...row.children].map((c) => (c.textContent || c.title).slice(0, 12) + ':' + Math.round(c.getBoundingClientRect().width))};")
            widths = (report.pop("widths"), report.pop("items"))
            if report != {"overflow": 0, "hidden": 0, "cut": 0, "more": False}:
                screenshot(driver, workdir / f"cinta-{tab}.png")
            assert report == {"overflow": 0, "hidden": 0, "cut": 0, "more": False}, (tab, tool, report, widths)
