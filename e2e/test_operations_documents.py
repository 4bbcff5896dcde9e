"""End-to-end tests of the whole-document operations on the real window.

The app runs under WebKitWebDriver with real files from the corpus; only the
native file pickers are answered from the page (each `dialog_open` /
`dialog_save` call takes the next prepared answer), every other command goes
to the real host and engine. Results are checked with independent tools
(qpdf, pdftotext, ImageMagick, LibreOffice).
"""
import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pytest
from selenium import webdriver
from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select
from selenium.webdriver.webkitgtk.options import Options

from conftest import corpus_file, needs_corpus

ROOT = Path(__file__).resolve().parent.parent
APP = Path(os.environ.get("ZAVRO_PDF_BIN", ROOT / "build" / "zavro-pdf"))

pytestmark = [
    needs_corpus,  # every test here works on corpus files
    pytest.mark.skipif(not APP.exists(), reason=f"{APP} is not built"),
    pytest.mark.skipif(not os.environ.get("DISPLAY"), reason="needs a display (run under xvfb-run)"),
]


class _AppOptions(Options):
    # Selenium names the browser "MiniBrowser", which the driver refuses for
    # another binary: leave the name out.
    def to_capabilities(self):
        caps = super().to_capabilities()
        caps.pop("browserName", None)
        return caps


# Answers the page's file pickers from a queue and counts the calls; every
# other command reaches the real host.
_PICKER_SHIM = r"""
if (!window.__pickerShim) {
  const handlers = window.webkit.messageHandlers;
  const real = handlers.zavro;
  // WebKit re-creates a handler wrapper that nothing references, losing the
  // property defined on it: the page keeps both alive for its whole life.
  window.__pickerKeepAlive = [handlers, real];
  window.__pickerAnswers = [];
  window.__pickerCalls = [];
  window.confirm = () => true;
  const zavro = {
    postMessage(message) {
      if (message.cmd === 'dialog_open' || message.cmd === 'dialog_save') {
        window.__pickerCalls.push(message);
        return Promise.resolve(window.__pickerAnswers.length ? window.__pickerAnswers.shift() : null);
      }
      return real.postMessage(message);
    },
  };
  Object.defineProperty(handlers, 'zavro', { value: zavro, configurable: true });
  window.__pickerShim = zavro;
}
if (window.webkit.messageHandlers.zavro !== window.__pickerShim) throw new Error('picker shim lost');
"""


