"""Digital signatures in the real window: a document signed elsewhere shows who
signed it and in what state, keeps its signature through an annotation and a
save, gets new signatures from a .p12 file, and is not compressed behind the
user's back.

The signer, its CA and the NSS database poppler's pdfsig judges with are made
here with openssl, certutil and pk12util; the app trusts the CA because it is
in the profile's own trusted roots, as after "Confiar en esta raíz"."""

import datetime
import hashlib
import os
import re
import shutil
import subprocess

import pytest
from selenium.webdriver.common.by import By

from conftest import _wait_for, corpus_file, screenshot, wait_frames, xdotool
from dialog_helpers import (
    button, click_button, dialog, dialog_gone, idle, open_document, ribbon_tab, save_in_place, wait_for,
    wait_toast,
)
from test_view_tools import annotation_subtypes, at_fraction, tool_layer, work_copy

DOC = "text-multicolumn-latex.pdf"  # three pages of text
SIGNER = "José Pérez"
ORGANIZATION = "Notaría Primera"
P12_PASSWORD = "clave-p12"
SIGN_DIALOG = "Firmar con certificado"
SIGNED_TOAST = "Documento firmado correctamente."
VALID_AFTER_ANNOTATIONS = "Firma válida · el documento cambió después de firmar: anotaciones"
SCREENSHOT = "/tmp/zavro-signatures.png"


def run(*args, text=True):
    return subprocess.run([str(a) for a in args], check=True, capture_output=True, text=text)


class Pki:
    """The test CA, the signer's certificate and .p12, and an NSS database holding both."""

    def __init__(self, folder):
        self.folder = folder
        self.ca = folder / "ca.pem"
        self.p12 = folder / "signer.p12"
        self.nss = folder / "nss"
        ca_key, signer_key = folder / "ca.key", folder / "signer.key"
        run("openssl", "req", "-x509", "-utf8", "-newkey", "rsa:2048", "-nodes", "-days", "30",
            "-keyout", ca_key, "-out", self.ca, "-subj", "/CN=Raíz de Pruebas ZAVRO/O=Pruebas ZAVRO",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        csr, signer = folder / "signer.csr", folder / "signer.pem"
        run("openssl", "req", "-utf8", "-newkey", "rsa:2048", "-nodes", "-keyout", signer_key, "-out", csr,
            "-subj", f"/CN={SIGNER}/O={ORGANIZATION}")
        extensions = folder / "signer.ext"
        extensions.write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation\n")
        run("openssl", "x509", "-req", "-in", csr, "-CA", self.ca, "-CAkey", ca_key, "-CAcreateserial",
            "-days", "30", "-out", signer, "-extfile", extensions)
        run("openssl", "pkcs12", "-export", "-inkey", signer_key, "-in", signer, "-certfile", self.ca,
            "-name", SIGNER, "-out", self.p12, "-passout", f"pass:{P12_PASSWORD}")
        self.nss.mkdir()
        db = f"sql:{self.nss}"
        run("certutil", "-N", "-d", db, "--empty-password")
        run("pk12util", "-i", self.p12, "-d", db, "-W", P12_PASSWORD)
        run("certutil", "-A", "-n", "ca", "-t", "CT,C,C", "-i", self.ca, "-d", db)
        # The signer's nickname is the one pk12util gave it: the entry holding its private key.
        keys = run("certutil", "-K", "-d", db).stdout
        self.nickname = re.search(r"^<\s*\d+>\s+\w+\s+[0-9a-f]+\s+(.+?)\s*$", keys, re.M).group(1)

    def verify(self, pdf):
        """pdfsig's judgement of every signature, in file order, as {field: value} plus its lines."""
        out = subprocess.run(["pdfsig", "-nssdir", f"sql:{self.nss}", str(pdf)],
                             capture_output=True, text=True).stdout
        reports = []
        for block in re.split(r"^Signature #\d+:\n", out, flags=re.M)[1:]:
            fields = dict(re.findall(r"^[ \t]+- ([^:\n]+): (.*)$", block, re.M))
            fields["lines"] = [line.strip(" -") for line in block.splitlines()]
            reports.append(fields)
        return reports


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    return Pki(tmp_path_factory.mktemp("pki"))


@pytest.fixture(scope="module")
def signed_by_pdfsig(pki, tmp_path_factory):
    """The corpus document signed by poppler (adbe.pkcs7.detached), with the moment it was signed."""
    folder = tmp_path_factory.mktemp("signed")
    source = folder / DOC
    shutil.copyfile(corpus_file(DOC), source)
    signed = folder / "firmado.pdf"
    started = datetime.datetime.now()
    run("pdfsig", "-add-signature", "-nssdir", f"sql:{pki.nss}", "-nick", pki.nickname, "-reason", "Aprobado",
        source, signed)
    ended = datetime.datetime.now()
    report = pki.verify(signed)
    assert len(report) == 1 and report[0]["Signature Validation"] == "Signature is Valid.", report
    return signed, (started, ended)


@pytest.fixture
def trusting_profile(profile, pki):
    """The app's profile with the test CA among the user's trusted roots, kept as the host keeps them."""
    der = run("openssl", "x509", "-in", pki.ca, "-outform", "DER", text=False).stdout
    folder = os.path.join(profile["XDG_CONFIG_HOME"], "com.zavro.pdf", "trusted-roots")
    os.makedirs(folder, mode=0o700)
    target = os.path.join(folder, hashlib.sha256(der).hexdigest() + ".pem")
    shutil.copyfile(pki.ca, target)
    os.chmod(target, 0o600)
    return profile


@pytest.fixture
def signed_copy(signed_by_pdfsig, workdir):
    """A private copy of the signed document, under the name the user knows it by."""
    target = workdir / "contrato-firmado.pdf"
    shutil.copyfile(signed_by_pdfsig[0], target)
    return target


# ---------------------------------------------------------------- the window


def bar_text(driver):
    return text_of(driver.find_element(By.CSS_SELECTOR, "[data-testid='signature-bar'] button span"))


def bar_icon(driver):
    return driver.find_element(By.CSS_SELECTOR, "[data-testid='signature-bar'] button svg").get_attribute("class")


def wait_bar(driver, text):
    """Waits until the bar over the pages says `text` (it says it is checking before the engine answers)."""
    try:
        wait_for(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "[data-testid='signature-bar']")
                 and bar_text(d) == text)
    except Exception as error:
        shown = driver.execute_script(
            "return document.querySelector('[data-testid=signature-bar]')?.textContent ?? null")
        raise AssertionError(f"the signature bar says {shown!r}, not {text!r}") from error


