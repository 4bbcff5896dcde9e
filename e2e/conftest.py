"""End-to-end fixtures: the real zavro-pdf driven through WebKitWebDriver.

Run under an X server (e2e/run.sh provides Xvfb and a window manager).
Reusable pieces for every e2e test file:

    app(args=[...], env={...}, executable=None) -> driver   start the app
    bridge(driver, cmd, args=None)                          call a host command
    screenshot(driver, path)                                save a PNG after two frames
    workdir / corpus_copy(name)                             private copies of corpus files

`bridge` raises BridgeError whose str() is exactly the Spanish message and
whose code is the failure's code ("not_found", "invalid_request", …).
"""

import os
import pathlib
import shutil
import socket
import stat
import subprocess
import time

import pytest
from selenium.webdriver.remote.webdriver import WebDriver as RemoteWebDriver
from selenium.webdriver.webkitgtk.options import Options
from selenium.webdriver.webkitgtk.service import Service

ROOT = pathlib.Path(__file__).resolve().parent.parent


def _look_up_corpus():
    """(folder, reason): the real-world corpus is the folder named by $ZAVRO_CORPUS when that is
    set, else ../shared/corpus beside the checkout; reason is None when the folder is there, else
    why the corpus tests cannot run (they are then skipped with it, never passed)."""
    chosen = os.environ.get("ZAVRO_CORPUS")
    if chosen:
        folder = pathlib.Path(chosen)
        missing = f"no real-world corpus: ZAVRO_CORPUS names {folder}, which is not a folder"
    else:
        folder = ROOT.parent / "shared" / "corpus"
        missing = f"no real-world corpus: set ZAVRO_CORPUS to its folder, or place it at {folder}"
    return folder, None if folder.is_dir() else missing


CORPUS, CORPUS_MISSING = _look_up_corpus()
needs_corpus = pytest.mark.skipif(CORPUS_MISSING is not None, reason=CORPUS_MISSING or "")


def corpus_file(name) -> pathlib.Path:
    """The path of a corpus file; skips the calling test, with the reason, when there is no corpus."""
    if CORPUS_MISSING:
        pytest.skip(CORPUS_MISSING)
    return CORPUS / name


def pytest_collection_modifyitems(items):
    # Tests that take corpus copies are skipped before their app starts when there is no corpus.
    for item in items:
        if "corpus_copy" in getattr(item, "fixturenames", ()):
            item.add_marker(needs_corpus)


def build_dir():
    return pathlib.Path(os.environ.get("ZAVRO_BUILD_DIR", ROOT / "build"))


def app_executable():
    return build_dir() / "zavro-pdf"


class BridgeError(Exception):
    """A host command failed; str(error) is the command's own message, code its failure code."""

    def __init__(self, message, code=None):
        super().__init__(message)
        self.code = code


_CALL_SCRIPT = """
const [cmd, args, done] = arguments;
try {
  window.webkit.messageHandlers.zavro.postMessage({cmd, args}).then(
    (value) => done({ok: true, value}),
    (error) => done({ok: false, error: String(error && error.message !== undefined ? error.message : error),
                     code: error && error.code !== undefined ? error.code : null}));
} catch (error) {
  done({ok: false, error: 'postMessage: ' + String(error)});
}
"""


def bridge(driver, cmd, args=None):
    """Calls one host command through the page's bridge handler."""
    reply = driver.execute_async_script(_CALL_SCRIPT, cmd, {} if args is None else args)
    if not reply["ok"]:
        raise BridgeError(reply["error"], reply.get("code"))
    return reply["value"]


# True once the canvas of page arguments[0] holds a drawing: some opaque pixel
# darker than paper (a canvas sized but not yet drawn is transparent black).
PAGE_PAINTED_JS = """
const canvas = document.querySelector('[data-page="' + arguments[0] + '"] canvas');
if (!canvas || canvas.width === 0 || canvas.height === 0) return false;
const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
for (let i = 0; i < data.length; i += 4 * 13) {
  if (data[i + 3] > 0 && (data[i] < 160 || data[i + 1] < 160 || data[i + 2] < 160)) return true;
}
return false;
"""


def wait_frames(driver, frames=2):
    driver.execute_async_script(
        """
        const [n, done] = arguments;
        let left = n;
        const tick = () => (--left <= 0 ? done(true) : requestAnimationFrame(tick));
        requestAnimationFrame(tick);
        """,
        frames,
    )