class App:
    def __init__(self, driver, workdir: Path):
        self.driver = driver
        self.workdir = workdir

    # -- page helpers ---------------------------------------------------
    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait(self, predicate, timeout=30.0, what="condition"):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            value = predicate()
            if value:
                return value
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting for {what}")

    def answer_pickers(self, *answers):
        self.js(_PICKER_SHIM)
        self.js("window.__pickerAnswers.push(...arguments[0])", list(answers))

    def picker_calls(self):
        return self.js("return window.__pickerCalls || []")

    def click(self, text):
        """Clicks the button whose text or tooltip is `text`; the last one in
        page order when several match (dialogs come after the ribbon)."""
        clicked = self.wait(
            lambda: self.js(
                "const all = [...document.querySelectorAll('button')].filter((b) =>"
                "  !b.disabled && (b.textContent.trim() === arguments[0] || b.title === arguments[0]));"
                "if (!all.length) return false; all[all.length - 1].click(); return true;",
                text,
            ),
            what=f'button "{text}"',
        )
        assert clicked

    def fill(self, selector, text):
        """Types into the field, looked up afresh (React may replace it)."""
        def typed():
            try:
                field = self.driver.find_element(By.CSS_SELECTOR, selector)
                field.clear()
                field.send_keys(text)
                return True
            except (StaleElementReferenceException, NoSuchElementException):
                return False
        self.wait(typed, what=f"field {selector}")

    def ribbon(self, tab_label):
        self.click(tab_label)

    def busy(self):
        return self.js("return !!document.querySelector('[aria-busy=true]')")

    def toast(self):
        toast = self.js(
            "const t = document.querySelector('[data-kind]');"
            "return t ? [t.textContent, t.dataset.kind] : null;"
        )
        return tuple(toast) if toast else None

    def wait_toast(self, pattern, timeout=60.0):
        def matching():
            t = self.toast()
            return t if t and re.search(pattern, t[0]) else None
        try:
            return self.wait(matching, timeout, what=f"toast /{pattern}/")
        except AssertionError as error:
            state = self.js("return [window.__pickerCalls.length, document.body.innerText.slice(0, 300)]")
            raise AssertionError(f"{error}; last toast {self.toast()}; pickers and page: {state}") from None

    def wait_idle(self, timeout=60.0):
        self.wait(lambda: not self.busy(), timeout, what="the busy overlay to go")

    def tab_names(self):
        return self.js("return [...document.querySelectorAll('header [role=tab]')].map((t) => t.textContent)")

    def status(self):
        return self.js("return document.querySelector('[data-testid=status-text]').textContent")

    def open_files(self, *paths):
        self.answer_pickers([str(p) for p in paths])
        before = len(self.tab_names())
        self.click("Abrir PDF (Ctrl+O)")
        try:
            self.wait(lambda: not self.busy() and len(self.tab_names()) > before, 60.0, what="the document to open")
        except AssertionError as error:
            state = self.js("return [window.__pickerCalls, window.__pickerAnswers, document.body.innerText.slice(0, 300)]")
            raise AssertionError(f"{error}; toast {self.toast()}; pickers and page: {state}") from None

    def wait_pages_loaded(self):
        self.wait(
            lambda: self.js("return document.querySelector('[data-testid=page-indicator]')?.textContent.includes('/ ') "
                            "&& !document.body.innerText.includes('Cargando páginas del PDF…')"),
            what="the pages to load",
        )

    def copy_from_corpus(self, name) -> Path:
        target = self.workdir / name
        shutil.copyfile(corpus_file(name), target)
        target.chmod(0o644)
        return target


@pytest.fixture
def app(tmp_path):
    env_backup = {k: os.environ.get(k) for k in ("XDG_DATA_HOME", "XDG_CACHE_HOME")}
    os.environ["XDG_DATA_HOME"] = str(tmp_path / "data")
    os.environ["XDG_CACHE_HOME"] = str(tmp_path / "cache")
    options = _AppOptions()
    options.binary_location = str(APP)
    driver = webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=options)
    try:
        a = App(driver, tmp_path)
        a.wait(lambda: a.js("return !!document.querySelector('header')"), what="the window")
        a.js(_PICKER_SHIM)
        yield a
    finally:
        driver.quit()
        for key, value in env_backup.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value


def page_count(path: Path, password: str | None = None) -> int:
    args = ["qpdf", "--show-npages", str(path)]
    if password:
        args.insert(1, f"--password={password}")
    return int(subprocess.run(args, check=True, capture_output=True, text=True).stdout.strip())


def requires_password(path: Path) -> bool:
    # qpdf --requires-password exits 0 when a password is needed, 2 when not.
    return subprocess.run(["qpdf", "--requires-password", str(path)], capture_output=True).returncode == 0


def format_size(n: int) -> str:
    if n <= 0:
        return "0 B"
    for unit, scale, decimals in (("GB", 1 << 30, 2), ("MB", 1 << 20, 2), ("KB", 1 << 10, 1)):
        if n >= scale:
            return f"{n / scale:.{decimals}f} {unit}"
    return f"{n} B"


# ---------------------------------------------------------------------------


def test_merge_three_files_and_save(app):
    files = [app.copy_from_corpus(n) for n in ("box-cropbox-5pages.pdf", "size-mixed-3pages.pdf", "annot-links.pdf")]
    expected = sum(page_count(f) for f in files)

    app.answer_pickers([str(f) for f in files])
    app.click("Unir PDFs")
    text, kind = app.wait_toast(r"^Se unieron")
    assert (text, kind) == (f"Se unieron 3 PDFs ({expected} páginas).", "ok")
    assert app.tab_names() == ["Documento_Unido.pdf"]
    assert app.status().startswith("Documento nuevo sin guardar · ")

    # The first save of a made document asks for a file, proposing its name.
    saved = app.workdir / "unido.pdf"
    app.answer_pickers(str(saved))
    app.click("Guardar (Ctrl+S)")
    app.wait_toast(r"^Guardado en unido\.pdf$")
    assert app.picker_calls()[-1]["args"]["defaultPath"] == "Documento_Unido.pdf"
    assert page_count(saved) == expected
    assert app.tab_names() == ["unido.pdf"]