def open_signatures_panel(driver):
    """The bar's text opens the side panel on "Firmas"."""
    driver.find_element(By.XPATH, "//button[@title='Ver las firmas del documento']").click()
    wait_for(driver, lambda d: d.find_elements(
        By.CSS_SELECTOR, "[data-side-tab='signatures'][aria-pressed='true']"))


# Each entry of the "Firmas" list: its lines, its state line, whether it leads to a page.
SIGNATURE_ENTRIES_JS = """
return [...document.querySelectorAll('[data-testid=signature-list] > li')].map((li) => {
  const show = li.querySelector('button');
  return {
    lines: [...show.querySelectorAll('span.block, span.flex')].map((s) => s.textContent.trim()),
    state: li.querySelector('[data-testid=signature-state]').textContent,
    title: show.title,
    leadsToPage: !show.disabled,
  };
});
"""


def signature_entries(driver, count):
    """The list's entries once it holds `count` of them."""
    def listed(d):
        entries = d.execute_script(SIGNATURE_ENTRIES_JS)
        return entries if len(entries) == count else None

    try:
        return wait_for(driver, listed)
    except Exception as error:
        shown = driver.execute_script(
            "return document.querySelector('[data-testid=side-panel]')?.innerText ?? null")
        raise AssertionError(f"the Firmas panel does not list {count} signatures: {shown!r}") from error


def spanish_minutes(start, end):
    """Every "5 de marzo de 2024, 09:07" from start to end, as the panel writes dates (local time)."""
    months = ["enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre",
              "octubre", "noviembre", "diciembre"]
    moment = start.replace(second=0, microsecond=0)
    shown = set()
    while moment <= end:
        shown.add(f"{moment.day} de {months[moment.month - 1]} de {moment.year}, {moment:%H:%M}")
        moment += datetime.timedelta(minutes=1)
    return shown


