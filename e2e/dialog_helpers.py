"""Driving the interface's dialogs in the real window: finding buttons by
their Spanish text, waiting for the busy overlay and toasts, saving with
Ctrl+S, and reading PDFs back with poppler."""

import re
import subprocess
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

TIMEOUT = 60


def _literal(text):
    """An XPath string literal for any text."""
    if "'" not in text:
        return f"'{text}'"
    parts = text.split("'")
    return "concat(" + ", \"'\", ".join(f"'{p}'" for p in parts) + ")"


def wait_for(driver, find, timeout=TIMEOUT):
    """Waits until `find(driver)` gives something truthy and returns it.

    An element removed while the driver was reaching it (a reload redraws
    much of the window) counts as "not yet", and the search runs again.
    """
    return WebDriverWait(driver, timeout, poll_frequency=0.1,
                         ignored_exceptions=(StaleElementReferenceException,)).until(lambda d: find(d) or None)


def buttons(scope, text):
    return scope.find_elements(By.XPATH, f".//button[normalize-space(.)={_literal(text)}]")


def driver_of(scope):
    """The driver behind a driver or an element."""
    return scope if hasattr(scope, "execute_script") else scope.parent


def button(scope, text, timeout=TIMEOUT):
    """The visible button whose text is exactly `text`, searched inside `scope`."""
    def find(_):
        shown = [b for b in buttons(scope, text) if b.is_displayed()]
        return shown[0] if shown else None
    return wait_for(driver_of(scope), find, timeout)


def click_button(scope, text):
    element = button(scope, text)
    wait_for(driver_of(scope), lambda _: element.is_enabled())
    element.click()
    return element


def dialog(driver, label, timeout=TIMEOUT):
    """The open dialog named `label`."""
    xpath = f"//*[@role='dialog' and @aria-label={_literal(label)}]"
    return wait_for(driver, lambda d: next(iter(d.find_elements(By.XPATH, xpath)), None), timeout)


def dialog_gone(driver, label, timeout=TIMEOUT):
    xpath = f"//*[@role='dialog' and @aria-label={_literal(label)}]"
    wait_for(driver, lambda d: not d.find_elements(By.XPATH, xpath), timeout)


def idle(driver, timeout=TIMEOUT):
    """Waits until no busy overlay covers the window."""
    wait_for(driver, lambda d: d.execute_script("return !document.querySelector('[role=alertdialog]')"), timeout)


_WATCH_TOASTS = """
if (!window.__toastLog) {
  window.__toastLog = [];
  const seen = new WeakMap();
  const record = () => {
    for (const el of document.querySelectorAll('[role=status], [role=alert]')) {
      const text = el.textContent;
      if (text && seen.get(el) !== text) {
        seen.set(el, text);
        window.__toastLog.push(text);
      }
    }
  };
  new MutationObserver(record).observe(document.body, {subtree: true, childList: true, characterData: true});
}
"""


def watch_toasts(driver):
    """Keeps every toast text shown from now on, so a short-lived one is not missed."""
    driver.execute_script(_WATCH_TOASTS)


def wait_toast(driver, pattern, timeout=TIMEOUT):
    """Waits for a toast whose text matches `pattern`, shown since watching began; returns its text."""
    def find(d):
        log = d.execute_script("return window.__toastLog || []")
        return next((text for text in log if re.search(pattern, text)), None)

    try:
        return wait_for(driver, find, timeout)
    except Exception as error:
        shown = driver.execute_script("return window.__toastLog || []")
        raise AssertionError(f"no toast matching {pattern!r}; shown: {shown}") from error


def open_document(app, path):
    """Starts the app with one PDF on the command line and waits for its pages."""
    driver = app(args=[str(path)])
    wait_for(driver, lambda d: d.find_elements(By.XPATH, "//button[@role='tab']"))
    wait_for(driver, lambda d: d.execute_script("return document.querySelectorAll('canvas').length > 0"))
    # The first page shows before PDF.js has read the file; the document's commands wait for it.
    wait_for(driver, lambda d: d.execute_script(
        "return document.querySelector('[data-testid=document-view]')?.dataset.read === 'true'"))
    idle(driver)
    watch_toasts(driver)
    return driver


def ribbon_tab(driver, label):
    tab = wait_for(driver, lambda d: next(iter(d.find_elements(
        By.XPATH, f"//button[@role='tab' and normalize-space(.)={_literal(label)}]")), None))
    tab.click()


def press_ctrl(driver, key):
    ActionChains(driver).key_down(Keys.CONTROL).send_keys(key).key_up(Keys.CONTROL).perform()


def save_in_place(driver, name):
    """Ctrl+S over the document's own file; waits for the confirmation."""
    press_ctrl(driver, "s")
    wait_toast(driver, re.escape(f"Cambios guardados en {name}"))
    idle(driver)


def page_count(path, password=None):
    extra = ["-upw", password] if password else []
    info = subprocess.run(["pdfinfo", *extra, str(path)], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))


def page_rotations(path):
    info = subprocess.run(["pdfinfo", "-f", "1", "-l", str(page_count(path)), str(path)],
                          capture_output=True, text=True, check=True).stdout
    return [int(r) for r in re.findall(r"^Page\s+\d+ rot:\s+(\d+)", info, re.M)]


def page_texts(path, password=None):
    """Each page's text with white space collapsed."""
    extra = ["-upw", password] if password else []
    texts = []
    for n in range(1, page_count(path, password) + 1):
        out = subprocess.run(["pdftotext", *extra, "-f", str(n), "-l", str(n), str(path), "-"],
                             capture_output=True, text=True, check=True).stdout
        texts.append(" ".join(out.split()))
    return texts


def wait_file_changed(path, before, timeout=TIMEOUT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if path.read_bytes() != before:
            return
        time.sleep(0.1)
    raise AssertionError(f"{path} did not change")
