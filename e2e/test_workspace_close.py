"""Closing the window with unsaved changes asks first; without them it closes
at once. Mostly driven without WebDriver (the app runs plainly and is operated
with the mouse and keys through xdotool), so that the native dialogs are the
ones a user sees."""

import os
import subprocess
import time

import pytest
from conftest import _wait_for, app_executable, app_window_ids, xdotool
from dialog_helpers import open_document

# Client-area positions in the maximized 1600x1000 window (under the window
# manager of run.sh): the ribbon's "Páginas" tab, then its first-but-one
# button, "Rotar actual 90°".
PAGES_TAB = (211, 62)
ROTATE_BUTTON = (609, 62)
# The close button (x) of the first document tab in the header.
FIRST_TAB_CLOSE = (298, 20)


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


def edited_after(profile, snapshot):
    """True once a working copy is newer than the given snapshot."""
    folder = work_folder(profile)
    taken = os.stat(os.path.join(folder, snapshot)).st_mtime_ns
    return any(os.stat(os.path.join(folder, name)).st_mtime_ns > taken for name in files_named(profile, "doc_"))


def question_ids(main_window):
    """Visible windows titled like the app other than its main one: its questions."""
    return [w for w in app_window_ids() if w != main_window]


def rotate_first_page(window, profile):
    """One edit through the ribbon, waited for until the working copy holds it."""
    click(window, PAGES_TAB)
    time.sleep(0.5)
    click(window, ROTATE_BUTTON)
    # The rotation is an edit: its snapshot appears in the working-copy folder,
    # then the engine rewrites the working copy.
    snapshots = _wait_for(lambda: files_named(profile, "snap_"), timeout=60)
    assert snapshots
    assert _wait_for(lambda: edited_after(profile, snapshots[0]), timeout=60)
    time.sleep(1)


def click(window, position):
    xdotool("mousemove", "--window", window, *position, "click", "1")


def close_window(window):
    xdotool("windowactivate", "--sync", window)
    xdotool("key", "--clearmodifiers", "alt+F4")


def test_unsaved_changes_make_the_window_ask_before_closing(plain_app, corpus_copy, profile, tmp_path):
    process, window = plain_app(corpus_copy("text-pdflatex-4pages.pdf"))
    rotate_first_page(window, profile)

    close_window(window)
    time.sleep(3)
    subprocess.run(["import", "-window", "root", str(tmp_path / "close-question.png")], check=False)
    assert process.poll() is None, "the window closed without asking"
    question = _wait_for(lambda: question_ids(window), timeout=30)
    assert question, "no question was asked"

    # Escape answers "Cancelar": the window stays.
    xdotool("windowactivate", "--sync", question[0])
    xdotool("key", "--clearmodifiers", "Escape")
    assert _wait_for(lambda: not question_ids(window), timeout=30)
    time.sleep(1)
    assert process.poll() is None

    # Asked again, "Cerrar sin guardar" (Alt+S) closes it.
    close_window(window)
    question = _wait_for(lambda: question_ids(window), timeout=30)
    assert question
    xdotool("windowactivate", "--sync", question[0])
    xdotool("key", "--clearmodifiers", "alt+s")
    assert process.wait(timeout=30) == 0


def test_closing_a_changed_tab_asks_in_a_native_dialog(plain_app, corpus_copy, profile):
    process, window = plain_app(corpus_copy("text-pdflatex-4pages.pdf"))
    rotate_first_page(window, profile)

    def ask_and_answer(key):
        click(window, FIRST_TAB_CLOSE)
        question = _wait_for(lambda: question_ids(window), timeout=30)
        assert question, "closing the changed tab asked nothing"
        assert xdotool("getwindowname", question[0]).strip() == "ZAVRO PDF"
        xdotool("windowactivate", "--sync", question[0])
        xdotool("key", "--clearmodifiers", key)
        assert _wait_for(lambda: not question_ids(window), timeout=30)

    # "Cancelar" keeps the tab and its working copy.
    ask_and_answer("Escape")
    time.sleep(1)
    assert files_named(profile, "doc_")
    # "Aceptar" (Enter) closes it: its working copy and snapshot are deleted.
    ask_and_answer("Return")
    assert _wait_for(lambda: not files_named(profile, "doc_") and not files_named(profile, "snap_"), timeout=30)
    assert process.poll() is None


def test_a_page_too_busy_to_answer_still_gets_a_question(app, corpus_copy):
    # Under WebDriver the page can be made busy; the closing itself is the same.
    driver = open_document(app, corpus_copy("text-pdflatex-4pages.pdf"))
    main = _wait_for(app_window_ids, timeout=30)
    assert len(main) == 1
    window = main[0]
    # From now on the page's script thread stays busy for 20 s.
    driver.execute_script("setTimeout(() => { const end = Date.now() + 20000; while (Date.now() < end) {} }, 100)")
    time.sleep(1)
    close_window(window)
    time.sleep(3)
    assert driver.process.wait_exit(timeout=0.5) is None, "the window closed while the page could not answer"

    # Without an answer, the host asks by itself; "Cancelar" keeps the window.
    question = _wait_for(lambda: question_ids(window), timeout=30)
    assert question, "no question was asked"
    xdotool("windowactivate", "--sync", question[0])
    xdotool("key", "--clearmodifiers", "Escape")
    assert _wait_for(lambda: app_window_ids() == main, timeout=30)
    # The page's late answer, once it is free again, changes nothing.
    time.sleep(20)
    assert driver.process.wait_exit(timeout=0.5) is None
    assert app_window_ids() == main


def test_without_changes_the_window_closes_at_once(plain_app, corpus_copy):
    process, window = plain_app(corpus_copy("text-pdflatex-4pages.pdf"))
    close_window(window)
    assert process.wait(timeout=30) == 0
