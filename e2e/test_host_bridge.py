"""The command bridge through the real web view: messages, files, engine runs."""

import base64
import json
import os
import shutil
import stat
import threading

import pytest
from conftest import BridgeError, app_executable, bridge


def test_bridge_errors_arrive_with_their_exact_text(app, workdir):
    driver = app()
    work = workdir / "trabajo.pdf"
    work.write_bytes(b"%PDF-1.4 intacto")
    cases = [
        ("no_such_command", {}, "Comando no encontrado: no_such_command", "invalid_request"),
        ("get_file_size", {"path": 5},
         "El argumento path del comando get_file_size debe ser texto.", "invalid_request"),
        ("get_file_size", {"path": str(work), "paht": str(work)},
         "El comando get_file_size no admite el argumento paht.", "invalid_request"),
        ("restore_snapshot", {"workPath": str(work)},
         "Falta el argumento snapshotPath del comando restore_snapshot.", "invalid_request"),
        ("cleanup_temp_files", {"paths": str(work)},
         "El argumento paths del comando cleanup_temp_files debe ser una lista de textos.", "invalid_request"),
        ("save_working_copy", {"workPath": str(workdir / "borrado.pdf"), "destPath": str(workdir / "x.pdf")},
         "No existe el archivo de trabajo para guardar.", "not_found"),
        ("read_pdf_base64", {"path": str(workdir / "falta.pdf")},
         "No se pudo leer el PDF: No such file or directory (os error 2)", "not_found"),
        ("read_pdf_base64", {"path": str(workdir)},
         "No se pudo leer el PDF: Is a directory (os error 21)", "io_error"),
        ("create_working_copy", {"sourcePath": str(workdir)}, f"El archivo no existe: {workdir}", "not_found"),
        ("dialog_message", {}, "Falta el argumento message del comando dialog_message.", "invalid_request"),
        ("dialog_open", {"filters": [{"name": "PDF"}]},
         "El argumento filters del comando dialog_open debe ser una lista de filtros.", "invalid_request"),
    ]
    for cmd, args, message, code in cases:
        with pytest.raises(BridgeError) as failure:
            bridge(driver, cmd, args)
        assert (str(failure.value), failure.value.code) == (message, code)
    assert work.read_bytes() == b"%PDF-1.4 intacto"
    assert not (workdir / "x.pdf").exists()

    # A message that is not {cmd, args} is refused, and the bridge keeps working.
    # The page gets a plain Error: its message is the host's text, its code a property.
    refused = driver.execute_async_script(
        "const done = arguments[0];"
        "window.webkit.messageHandlers.zavro.postMessage('hola').then(() => done('ok'),"
        " (e) => done([e instanceof Error, e.name, e.message, e.code]));")
    assert refused == [True, "Error", "Mensaje inválido: se esperaba {cmd, args}.", "invalid_request"]
    assert bridge(driver, "get_file_size", {"path": str(work)}) == 16


def test_working_copy_cycle(app, corpus_copy, workdir, profile):
    source = corpus_copy("annot-highlight.pdf", "Informe.PDF")
    driver = app()
    keys = driver.execute_async_script(
        "const [path, done] = arguments;"
        "window.webkit.messageHandlers.zavro.postMessage({cmd: 'create_working_copy', args: {sourcePath: path}})"
        ".then((info) => done([Object.keys(info), info]));", str(source))
    assert keys[0] == ["work_path", "original_path", "name", "size_bytes"]
    info = keys[1]
    work = info["work_path"]
    assert info["original_path"] == str(source) and info["name"] == "Informe.PDF"
    assert info["size_bytes"] == source.stat().st_size
    assert os.path.dirname(work) == os.path.join(profile["TMPDIR"], "zavro-pdf-work")

    encoded = bridge(driver, "read_pdf_base64", {"path": work})
    assert base64.b64decode(encoded, validate=True) == source.read_bytes()

    snapshot = bridge(driver, "snapshot_working_copy", {"workPath": work})
    assert bridge(driver, "write_text_file", {"path": work, "content": "cambiado ñ"}) is None
    assert bridge(driver, "get_file_size", {"path": work}) == len("cambiado ñ".encode())
    assert bridge(driver, "restore_snapshot", {"snapshotPath": snapshot, "workPath": work}) == source.stat().st_size

    dest = workdir / "salida" / "nueva" / "final.pdf"
    assert bridge(driver, "save_working_copy", {"workPath": work, "destPath": str(dest)}) == source.stat().st_size
    assert dest.read_bytes() == source.read_bytes()

    outside = workdir / "fuera.pdf"
    outside.write_bytes(b"x")
    fresh = bridge(driver, "get_new_temp_pdf_path", {"prefix": "unido"})
    assert os.path.basename(fresh).startswith("unido_") and not os.path.exists(fresh)
    escape = os.path.join(os.path.dirname(work), "..", "..", "work", "fuera.pdf")
    assert bridge(driver, "cleanup_temp_files", {"paths": [work, snapshot, str(outside), escape]}) is None
    assert not os.path.exists(work) and not os.path.exists(snapshot)
    assert outside.exists()


