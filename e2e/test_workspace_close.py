"""Closing the window with unsaved changes asks first; without them it closes
at once. Driven without WebDriver: a WebDriver session accepts the page's
beforeunload question by itself, so the app runs plainly here and is
operated with the mouse and keys through xdotool."""

import os
import subprocess
import time

import pytest
from conftest import _wait_for, app_executable, app_window_ids, xdotool

# Client-area positions in the maximized 1600x1000 window (under the window
# manager of run.sh): the ribbon's "Páginas" tab, then its first-but-one
# button, "Rotar actual 90°".
PAGES_TAB = (145, 62)
ROTATE_BUTTON = (543, 62)


def work_folder(profile):
    return os.path.join(profile["TMPDIR"], "zavro-pdf-work")


def files_named(profile, prefix):
    folder = work_folder(profile)
    return [n for n in os.listdir(folder) if n.startswith(prefix)] if os.path.isdir(folder) else []


@pytest.fixture
def plain_app(profile):
    """Starts the app without WebDriver; ends it after the test if still running."""
    started = []

    def start(*args):
        env = dict(os.environ)
        env.update(profile)
        process = subprocess.Popen([str(app_executable()), *map(str, args)], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(process)
        window = _wait_for(app_window_ids, timeout=60)
        assert window, "the window did not appear"
        # The launch file is open once its working copy exists.
        assert _wait_for(lambda: files_named(profile, "doc_"), timeout=60)
        time.sleep(2)  # let the first pages draw before clicking
        return process, window[0]

    yield start
    for process in started:
        if process.poll() is None:
            process.kill()
            process.wait()


def click(window, position):
    xdotool("mousemove", "--window", window, *position, "click", "1")


def close_window(window):
    xdotool("windowactivate", "--sync", window)
    xdotool("key", "--clearmodifiers", "alt+F4")


def test_unsaved_changes_make_the_window_ask_before_closing(plain_app, corpus_copy, profile, tmp_path):
    process, window = plain_app(corpus_copy("text-pdflatex-4pages.pdf"))
    click(window, PAGES_TAB)
    time.sleep(0.5)
    click(window, ROTATE_BUTTON)
    # The rotation is an edit: its snapshot appears in the working-copy folder.
    assert _wait_for(lambda: files_named(profile, "snap_"), timeout=60)
    time.sleep(1)

    close_window(window)
    time.sleep(3)
    subprocess.run(["import", "-window", "root", str(tmp_path / "close-question.png")], check=False)
    assert process.poll() is None, "the window closed without asking"
    assert app_window_ids()


def test_without_changes_the_window_closes_at_once(plain_app, corpus_copy):
    process, window = plain_app(corpus_copy("text-pdflatex-4pages.pdf"))
    close_window(window)
    assert process.wait(timeout=30) == 0