def screenshot(driver, path):
    """Saves what the window shows, once two animation frames have passed."""
    wait_frames(driver, 2)
    driver.save_screenshot(str(path))
    return pathlib.Path(path)


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _wait_for(predicate, timeout=10.0, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class _AppOptions(Options):
    """WebKitGTK options without selenium's browserName "MiniBrowser"."""

    def to_capabilities(self):
        caps = super().to_capabilities()
        for legacy in ("browserName", "platform", "version"):
            caps.pop(legacy, None)
        return caps


class AppDriver(RemoteWebDriver):
    """A WebDriver session on the app, owning its WebKitWebDriver service."""

    def __init__(self, service, options):
        self.service = service
        service.start()
        super().__init__(command_executor=service.service_url, options=options)
        self._is_remote = False

    def quit(self):
        try:
            super().quit()
        except Exception:
            pass
        finally:
            self.service.stop()


class AppProcess:
    """What the fixture knows about one started app beyond its driver."""

    def __init__(self, folder):
        self.folder = folder
        self.status_file = folder / "exit-status"
        self.stderr_file = folder / "stderr.txt"

    def wait_exit(self, timeout=10.0):
        """The app's exit status once it has ended (None if it did not)."""
        ok = _wait_for(lambda: self.status_file.exists() and self.status_file.read_text().strip(), timeout)
        return int(self.status_file.read_text()) if ok else None

    def stderr(self):
        return self.stderr_file.read_text() if self.stderr_file.exists() else ""


def _launcher(folder, executable, record):
    """A small script WebKitWebDriver starts: runs the app, records its status."""
    script = folder / "launch.sh"
    script.write_text(
        "#!/bin/sh\n"
        f'"{executable}" "$@" 2>"{record.stderr_file}"\n'
        f'echo $? >"{record.status_file}"\n'
    )
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    return script


def xdotool(*args):
    """Runs xdotool on the test display; answers its trimmed output."""
    done = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, timeout=20)
    return done.stdout.strip()


def app_window_ids(title="ZAVRO PDF"):
    """X window ids of visible top-level windows titled exactly `title`."""
    out = xdotool("search", "--onlyvisible", "--name", f"^{title}$")
    return [line for line in out.splitlines() if line]


def close_app_window(driver, title="ZAVRO PDF"):
    """Closes the window as a user does (the window manager's Alt+F4)."""
    window = _wait_for(lambda: app_window_ids(title))
    assert window, "no visible app window"
    xdotool("windowactivate", "--sync", window[0])
    xdotool("key", "--clearmodifiers", "alt+F4")
    return driver.process.wait_exit()


@pytest.fixture
def workdir(tmp_path):
    folder = tmp_path / "work"
    folder.mkdir()
    return folder


@pytest.fixture
def corpus_copy(workdir):
    """corpus_copy("text-tamreview.pdf", as_name=None) -> path of a private copy."""

    def copy(name, as_name=None):
        target = workdir / (as_name or name)
        shutil.copyfile(corpus_file(name), target)
        target.chmod(0o644)
        return target

    return copy


@pytest.fixture
def profile(tmp_path):
    """An isolated user profile and temporary folder for the app."""
    return make_profile(tmp_path / "profile")


def make_profile(base):
    """Profile and temporary folders for one isolated run, as environment."""
    env = {
        "XDG_DATA_HOME": str(base / "data"),
        "XDG_CACHE_HOME": str(base / "cache"),
        "XDG_CONFIG_HOME": str(base / "config"),
        "TMPDIR": str(base / "tmp"),
    }
    for value in env.values():
        pathlib.Path(value).mkdir(parents=True, exist_ok=True)
    return env


def launch_app(folder, profile_env, args=(), env=None, executable=None, show=True):
    """Starts the app through WebKitWebDriver; answers a ready driver."""
    folder.mkdir(parents=True)
    record = AppProcess(folder)
    options = _AppOptions()
    options.binary_location = str(_launcher(folder, executable or app_executable(), record))
    for arg in args:
        options.add_argument(str(arg))
    full_env = dict(os.environ)
    full_env.update(profile_env)
    full_env.update(env or {})
    service = Service(executable_path="WebKitWebDriver", port=_free_port(), env=full_env)
    driver = AppDriver(service, options)
    driver.process = record
    driver.set_script_timeout(120)
    _wait_for(lambda: driver.execute_script(
        "return document.readyState === 'complete' && !!(window.webkit && window.webkit.messageHandlers"
        " && window.webkit.messageHandlers.zavro)"))
    if show:
        bridge(driver, "show_main_window")  # harmless when the page has already asked
    return driver


@pytest.fixture
def app(tmp_path, profile):
    """Factory: app(args=[...], env={...}, executable=None, show=True) -> a ready driver.

    The driver carries `driver.process` (AppProcess) for exit status and
    standard error. Every app started is closed when the test ends.
    """
    started = []

    def start(args=(), env=None, executable=None, show=True):
        driver = launch_app(tmp_path / f"app-{len(started)}", profile, args, env, executable, show)
        started.append(driver)
        return driver

    yield start
    for driver in started:
        driver.quit()


@pytest.fixture(name="bridge")
def bridge_fixture():
    return bridge


@pytest.fixture(name="screenshot")
def screenshot_fixture():
    return screenshot
