"""The app as a desktop program: command-line options and one window per session."""

import os
import re
import signal
import subprocess

import pytest
from conftest import ROOT, app_executable, app_window_ids, bridge, make_profile, xdotool
from dialog_helpers import wait_for
from selenium.webdriver.common.by import By


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(\s*zavro_pdf\s+VERSION\s+([0-9.]+)", text).group(1)


def run_app(args, env=None, cwd=None, timeout=30):
    return subprocess.run([str(app_executable()), *map(str, args)], env=env, cwd=cwd, capture_output=True,
                          text=True, timeout=timeout)


@pytest.mark.parametrize("args", [["--version"], ["documento.pdf", "--version", "--help"]])
def test_version_is_printed_without_a_display(args):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    done = run_app(args, env=env)
    assert (done.returncode, done.stdout, done.stderr) == (0, f"ZAVRO PDF {project_version()}\n", "")


@pytest.mark.parametrize("args", [["--help"], ["-h", "--version"]])
def test_help_is_a_short_spanish_usage(args):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    done = run_app(args, env=env)
    assert done.returncode == 0 and done.stderr == ""
    assert done.stdout.startswith("Uso: zavro-pdf ")
    assert "--version" in done.stdout and "--help" in done.stdout
    assert len(done.stdout.splitlines()) < 20


@pytest.fixture
def session_bus():
    """A private D-Bus session bus, as a desktop session has one; its address."""
    done = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                          capture_output=True, text=True, timeout=20, check=True)
    address, pid = done.stdout.split()[:2]
    yield address
    os.kill(int(pid), signal.SIGTERM)


def tab_names(driver):
    return [t.get_attribute("textContent") for t in driver.find_elements(By.XPATH, "//header//*[@role='tab']")]


def later_launch(args, bus, base, cwd=None):
    """Starts zavro-pdf again as a user would, with its own profile; answers the finished process."""
    env = dict(os.environ)
    env.update(make_profile(base))
    env["DBUS_SESSION_BUS_ADDRESS"] = bus
    env.pop("WEBKIT_INSPECTOR_SERVER", None)
    return run_app(args, env=env, cwd=cwd)


def test_a_later_launch_opens_its_pdf_files_as_tabs_of_the_running_window(app, corpus_copy, workdir,
                                                                              session_bus, tmp_path):
    first = corpus_copy("text-pdflatex-4pages.pdf", "primero.pdf")
    driver = app(args=[first], env={"DBUS_SESSION_BUS_ADDRESS": session_bus, "ZAVRO_SINGLE_INSTANCE": "1"})
    wait_for(driver, lambda d: tab_names(d) == ["primero.pdf"])

    # Real PDF files with awkward names open; what is not a PDF file does not.
    spaced = corpus_copy("annot-highlight.pdf", "informe de junio.pdf")
    accented = corpus_copy("annot-highlight.pdf", "Año Ñandú.PDF")
    newline = corpus_copy("annot-highlight.pdf", "dos\nlíneas.pdf")
    (workdir / "carpeta.pdf").mkdir()
    (workdir / "notas.txt").write_text("texto")
    second_base = tmp_path / "second"
    done = later_launch([spaced, workdir / "falta.pdf", workdir / "carpeta.pdf", workdir / "notas.txt",
                         accented, newline], session_bus, second_base)
    assert done.returncode == 0, done.stderr

    expected = ["primero.pdf", "informe de junio.pdf", "Año Ñandú.PDF", "dos\nlíneas.pdf"]
    wait_for(driver, lambda d: sorted(tab_names(d)) == sorted(expected))
    assert len(app_window_ids()) == 1
    # The later launch made no working copies of its own: the first instance did.
    assert not (second_base / "tmp" / "zavro-pdf-work").exists()

    # A launch with nothing to open brings the window back to the front and
    # opens nothing; a relative path is taken from the launch's own folder.
    xdotool("windowminimize", "--sync", app_window_ids()[0])
    assert app_window_ids() == []
    done = later_launch([workdir / "falta.pdf", workdir], session_bus, tmp_path / "third")
    assert done.returncode == 0, done.stderr
    wait_for(driver, lambda d: len(app_window_ids()) == 1)
    assert sorted(tab_names(driver)) == sorted(expected)

    relative = corpus_copy("annot-highlight.pdf", "relativo.pdf")
    done = later_launch([relative.name], session_bus, tmp_path / "fourth", cwd=workdir)
    assert done.returncode == 0, done.stderr
    wait_for(driver, lambda d: "relativo.pdf" in tab_names(d))
    assert len(app_window_ids()) == 1
    assert [o["path"] for o in bridge(driver, "get_launch_openings")] == [str(first)]
