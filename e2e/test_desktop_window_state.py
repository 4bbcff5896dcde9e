"""The window comes back with the size and maximized state it had."""

import pathlib

import pytest
from conftest import app_window_ids, close_app_window, xdotool
from dialog_helpers import wait_for


def settings_file(profile):
    return pathlib.Path(profile["XDG_CONFIG_HOME"]) / "com.zavro.pdf" / "window.ini"


def window_size():
    windows = app_window_ids()
    assert len(windows) == 1
    geometry = xdotool("getwindowgeometry", windows[0])
    return tuple(map(int, geometry.split("Geometry:")[1].split()[0].split("x")))


def test_size_and_state_come_back_after_a_restart(app, profile):
    settings = settings_file(profile)
    settings.parent.mkdir(parents=True)
    settings.write_text("[window]\nwidth=1000\nheight=700\nmaximized=false\n")
    first = app()
    assert window_size() == (1000, 700)

    # A resize is written once it is over, before the window closes.
    xdotool("windowsize", "--sync", app_window_ids()[0], 1100, 750)
    wait_for(first, lambda d: "width=1100" in settings.read_text())
    assert "height=750" in settings.read_text() and "maximized=false" in settings.read_text()
    assert close_app_window(first) == 0

    second = app()
    assert window_size() == (1100, 750)
    assert close_app_window(second) == 0
    assert not [p for p in settings.parent.iterdir() if p.name != "window.ini"]  # no temporary file left


MAXIMIZED = "maximized"


@pytest.mark.parametrize("text, expected", [
    ("[window]\nwidth=abc\nheight=99999999999\nmaximized=quizá\n", MAXIMIZED),
    ("\x00\x01 no es un archivo de claves", MAXIMIZED),
    # An absurd size is dropped; the sound "not maximized" beside it is kept.
    ("[window]\nwidth=10\nheight=10\nmaximized=false\n", (1280, 840)),
])
def test_broken_values_give_the_defaults(app, profile, text, expected):
    settings = settings_file(profile)
    settings.parent.mkdir(parents=True)
    settings.write_bytes(text.encode())
    driver = app()
    width, height = window_size()
    if expected == MAXIMIZED:
        assert width >= 1500 and height >= 900, (width, height)
    else:
        assert (width, height) == expected
    assert close_app_window(driver) == 0
    # Closing writes a sound file in its place.
    written = settings.read_text()
    assert "width=10\n" not in written and "abc" not in written
    assert ("maximized=true" in written) == (expected == MAXIMIZED)