def test_merge_with_one_file_or_cancelled_changes_nothing(app):
    one = app.copy_from_corpus("annot-links.pdf")
    app.answer_pickers([str(one)])
    app.click("Unir PDFs")
    assert app.wait_toast(r"Selecciona") == ("Selecciona al menos 2 PDFs para unirlos.", "err")

    app.answer_pickers([])
    app.click("Unir PDFs")
    time.sleep(0.5)
    assert app.tab_names() == []
    assert not app.busy()


def test_compress_a_scanned_file_reports_its_real_sizes(app):
    scan = app.copy_from_corpus("scan-cmyk-jpeg.pdf")
    before = scan.stat().st_size
    app.open_files(scan)
    app.wait_pages_loaded()
    app.ribbon("Proteger")
    app.click("Comprimir PDF")
    app.click("Comprimir ahora")
    text, kind = app.wait_toast(r"^PDF comprimido")
    match = re.fullmatch(r"PDF comprimido: (.+) → (.+) \(([\d.]+)% menos\)\.", text)
    assert kind == "ok" and match, text
    assert match.group(1) == format_size(before)
    # The status bar shows the working copy's new size, which is the "after".
    app.wait_idle()
    assert app.status().endswith(" · " + match.group(2))
    assert float(match.group(3)) >= 0
    assert app.js("return !document.querySelector('[title=\"Deshacer (Ctrl+Z)\"]').disabled")


def test_protect_save_reopen_and_unprotect(app):
    doc = app.copy_from_corpus("size-mixed-3pages.pdf")
    app.open_files(doc)
    app.wait_pages_loaded()

    app.ribbon("Proteger")
    app.click("Poner contraseña")
    app.fill("input[type=password]", "clave 1")
    app.click("Proteger PDF")
    app.wait_toast(r"^PDF protegido con contraseña AES-256")
    # The reload after protecting uses the new password: no prompt appears.
    app.wait_pages_loaded()
    assert "Documento protegido" not in app.js("return document.body.innerText")

    app.click("Guardar (Ctrl+S)")
    app.wait_toast(r"^Cambios guardados en size-mixed-3pages\.pdf$")
    assert requires_password(doc)
    assert page_count(doc, "clave 1") == 3

    # Reopening the saved file asks for the new password.
    app.open_files(doc)
    app.wait(lambda: "Documento protegido" in app.js("return document.body.innerText"), what="the password prompt")
    app.fill("input[placeholder='Contraseña']", "clave 1")
    app.click("Abrir")
    app.wait(lambda: "Documento protegido" not in app.js("return document.body.innerText"), what="the prompt to close")
    app.wait_pages_loaded()

    # A wrong password for unprotecting keeps the document protected.
    app.click("Quitar contraseña")
    app.fill("input[type=password]", "otra")
    app.click("Desbloquear PDF")
    app.wait(lambda: (app.toast() or ("", ""))[1] == "err", what="the engine's refusal")
    app.wait_idle()
    app.wait_pages_loaded()
    assert "Documento protegido" not in app.js("return document.body.innerText")

    app.click("Quitar contraseña")
    app.fill("input[type=password]", "clave 1")
    app.click("Desbloquear PDF")
    app.wait_toast(r"^Contraseña removida del PDF\.$")
    app.wait_pages_loaded()
    app.click("Guardar (Ctrl+S)")
    app.wait_toast(r"^Cambios guardados")
    assert not requires_password(doc)


