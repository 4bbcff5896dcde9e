"""The Debian package: what it holds, what it needs, and the installed program at work.

Installs into the machine itself (dpkg -i, as root) and removes the package
again at the end, so the machine is left as it was.
"""

import gzip
import os
import re
import subprocess

import pytest
from conftest import ROOT, bridge, build_dir
from dialog_helpers import wait_for
from selenium.webdriver.common.by import By

PACKAGE = "zavro-pdf"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(\s*zavro_pdf\s+VERSION\s+([0-9.]+)", text).group(1)


def installed(package):
    done = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True, text=True)
    return done.returncode == 0 and "install ok installed" in done.stdout


def package_file():
    """The package of this build; built again when older than the programs it holds."""
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()
    deb = build_dir() / f"{PACKAGE}_{project_version()}_{arch}.deb"
    programs = [build_dir() / "zavro-pdf", build_dir() / "pdf_engine"]
    if not deb.exists() or any(p.stat().st_mtime > deb.stat().st_mtime for p in programs if p.exists()):
        subprocess.run(["cmake", "--build", str(build_dir()), "--target", "package", "-j2"], check=True,
                       capture_output=True, timeout=1200)
    assert deb.exists(), f"{deb} was not built"
    return deb


@pytest.fixture(scope="module")
def deb():
    return package_file()


def test_package_holds_the_desktop_files_and_nothing_else(deb):
    listing = subprocess.run(["dpkg-deb", "-c", str(deb)], capture_output=True, text=True, check=True).stdout
    files = {line.split()[-1].lstrip(".") for line in listing.splitlines() if not line.startswith("d")}
    expected = {
        "/usr/bin/zavro-pdf",
        "/usr/lib/zavro-pdf/pdf_engine",
        "/usr/lib/zavro-pdf/pdf_engine_ocr.so",
        "/usr/share/applications/zavro-pdf.desktop",
        "/usr/share/metainfo/com.zavro.pdf.metainfo.xml",
        "/usr/share/man/man1/zavro-pdf.1.gz",
        *(f"/usr/share/icons/hicolor/{s}x{s}/apps/zavro-pdf.png" for s in ICON_SIZES),
    }
    assert files == expected


def test_package_names_its_version_and_the_libraries_it_needs(deb):
    fields = {k: subprocess.run(["dpkg-deb", "-f", str(deb), k], capture_output=True, text=True,
                                check=True).stdout.strip() for k in ("Package", "Version", "Depends")}
    assert fields["Package"] == PACKAGE
    assert fields["Version"] == project_version()
    needs = {re.split(r"[\s(]", d.strip())[0] for d in fields["Depends"].split(",")}
    # libtesseract5 comes in through the text recognition module beside the engine.
    for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libglib2.0-0", "libc6", "libstdc++6",
                    "fonts-liberation2", "libtesseract5"):
        assert library in needs, fields["Depends"]
    # The whole description prints (it is read by dpkg -I too).
    info = subprocess.run(["dpkg-deb", "-I", str(deb)], capture_output=True, text=True, check=True).stdout
    assert "Lector y editor de documentos PDF" in info


@pytest.fixture
def installed_package(deb):
    if os.geteuid() != 0:
        pytest.skip("installing the package needs root")
    if installed(PACKAGE):
        pytest.skip("zavro-pdf is already installed on this machine; it is left alone")
    done = subprocess.run(["dpkg", "-i", str(deb)], capture_output=True, text=True, timeout=300)
    try:
        assert done.returncode == 0, done.stdout + done.stderr
        yield
    finally:
        subprocess.run(["dpkg", "-r", PACKAGE], capture_output=True, timeout=300)
        assert not installed(PACKAGE)
        assert not os.path.exists("/usr/bin/zavro-pdf")
        assert not os.path.exists("/usr/lib/zavro-pdf")


def test_installed_program_opens_a_pdf_with_the_installed_engine(installed_package, app, corpus_copy, tmp_path,
                                                                  monkeypatch):
    done = subprocess.run(["/usr/bin/zavro-pdf", "--version"], capture_output=True, text=True, timeout=30)
    assert (done.returncode, done.stdout) == (0, f"ZAVRO PDF {project_version()}\n")
    page = gzip.decompress(open("/usr/share/man/man1/zavro-pdf.1.gz", "rb").read()).decode()
    assert page.startswith(".\\\"") and ".TH ZAVRO-PDF 1" in page and "NOMBRE" in page
    subprocess.run(["appstreamcli", "validate", "--no-net", "/usr/share/metainfo/com.zavro.pdf.metainfo.xml"],
                   check=True, capture_output=True, timeout=60)

    # Started away from the source tree, the only engine to be found is the installed one.
    monkeypatch.chdir(tmp_path)
    source = corpus_copy("text-pdflatex-4pages.pdf")
    driver = app(args=[source], executable="/usr/bin/zavro-pdf")
    wait_for(driver, lambda d: [t.get_attribute("textContent")
                                for t in d.find_elements(By.XPATH, "//header//*[@role='tab']")]
             == ["text-pdflatex-4pages.pdf"])
    wait_for(driver, lambda d: d.execute_script("return document.querySelectorAll('canvas').length > 0"))
    info = bridge(driver, "run_pdf_engine", {"action": "info", "payload": {"path": str(source)}})
    assert info["pages"] == 4