def dirty(driver):
    return bool(driver.find_elements(By.CSS_SELECTOR, "[data-testid='dirty-dot']"))


def undo_enabled(driver):
    return driver.execute_script(
        "const b = document.querySelector(\"button[title='Deshacer (Ctrl+Z)']\"); return !!b && !b.disabled;")


def reset_toasts(driver):
    """Forgets the toasts shown so far, once none is on screen (a toast shown again on the same
    element with the same text would not be seen as a new one)."""
    wait_for(driver, lambda d: not d.find_elements(By.CSS_SELECTOR, "[data-kind]"))
    driver.execute_script("window.__toastLog = []")


# Keeps the text of every error toast shown from now on ([data-kind=err]; the bar over a signed
# document is a status too, so the general toast log cannot tell them apart).
WATCH_ERRORS_JS = """
if (!window.__errorToasts) {
  window.__errorToasts = [];
  const seen = new WeakMap();
  new MutationObserver(() => {
    for (const el of document.querySelectorAll('[data-kind=err]')) {
      if (seen.get(el) !== el.textContent) {
        seen.set(el, el.textContent);
        window.__errorToasts.push(el.textContent);
      }
    }
  }).observe(document.body, {subtree: true, childList: true, characterData: true});
}
"""


def watch_errors(driver):
    driver.execute_script(WATCH_ERRORS_JS)


def error_toasts(driver):
    return driver.execute_script("return window.__errorToasts")


def choose_in_file_dialog(driver, title, path, chosen):
    """Answers the native file dialog titled `title` with `path` (the in-process GTK dialog under
    Xvfb): a freshly mapped dialog may drop the first keys, so they are sent again from a cleared
    location field until `chosen()` holds."""
    def dialog_windows():
        return xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$").splitlines()

    found = _wait_for(dialog_windows, timeout=30)
    assert found, f"no file dialog titled {title!r} appeared"
    for _attempt in range(5):
        # Keys are typed only while the dialog is there: once it has closed they would reach the window.
        if not dialog_windows():
            break
        xdotool("windowactivate", "--sync", found[0])
        xdotool("key", "ctrl+l")
        xdotool("key", "ctrl+a")
        xdotool("type", str(path))
        xdotool("key", "Return")
        if _wait_for(chosen, timeout=3):
            return
    assert _wait_for(chosen, timeout=30), f"the file dialog {title!r} did not take {path}"


def sign_dialog(driver):
    return dialog(driver, SIGN_DIALOG)


def text_of(element):
    return element.get_attribute("textContent")


def chosen_file(driver):
    return text_of(sign_dialog(driver).find_element(By.CSS_SELECTOR, "[data-testid='certificate-file']"))


def choose_certificate(driver, p12):
    assert chosen_file(driver) == "Ningún archivo elegido"
    click_button(sign_dialog(driver), "Elegir archivo…")
    shown = lambda: chosen_file(driver) == p12.name
    choose_in_file_dialog(driver, "Elegir certificado digital", p12, shown)


def type_password(driver, password):
    field = sign_dialog(driver).find_element(By.CSS_SELECTOR, "input[type=password]")
    field.clear()
    field.send_keys(password)
    return field


def choose_placement(driver, title):
    box = sign_dialog(driver)
    box.find_element(By.XPATH, f".//label[.//span[normalize-space(.)='{title}']]//input[@type='radio']").click()
    assert box.find_element(
        By.XPATH, f".//label[.//span[normalize-space(.)='{title}']]//input[@type='radio']").is_selected()


def bring_into_view(driver, element, fy):
    """Scrolls the document view until the element's point at height fraction `fy` is in its middle."""
    driver.execute_script(
        """
        const [el, fy] = arguments;
        const pane = document.querySelector('[data-testid=document-view]');
        const view = pane.getBoundingClientRect(), box = el.getBoundingClientRect();
        pane.scrollTop += box.top + fy * box.height - (view.top + view.height / 2);
        """, element, fy)
    wait_frames(driver)