@pytest.fixture
def app_with_fake_engine(tmp_path):
    """A copy of the app with a fake pdf_engine beside it that waits on a gate."""
    folder = tmp_path / "bin"
    folder.mkdir()
    shutil.copy2(app_executable(), folder / "zavro-pdf")
    gate = tmp_path / "gate"
    os.mkfifo(gate)
    engine = folder / "pdf_engine"
    engine.write_text(
        "#!/bin/sh\n"
        f'cat > "{tmp_path}/request.json"\n'
        f'cat "{gate}" > /dev/null\n'
        'printf \'{"success":true,"page_count":3,"env":"%s"}\' "$PYTHONIOENCODING"\n')
    engine.chmod(engine.stat().st_mode | stat.S_IXUSR)
    return folder / "zavro-pdf", gate, tmp_path / "request.json"


def test_engine_runs_off_the_main_thread_and_commands_keep_their_order(app, app_with_fake_engine, workdir):
    executable, gate, request_file = app_with_fake_engine
    sample = workdir / "a.pdf"
    sample.write_bytes(b"12345")
    driver = app(executable=executable)
    driver.execute_script(
        """
        const [path] = arguments;
        const call = (cmd, args) => window.webkit.messageHandlers.zavro.postMessage({cmd, args});
        window.__order = [];
        call('run_pdf_engine', {action: 'info', payload: {z: 1, a: 'ñ'}})
          .then((r) => window.__order.push(['engine', r]));
        call('get_file_size', {path}).then((r) => window.__order.push(['size', r]));
        """, str(sample))
    # The engine is held at its gate: the page and the window still answer,
    # and the later command waits its turn.
    assert driver.execute_script("return window.__order.length") == 0
    driver.execute_async_script("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))")
    assert driver.execute_script("return window.__order.length") == 0

    opener = threading.Thread(target=lambda: gate.write_text("go"))
    opener.start()
    order = driver.execute_async_script(
        """
        const done = arguments[0];
        const poll = () => window.__order.length === 2 ? done(window.__order) : setTimeout(poll, 20);
        poll();
        """)
    opener.join()
    assert order == [["engine", {"success": True, "page_count": 3, "env": "utf-8"}], ["size", 5]]
    assert request_file.read_text() == '{"action":"info","payload":{"a":"ñ","z":1}}'


def test_engine_failure_message_reaches_the_page(app, tmp_path):
    folder = tmp_path / "bin"
    folder.mkdir()
    shutil.copy2(app_executable(), folder / "zavro-pdf")
    engine = folder / "pdf_engine"
    engine.write_text(
        "#!/bin/sh\ncat >/dev/null\n"
        "echo '{\"success\":false,\"code\":\"wrong_password\",\"message\":\"Contraseña incorrecta\"}'\n")
    engine.chmod(0o755)
    driver = app(executable=folder / "zavro-pdf")
    with pytest.raises(BridgeError) as failure:
        bridge(driver, "run_pdf_engine", {"action": "info", "payload": None})
    assert (str(failure.value), failure.value.code) == ("Contraseña incorrecta", "wrong_password")


START_DIALOG = """
const [cmd, args] = arguments;
window.__dialog = undefined;
window.webkit.messageHandlers.zavro.postMessage({cmd, args}).then(
  (value) => { window.__dialog = {value}; }, (error) => { window.__dialog = {error: error.message}; });
"""


def _answer_dialog(driver, keys):
    """Types into the file dialog (the in-process GTK one under Xvfb).

    A freshly mapped dialog may drop the first keys, so the keys are sent
    again (from a cleared field) until the page has its answer.
    """
    from conftest import _wait_for, xdotool

    dialog = _wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^(Abrir|Guardar como)$"), timeout=20)
    assert dialog, "no file dialog appeared"
    window = dialog.splitlines()[0]
    # While the dialog is open the main loop keeps running: the page answers.
    assert driver.execute_script("return window.__dialog") is None
    for _attempt in range(5):
        xdotool("windowactivate", "--sync", window)
        for key in keys:
            xdotool(*key)
        answer = _wait_for(lambda: driver.execute_script("return window.__dialog"), timeout=3)
        if answer:
            return answer
    return None


def test_native_file_dialogs_answer_paths_or_null(app, workdir):
    chosen = workdir / "elegido.pdf"
    chosen.write_bytes(b"%PDF")
    driver = app()

    driver.execute_script(START_DIALOG, "dialog_open", {"filters": [{"name": "PDF", "extensions": ["pdf"]}]})
    answer = _answer_dialog(
        driver, [("key", "ctrl+l"), ("key", "ctrl+a"), ("type", str(chosen)), ("key", "Return")])
    assert answer == {"value": str(chosen)}

    driver.execute_script(START_DIALOG, "dialog_open", {"multiple": True})
    answer = _answer_dialog(driver, [("key", "Escape")])
    assert answer == {"value": None}

    target = workdir / "nuevo.pdf"
    driver.execute_script(START_DIALOG, "dialog_save", {"defaultPath": str(target)})
    answer = _answer_dialog(driver, [("key", "Return")])
    assert answer == {"value": str(target)}
