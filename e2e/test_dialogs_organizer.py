"""The page organizer in the real window: pages reordered, rotated and
deleted through it, saved with Ctrl+S and read back with poppler."""

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

from conftest import wait_frames
from dialog_helpers import (
    button, buttons, click_button, dialog, dialog_gone, idle, open_document, page_rotations, page_texts,
    press_ctrl, ribbon_tab, save_in_place, wait_for, wait_toast,
)

DOC = "text-pdflatex-4pages.pdf"
TITLE = "Organizador de páginas"


def open_organizer(driver):
    ribbon_tab(driver, "Páginas")
    click_button(driver, "Organizador visual")
    organizer = dialog(driver, TITLE)
    # Every card draws its thumbnail at 148 pixels wide. Clicks wait until all are drawn: while
    # the grid is still drawing, the page answers a click late, after the cards may have moved.
    wait_for(driver, lambda d: d.execute_script(
        "const c = [...document.querySelectorAll('[data-testid^=organizer-card-] canvas')];"
        "const inked = (x) => { const p = x.getContext('2d').getImageData(0, 0, x.width, x.height).data;"
        "  for (let i = 0; i < p.length; i += 4 * 7) if (p[i + 3] > 0 && p[i] < 160) return true; return false; };"
        "return c.length > 0 && c.every((x) => x.width === 148 && inked(x));"))
    return organizer


def card(organizer, page):
    return organizer.find_element(By.CSS_SELECTOR, f"[data-testid='organizer-card-{page}']")


def selected_cards(driver):
    """Original page numbers of the cards shown as selected."""
    return set(driver.execute_script(
        "return [...document.querySelectorAll('[data-testid^=organizer-card-]')]"
        ".filter((c) => c.querySelector('[aria-label=Seleccionada]'))"
        ".map((c) => Number(c.dataset.testid.split('-').pop()));"))


def select_cards(driver, organizer, pages):
    """Clicks cards until exactly `pages` are selected: under load a click may be aimed by a frame
    drawn before the grid settled and land on no card or another one, which the next round undoes."""
    for _ in range(4):
        wrong = selected_cards(driver) ^ set(pages)
        if not wrong:
            return
        for page in sorted(wrong):
            card(organizer, page).click()
            wait_frames(driver)
    assert selected_cards(driver) == set(pages)


def shown_order(driver):
    """Original page numbers in the order the grid shows them."""
    return driver.execute_script(
        "return [...document.querySelectorAll('[data-testid^=organizer-card-]')]"
        ".sort((a, b) => Number(a.style.order) - Number(b.style.order))"
        ".map((c) => Number(c.dataset.testid.split('-').pop()));")


def test_dragged_order_is_saved(app, corpus_copy, tmp_path, screenshot):
    source = corpus_copy(DOC)
    original = page_texts(source)
    driver = open_document(app, source)
    organizer = open_organizer(driver)

    # Drag page 1 onto the last card: 1, 2, 3, 4 becomes 2, 3, 4, 1.
    ActionChains(driver).click_and_hold(card(organizer, 1)).move_by_offset(20, 0) \
        .move_to_element(card(organizer, 4)).release().perform()
    assert shown_order(driver) == [2, 3, 4, 1]
    assert "Antes #1" in card(organizer, 1).text and "Pág. 4" in card(organizer, 1).text
    assert card(organizer, 1).find_elements(By.XPATH, ".//*[@aria-label='No seleccionada']")  # a drag toggles nothing
    screenshot(driver, tmp_path / "organizer-moved.png")

    click_button(organizer, "Guardar nuevo orden")
    dialog_gone(driver, TITLE)
    idle(driver)
    save_in_place(driver, DOC)
    assert page_texts(source) == [original[1], original[2], original[3], original[0]]


def test_selected_pages_rotate_and_delete_by_original_number(app, corpus_copy):
    source = corpus_copy(DOC)
    original = page_texts(source)
    driver = open_document(app, source)

    organizer = open_organizer(driver)
    # A built order that is not saved is dropped by the rotation.
    card(organizer, 1).find_element(By.XPATH, ".//button[@aria-label='Mover después']").click()
    # The cards change places: the web driver aims a click by the last frame drawn, so a click
    # before the moved grid was drawn lands on another card.
    wait_for(driver, lambda d: shown_order(d) == [2, 1, 3, 4])
    wait_frames(driver)
    select_cards(driver, organizer, {4, 2})
    click_button(organizer, "Rotar 90° (2)")
    dialog_gone(driver, TITLE)
    idle(driver)
    save_in_place(driver, DOC)
    assert page_rotations(source) == [0, 90, 0, 90]
    assert page_texts(source) == original

    organizer = open_organizer(driver)
    click_button(organizer, "Seleccionar todas")
    assert not button(organizer, "Eliminar seleccionadas").is_enabled()  # never every page
    click_button(organizer, "Deseleccionar todas")
    for page in (3, 1):
        card(organizer, page).click()
    click_button(organizer, "Eliminar seleccionadas")
    dialog_gone(driver, TITLE)
    idle(driver)
    save_in_place(driver, DOC)
    assert page_texts(source) == [original[1], original[3]]


def test_undo_under_an_open_organizer_starts_it_over(app, corpus_copy):
    source = corpus_copy(DOC)
    driver = open_document(app, source)
    organizer = open_organizer(driver)
    card(organizer, 4).click()
    click_button(organizer, "Eliminar seleccionadas")
    dialog_gone(driver, TITLE)
    idle(driver)

    organizer = open_organizer(driver)
    wait_for(driver, lambda d: shown_order(d) == [1, 2, 3])
    card(organizer, 1).find_element(By.XPATH, ".//button[@aria-label='Mover después']").click()
    card(organizer, 3).click()
    assert shown_order(driver) == [2, 1, 3] and buttons(organizer, "Guardar nuevo orden")

    # Undo brings page 4 back while the organizer is open: it reads the
    # document again and drops the order and selection built on the old one.
    press_ctrl(driver, "z")
    wait_for(driver, lambda d: shown_order(d) == [1, 2, 3, 4])
    organizer = dialog(driver, TITLE)
    assert not buttons(organizer, "Guardar nuevo orden")
    assert button(organizer, "Rotar 90° (0)")
    assert "Antes #" not in organizer.text


def test_extracted_pages_open_in_a_new_tab(app, corpus_copy):
    source = corpus_copy(DOC)
    original = page_texts(source)
    driver = open_document(app, source)
    organizer = open_organizer(driver)
    for page in (3, 2):
        card(organizer, page).click()
    click_button(organizer, "Extraer a nuevo PDF")
    dialog_gone(driver, TITLE)
    idle(driver)
    wait_toast(driver, r"Se extrajeron 2 página\(s\) a una nueva pestaña\.")
    wait_for(driver, lambda d: d.find_elements(By.XPATH, f"//*[normalize-space(.)='Extraido_{DOC}']"))
    # The document itself is untouched.
    assert page_texts(source) == original