def start_signing(driver, p12):
    """Opens "Firmar con certificado" from "Proteger" and chooses the .p12 in the native dialog."""
    ribbon_tab(driver, "Proteger")
    click_button(driver, "Firmar con certificado")
    box = sign_dialog(driver)
    assert not button(box, "Dibujar el recuadro").is_enabled()  # nothing to sign with yet
    choose_certificate(driver, p12)


# ---------------------------------------------------------------- the tests


def test_a_signed_document_shows_its_signature_and_keeps_it_through_a_highlight(
        app, pki, signed_by_pdfsig, signed_copy, trusting_profile, tmp_path):
    original = signed_copy.read_bytes()
    driver = open_document(app, signed_copy)
    watch_errors(driver)
    wait_bar(driver, f"Firmado por {SIGNER} · Firma válida")
    assert "lucide-shield-check" in bar_icon(driver) and "text-emerald-400" in bar_icon(driver)

    open_signatures_panel(driver)
    [entry] = signature_entries(driver, 1)
    assert entry["state"] == "Firma válida"
    assert entry["lines"][:2] == [SIGNER, ORGANIZATION]
    # Signed by poppler a moment ago: the date is that moment in local time.
    assert entry["lines"][2] in spanish_minutes(*signed_by_pdfsig[1]), entry
    assert entry["lines"][3:] == ["Motivo: Aprobado", "Firma válida", "Firma invisible"]
    assert not entry["leadsToPage"]

    # A highlight is an annotation added after the signature: the signature stays valid.
    work = work_copy(trusting_profile)
    ribbon_tab(driver, "Editar")
    click_button(driver, "Resaltar")
    layer = tool_layer(driver)
    at_fraction(driver, layer, 0.15, 0.2).click_and_hold().perform()
    at_fraction(driver, layer, 0.6, 0.25).release().perform()
    idle(driver)
    wait_for(driver, lambda _: annotation_subtypes(work, tmp_path).count(b"Highlight") == 1)
    wait_bar(driver, f"Firmado por {SIGNER} · {VALID_AFTER_ANNOTATIONS}")
    [entry] = signature_entries(driver, 1)
    assert entry["state"] == VALID_AFTER_ANNOTATIONS
    assert error_toasts(driver) == []

    save_in_place(driver, signed_copy.name)
    saved = signed_copy.read_bytes()
    # Saved as an update after the signed bytes, which are kept exactly as they were.
    assert len(saved) > len(original) and saved.startswith(original)
    assert annotation_subtypes(signed_copy, tmp_path).count(b"Highlight") == 1
    [report] = pki.verify(signed_copy)
    assert report["Signature Validation"] == "Signature is Valid.", report
    assert report["Signer Certificate Common Name"] == SIGNER
    assert "Total document signed" not in report["lines"], report
    driver.quit()

    # Opened again, the saved file tells the same.
    driver = open_document(app, signed_copy)
    watch_errors(driver)
    wait_bar(driver, f"Firmado por {SIGNER} · {VALID_AFTER_ANNOTATIONS}")
    open_signatures_panel(driver)
    [entry] = signature_entries(driver, 1)
    assert entry["state"] == VALID_AFTER_ANNOTATIONS
    assert entry["lines"][:2] == [SIGNER, ORGANIZATION]


