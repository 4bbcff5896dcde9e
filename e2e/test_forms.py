"""Form filling in the real window: a text typed into a field, a ticked box and a
chosen option are written into the document, saved and there again when the
file is reopened; undo takes a filled value back; "Aplanar formulario" turns
the fields into page content."""

import json
import re
import subprocess

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

from dialog_helpers import click_button, idle, open_document, press_ctrl, ribbon_tab, save_in_place, wait_for


def write_form(path):
    """One page: a text field inside "persona", a check box and a combo box."""
    objects = [
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R 7 0 R] "
        "/DR << /Font << /Helv 5 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [8 0 R 6 0 R 7 0 R] >>",
        "<< /T (persona) /Kids [8 0 R] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Annot /Subtype /Widget /T (acepta) /FT /Btn /V /Off /AS /Off /Rect [72 600 92 620] /F 4 "
        "/AP << /N << /Si 9 0 R /Off 10 0 R >> >> >>",
        "<< /Type /Annot /Subtype /Widget /T (ciudad) /FT /Ch /Ff 131072 /Opt [(Madrid) [(BIO) (Bilbao)]] "
        "/Rect [72 540 272 560] /F 4 /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /T (nombre) /FT /Tx /Rect [72 680 372 700] /F 4 "
        "/DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 23 >>\nstream\n0 0 1 rg 2 2 16 16 re f\nendstream",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream",
    ]
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n{body}\nendobj\n".encode("latin-1")
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for offset in offsets:
        out += f"{offset:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    path.write_bytes(bytes(out))
    return path


def field_values(path):
    """qpdf's reading of the file's field values, by full name."""
    out = subprocess.run(["qpdf", "--json", "--json-key=acroform", str(path)], capture_output=True, text=True).stdout
    return {f["fullname"]: f["value"] for f in json.loads(out)["acroform"]["fields"]}


def field(driver, name):
    return wait_for(driver, lambda d: next(iter(d.find_elements(
        By.CSS_SELECTOR, f".annotationLayer [name='{name}']")), None))


def choose(driver, name, value):
    """Chooses an option of a list field. The fields are made again each time the page is
    drawn from a new revision (after every filled field): a list gone by the time it is
    used counts as not found yet, and the new one is taken."""
    wait_for(driver, lambda d: Select(field(d, name)).select_by_value(value) or True)


def unsaved(driver):
    return bool(driver.find_elements(By.XPATH, "//*[normalize-space(.)='Sin guardar']"))


def test_filled_fields_are_saved_and_there_after_reopening(app, workdir):
    pdf = write_form(workdir / "solicitud.pdf")
    driver = open_document(app, pdf)
    name = field(driver, "persona.nombre")
    name.click()
    name.send_keys("Ana Núñez")
    # Leaving the text box for the check box writes the text; the tick is written too.
    field(driver, "acepta").click()
    wait_for(driver, lambda d: unsaved(d))
    idle(driver)
    choose(driver, "ciudad", "BIO")
    wait_for(driver, lambda d: field_values_of_work(d).get("ciudad") == "BIO")
    idle(driver)

    save_in_place(driver, "solicitud.pdf")
    values = field_values(pdf)
    assert values["persona.nombre"] == "u:Ana Núñez"
    assert values["acepta"] == "/Si"
    assert values["ciudad"] == "u:BIO"
    shown = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True).stdout
    assert "Ana Núñez" in shown and "Bilbao" in shown, shown

    again = open_document(app, pdf)
    assert field(again, "persona.nombre").get_attribute("value") == "Ana Núñez"
    assert field(again, "acepta").is_selected()
    assert Select(field(again, "ciudad")).first_selected_option.get_attribute("value") == "BIO"


def field_values_of_work(driver):
    """The live layer's view of the choice, once the document was drawn again from the file."""
    select = driver.find_elements(By.CSS_SELECTOR, ".annotationLayer select[name='ciudad']")
    if not select:
        return {}
    chosen = [o.get_attribute("value") for o in select[0].find_elements(By.CSS_SELECTOR, "option") if o.is_selected()]
    return {"ciudad": chosen[0] if chosen else ""}


