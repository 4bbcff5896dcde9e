"""The two readers of the side-by-side benchmark, started the same way: straight from
the command line with the document as argument (no web driver), each run in its own
empty profile (XDG folders, temporary folder) and on its own D-Bus session bus, so
that neither inherits a warm service or a remembered window from an earlier run."""

import os
import pathlib
import signal
import subprocess
import time

APPS = ("ours", "evince")


# --- the process tree ------------------------------------------------------

def _parent_map():
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = open(f"/proc/{entry}/stat").read()
                ppid = int(stat.rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    return children


def comm(pid):
    try:
        return open(f"/proc/{pid}/comm").read().strip()
    except OSError:
        return ""


def descendants(root, children=None):
    children = children if children is not None else _parent_map()
    found, stack = [], [root]
    while stack:
        pid = stack.pop()
        found.append(pid)
        stack.extend(children.get(pid, []))
    return found


def memory_of_tree(root):
    """RSS, PSS and USS (MB) summed over root and its descendants, with PSS per process name.
    PSS shares each page among every process mapping it, so it falls when other programs
    (another WebKit app on a shared machine) map the same libraries; USS, the pages no other
    process maps, does not depend on them."""
    totals = {"Rss": 0, "Pss": 0, "Private_Clean": 0, "Private_Dirty": 0}
    by_name = {}
    for pid in descendants(root):
        values = {}
        try:
            for line in open(f"/proc/{pid}/smaps_rollup"):
                key = line.split(":", 1)[0]
                if key in totals:
                    values[key] = int(line.split()[1])
        except OSError:
            continue
        for key, kb in values.items():
            totals[key] += kb
        name = comm(pid)
        by_name[name] = by_name.get(name, 0) + values.get("Pss", 0) // 1024
    return {"rss_mb": totals["Rss"] / 1024, "pss_mb": totals["Pss"] / 1024,
            "uss_mb": (totals["Private_Clean"] + totals["Private_Dirty"]) / 1024, "pss_by_process_mb": by_name}


# --- one run of one reader -------------------------------------------------

class Reader:
    """One started reader. `started` is time.monotonic() just before the process was made."""

    def __init__(self, app, executable, document, folder):
        self.app = app
        self.folder = pathlib.Path(folder)
        self.env = dict(os.environ)
        for key in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "TMPDIR"):
            path = self.folder / key.lower()
            path.mkdir(parents=True, exist_ok=True)
            self.env[key] = str(path)
        # Both are GTK programs: neither starts the accessibility bus, neither is asked to.
        self.env["NO_AT_BRIDGE"] = "1"
        self.env["GDK_BACKEND"] = "x11"
        self.env.pop("WEBKIT_INSPECTOR_SERVER", None)
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             capture_output=True, text=True, env=self.env, check=True).stdout.split()
        self.bus_address, self.bus_pid = bus[0], int(bus[1])
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        command = [str(executable)] + ([str(document)] if document else [])
        self.stderr = open(self.folder / "stderr.txt", "w")
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL, stderr=self.stderr)

    @property
    def pid(self):
        return self.process.pid

    def alive(self):
        return self.process.poll() is None

    def services(self):
        """Processes the reader's session bus started for it (the evince daemon, the accessibility
        bus, ...): the bus hands them its own address, which no other process knows."""
        own = set(descendants(self.pid)) | {self.bus_pid}
        marker = f"DBUS_SESSION_BUS_ADDRESS={self.bus_address}".encode()
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit() and int(entry) not in own:
                try:
                    if marker in open(f"/proc/{entry}/environ", "rb").read().split(b"\0"):
                        found.append(int(entry))
                except OSError:
                    pass
        return found

    def memory(self):
        """The reader's own process tree; the services its session bus started for it apart."""
        own = memory_of_tree(self.pid)
        services = {"pss_mb": 0.0, "pss_by_process_mb": {}}
        for pid in self.services():
            tree = memory_of_tree(pid)
            services["pss_mb"] += tree["pss_mb"]
            for name, mb in tree["pss_by_process_mb"].items():
                services["pss_by_process_mb"][name] = services["pss_by_process_mb"].get(name, 0) + mb
        return {**own, "services_pss_mb": services["pss_mb"], "services": services["pss_by_process_mb"]}

    def window(self, timeout=20.0):
        """The X id of the reader's visible top-level window."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)],
                                 capture_output=True, text=True).stdout.split()
            if out:
                return out[-1]
            time.sleep(0.1)
        raise RuntimeError(f"{self.app}: no visible window")

    def focus(self):
        window = self.window()
        subprocess.run(["xdotool", "windowactivate", "--sync", window, "windowfocus", "--sync", window],
                       capture_output=True, timeout=20)

    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], capture_output=True, timeout=20)

    def stop(self):
        """Ends the reader and its helper processes, then its bus and whatever the bus
        started: every one of them was started here, and each is ended by its own id."""
        tree = descendants(self.pid) if self.alive() else []
        services = self.services()
        if self.alive():
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        _end([pid for pid in tree if pid != self.pid] + services + descendants(self.bus_pid))
        self.stderr.close()


def _end(pids):
    """SIGTERM, then SIGKILL for whichever of `pids` is still there after a moment."""
    for sig, pause in ((signal.SIGTERM, 1.0), (signal.SIGKILL, 0.0)):
        left = False
        for pid in pids:
            try:
                os.kill(pid, sig)
                left = True
            except (ProcessLookupError, PermissionError):
                pass
        if not left:
            return
        time.sleep(pause)