def changed_pixels(before_pdf, after_pdf, folder):
    """(width, height, [(x, y), …]) of page 1's pixels that differ between the two files (poppler, 50 dpi)."""
    pictures = []
    for name, pdf in (("antes", before_pdf), ("despues", after_pdf)):
        run("pdftoppm", "-gray", "-r", "50", "-f", "1", "-l", "1", "-singlefile", pdf, folder / name)
        data = (folder / f"{name}.pgm").read_bytes()
        header = re.match(rb"P5\s+(\d+)\s+(\d+)\s+255\s", data)
        pictures.append((int(header.group(1)), int(header.group(2)), data[header.end():]))
    (w, h, a), (w2, h2, b) = pictures
    assert (w, h) == (w2, h2)
    return w, h, [(i % w, i // w) for i in range(w * h) if abs(a[i] - b[i]) > 40]


def test_signing_with_a_certificate_file_invisibly_then_visibly(
        app, pki, signed_copy, trusting_profile, tmp_path):
    driver = open_document(app, signed_copy)
    watch_errors(driver)
    wait_bar(driver, f"Firmado por {SIGNER} · Firma válida")
    work = work_copy(trusting_profile)

    start_signing(driver, pki.p12)
    choose_placement(driver, "Firma invisible")
    button(sign_dialog(driver), "Firmar documento")  # no box to draw for an invisible one
    # A wrong password keeps the dialog open, says so, empties the field and changes nothing.
    unsigned = open(work, "rb").read()
    type_password(driver, "equivocada")
    click_button(sign_dialog(driver), "Firmar documento")
    alert = wait_for(driver, lambda d: next(iter(sign_dialog(d).find_elements(By.CSS_SELECTOR, "[role=alert]")), None))
    assert text_of(alert) == "La contraseña del certificado no es correcta."
    assert sign_dialog(driver).find_element(By.CSS_SELECTOR, "input[type=password]").get_attribute("value") == ""
    idle(driver)
    assert open(work, "rb").read() == unsigned and not dirty(driver)

    type_password(driver, P12_PASSWORD)
    sign_dialog(driver).find_element(By.XPATH, ".//input[@placeholder='Ej. Apruebo este documento']") \
        .send_keys("Visto bueno")
    click_button(sign_dialog(driver), "Firmar documento")
    dialog_gone(driver, SIGN_DIALOG)
    idle(driver)
    wait_toast(driver, re.escape(SIGNED_TOAST))
    wait_bar(driver, f"Firmado por {SIGNER} y 1 más · Todas las firmas son válidas")
    save_in_place(driver, signed_copy.name)
    reports = pki.verify(signed_copy)
    assert [r.get("Signature Validation") for r in reports] == ["Signature is Valid."] * 2, reports
    assert [r.get("Signature Type") for r in reports] == ["adbe.pkcs7.detached", "ETSI.CAdES.detached"]
    assert reports[1]["Signer Certificate Common Name"] == SIGNER
    assert "Total document signed" in reports[1]["lines"] and "Total document signed" not in reports[0]["lines"]
    open_signatures_panel(driver)
    entries = signature_entries(driver, 2)
    # A later signature is a new form field: the earlier one covers less than the whole file.
    assert [e["state"] for e in entries] == [VALID_AFTER_ANNOTATIONS, "Firma válida"]
    assert [e["lines"][0] for e in entries] == [SIGNER] * 2
    assert "Motivo: Visto bueno" in entries[1]["lines"] and "Firma invisible" in entries[1]["lines"]
    assert error_toasts(driver) == []

    # A visible one: the dialog closes, the box is drawn on page 1, and the signature is made in it.
    before_visible = tmp_path / "dos-firmas.pdf"
    shutil.copyfile(signed_copy, before_visible)
    reset_toasts(driver)
    start_signing(driver, pki.p12)
    type_password(driver, P12_PASSWORD)
    assert button(sign_dialog(driver), "Dibujar el recuadro").is_enabled()
    click_button(sign_dialog(driver), "Dibujar el recuadro")
    dialog_gone(driver, SIGN_DIALOG)
    wait_for(driver, lambda d: d.find_elements(
        By.XPATH, "//*[normalize-space(.)='Dibuja en la página el recuadro de la firma.']"))
    box = (0.6, 0.8, 0.93, 0.9)  # below the text, beside the page number
    layer = tool_layer(driver)
    bring_into_view(driver, layer, (box[1] + box[3]) / 2)
    at_fraction(driver, layer, box[0], box[1]).click_and_hold().perform()
    at_fraction(driver, layer, (box[0] + box[2]) / 2, (box[1] + box[3]) / 2).perform()
    at_fraction(driver, layer, box[2], box[3]).release().perform()
    idle(driver)
    wait_toast(driver, re.escape(SIGNED_TOAST))
    wait_bar(driver, f"Firmado por {SIGNER} y 2 más · Todas las firmas son válidas")
    save_in_place(driver, signed_copy.name)
    reports = pki.verify(signed_copy)
    assert [r.get("Signature Validation") for r in reports] == ["Signature is Valid."] * 3, reports
    assert reports[2]["Signature Type"] == "ETSI.CAdES.detached"
    entries = signature_entries(driver, 3)
    assert [e["state"] for e in entries] == [VALID_AFTER_ANNOTATIONS] * 2 + ["Firma válida"]
    assert entries[2]["leadsToPage"] and entries[2]["title"] == "Ver la firma en la página 1"
    assert "Firma invisible" not in entries[2]["lines"]

    # The signature's appearance is drawn on page 1 inside the box, and nothing else moved.
    w, h, changed = changed_pixels(before_visible, signed_copy, tmp_path)
    assert len(changed) > 50, "the visible signature draws nothing"
    slack = 2
    outside = [(x, y) for x, y in changed
               if not (box[0] * w - slack <= x <= box[2] * w + slack and box[1] * h - slack <= y <= box[3] * h + slack)]
    assert outside == [], f"{len(outside)} pixels changed outside the drawn box, e.g. {outside[:5]}"
    assert error_toasts(driver) == []

    # The window as the user is left with it, once the save's toast has gone.
    wait_for(driver, lambda d: not d.find_elements(By.CSS_SELECTOR, "[data-kind]"))
    screenshot(driver, SCREENSHOT)


# Records the questions the page asks the host, which still asks them natively. The handler is
# kept on window: WebKit makes a new object for it once the one given out is collected.
RECORD_QUESTIONS_JS = """
const handler = window.webkit.messageHandlers.zavro;
window.__questionHandler = handler;
window.__questions = [];
const original = handler.postMessage;
Object.defineProperty(handler, 'postMessage', {configurable: true, writable: true, value: function (message) {
  if (message && message.cmd === 'dialog_message') window.__questions.push(message.args);
  return original.call(handler, message);
}});
"""


def snapshots(profile):
    folder = os.path.join(profile["TMPDIR"], "zavro-pdf-work")
    return [n for n in os.listdir(folder) if n.startswith("snap_")]


def test_compressing_a_signed_document_asks_first_and_cancelar_keeps_it(
        app, signed_copy, trusting_profile):
    on_disk = signed_copy.read_bytes()
    driver = open_document(app, signed_copy)
    watch_errors(driver)
    wait_bar(driver, f"Firmado por {SIGNER} · Firma válida")
    work = work_copy(trusting_profile)
    before = open(work, "rb").read()
    driver.execute_script(RECORD_QUESTIONS_JS)

    ribbon_tab(driver, "Proteger")
    click_button(driver, "Comprimir PDF")
    click_button(dialog(driver, "Comprimir PDF"), "Comprimir ahora")
    question = _wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Firmas digitales$"), timeout=60)
    assert question, "no question was asked before breaking the signature"
    [asked] = driver.execute_script("return window.__questions")
    assert asked["title"] == "Firmas digitales"
    assert asked["buttons"] == ["Cancelar", "Continuar de todos modos"]
    assert asked["message"] == (f"Este cambio reescribe todo el documento {signed_copy.name}: "
                                "1 firma deja de ser válida.\n\n¿Quieres hacer el cambio de todos modos?")
    # "Cancelar" is the default button: Enter answers it.
    window = question.splitlines()[0]
    xdotool("windowactivate", "--sync", window)
    xdotool("key", "--clearmodifiers", "Return")
    assert _wait_for(lambda: not xdotool("search", "--onlyvisible", "--name", "^Firmas digitales$"), timeout=30)
    dialog_gone(driver, "Comprimir PDF")
    idle(driver)

    assert open(work, "rb").read() == before
    assert signed_copy.read_bytes() == on_disk
    assert not dirty(driver) and not undo_enabled(driver)
    wait_for(driver, lambda _: not snapshots(trusting_profile))  # the declined step's snapshot is let go
    assert driver.execute_script("return window.__questions.length") == 1
    assert error_toasts(driver) == [] and not driver.find_elements(By.CSS_SELECTOR, "[data-kind]")
    wait_bar(driver, f"Firmado por {SIGNER} · Firma válida")