def test_undo_takes_a_filled_value_back_and_flatten_keeps_it_as_content(app, workdir):
    pdf = write_form(workdir / "deshacer.pdf")
    driver = open_document(app, pdf)
    name = field(driver, "persona.nombre")
    name.click()
    name.send_keys("Primero")
    name.send_keys(Keys.TAB)
    wait_for(driver, lambda d: unsaved(d))
    idle(driver)
    name = field(driver, "persona.nombre")
    name.click()
    name.send_keys(Keys.CONTROL, "a")
    name.send_keys("Segundo")
    # Undo while the new text is still being typed: the text is written first, then taken back.
    press_ctrl(driver, "z")
    idle(driver)
    wait_for(driver, lambda d: field(d, "persona.nombre").get_attribute("value") == "Primero")

    ribbon_tab(driver, "Editar")
    click_button(driver, "Aplanar formulario")
    idle(driver)
    wait_for(driver, lambda d: not d.find_elements(By.CSS_SELECTOR, ".annotationLayer [name='persona.nombre']"))
    save_in_place(driver, "deshacer.pdf")
    shown = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True).stdout
    assert "Primero" in shown, shown
    assert not re.search("Segundo", shown)
    assert field_values(pdf) == {}


def field_offset(driver, name):
    """Where a field's box lies on its page box, as fractions of the page box's size."""
    return driver.execute_script(
        "const e = document.querySelector(`.annotationLayer [name='${arguments[0]}']`);"
        "if (!e) return null;"
        "const f = e.getBoundingClientRect();"
        "const p = document.querySelector('[data-page=\"1\"]').getBoundingClientRect();"
        "return [(f.left - p.left) / p.width, (f.top - p.top) / p.height,"
        "        (f.right - p.left) / p.width, (f.bottom - p.top) / p.height];", name)


def close_to(actual, expected):
    return actual is not None and all(abs(a - e) < 0.02 for a, e in zip(actual, expected))


def test_fields_stay_on_their_place_at_every_zoom_and_rotation(app, workdir):
    pdf = write_form(workdir / "girar.pdf")
    driver = open_document(app, pdf)
    # persona.nombre: [72 680 372 700] on a 612 x 792 page.
    upright = [72 / 612, 92 / 792, 372 / 612, 112 / 792]
    wait_for(driver, lambda d: close_to(field_offset(d, "persona.nombre"), upright))
    width = driver.execute_script("return document.querySelector('[data-page=\"1\"]').offsetWidth")
    wait_for(driver, lambda d: next(iter(d.find_elements(By.CSS_SELECTOR, "button[title='Acercar']")), None)).click()
    wait_for(driver, lambda d: d.execute_script("return document.querySelector('[data-page=\"1\"]').offsetWidth") > width)
    wait_for(driver, lambda d: close_to(field_offset(d, "persona.nombre"), upright))

    ribbon_tab(driver, "Páginas")
    click_button(driver, "Rotar actual 90°")
    idle(driver)
    # Turned a quarter clockwise, the field runs down the right-hand side of the page.
    turned = [1 - 112 / 792, 72 / 612, 1 - 92 / 792, 372 / 612]
    try:
        wait_for(driver, lambda d: close_to(field_offset(d, "persona.nombre"), turned))
    except Exception as error:
        raise AssertionError(field_offset(driver, "persona.nombre")) from error
    assert not driver.find_elements(By.CSS_SELECTOR, "[data-testid='xfa-bar']")


def test_an_xfa_form_says_why_it_stays_blank(app, corpus_copy):
    xfa = open_document(app, corpus_copy("form-xfa.pdf"))
    bar = wait_for(xfa, lambda d: next(iter(d.find_elements(By.CSS_SELECTOR, "[data-testid='xfa-bar']")), None))
    assert bar.text == "Este formulario usa XFA y no se puede rellenar aquí."
    ribbon_tab(xfa, "Editar")
    assert not xfa.find_elements(By.XPATH, "//button[normalize-space(.)='Aplanar formulario']")