def test_export_current_page_as_png_at_150_dpi(app):
    doc = app.copy_from_corpus("box-cropbox-5pages.pdf")
    out = app.workdir / "imagenes"
    out.mkdir()
    app.open_files(doc)
    app.wait_pages_loaded()
    app.ribbon("Convertir")
    app.click("PDF → Imágenes (PNG / JPG)")
    Select(app.driver.find_element(By.TAG_NAME, "select")).select_by_value("150")
    box = app.driver.find_element(By.XPATH, "//label[contains(., 'Exportar solo la página actual')]//input")
    app.js("arguments[0].click()", box)
    app.answer_pickers(str(out))
    app.click("Elegir carpeta y exportar PNG")
    assert app.wait_toast(r"^Se exportaron") == ("Se exportaron 1 imagen(es) PNG correctamente.", "ok")
    images = sorted(out.iterdir())
    assert len(images) == 1 and images[0].suffix.lower() == ".png"

    # The page box as displayed (crop box, rotation) in points, at 150 dpi.
    info = subprocess.run(["pdfinfo", "-f", "1", "-l", "1", "-box", str(doc)], capture_output=True, text=True, check=True).stdout
    crop = [float(v) for v in re.search(r"Page\s+1 CropBox:\s+([\d.\s-]+)", info).group(1).split()]
    width_pt, height_pt = crop[2] - crop[0], crop[3] - crop[1]
    size = subprocess.run(["identify", "-format", "%w %h", str(images[0])], capture_output=True, text=True, check=True).stdout
    w, h = (int(v) for v in size.split())
    assert abs(w - width_pt * 150 / 72) <= 1 and abs(h - height_pt * 150 / 72) <= 1, (w, h, width_pt, height_pt)


def test_convert_to_word_holds_the_text(app):
    doc = app.copy_from_corpus("lin-word-subset-fonts.pdf")
    target = app.workdir / "convertido.docx"
    app.open_files(doc)
    app.wait_pages_loaded()
    app.ribbon("Convertir")
    app.answer_pickers(str(target))
    app.click("PDF → Word (.docx)")
    text, kind = app.wait_toast(r"^Convertido a Word")
    assert kind == "ok"
    assert app.picker_calls()[-1]["args"]["defaultPath"] == "lin-word-subset-fonts.docx"
    assert text == f"Convertido a Word: convertido.docx (1 pág., {format_size(target.stat().st_size)})."

    subprocess.run(
        ["soffice", "--headless", "--convert-to", "txt:Text", "--outdir", str(app.workdir), str(target)],
        check=True, capture_output=True, timeout=180,
        env={**os.environ, "HOME": str(app.workdir)},
    )
    word_text = (app.workdir / "convertido.txt").read_text(errors="replace")
    pdf_text = subprocess.run(["pdftotext", str(doc), "-"], capture_output=True, text=True, check=True).stdout
    words = [w for w in re.findall(r"\w{5,}", pdf_text)][:20]
    assert words, "the fixture has text"
    found = [w for w in words if w in word_text]
    assert len(found) >= len(words) * 0.8, (words, word_text[:500])


def test_extract_text_and_save_it(app):
    doc = app.copy_from_corpus("lin-word-subset-fonts.pdf")
    target = app.workdir / "texto.txt"
    app.open_files(doc)
    app.wait_pages_loaded()
    app.ribbon("Convertir")
    app.click("Extraer texto (.TXT)")
    area = app.wait(lambda: app.driver.find_elements(By.TAG_NAME, "textarea"), what="the extracted text")[0]
    shown = area.get_attribute("value")
    pdf_text = subprocess.run(["pdftotext", str(doc), "-"], capture_output=True, text=True, check=True).stdout
    first_words = re.findall(r"\w{5,}", pdf_text)[:5]
    assert all(w in shown for w in first_words), (first_words, shown[:300])

    app.answer_pickers(str(target))
    app.click("Guardar .TXT")
    app.wait_toast(r"^Texto guardado en \.TXT\.$")
    assert app.picker_calls()[-1]["args"]["defaultPath"] == "lin-word-subset-fonts.txt"
    assert target.read_text() == shown
