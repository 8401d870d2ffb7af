#!/usr/bin/env python3
"""Drives Ardour 7's GUI for daw-gui-check.sh on a virtual display with a window manager.

usage: gui_check.py session SESSION_FILE BUILD_LOG
           marks the plug-in windows named in BUILD_LOG ("WINDOW <plug-in> <name>") as open in
           the session, each at its place on the screen, so that Ardour opens them with the session
       gui_check.py run --session FILE --log-dir DIR --out FILE [--keys] [--cycles N] [--label TEXT]
           starts Ardour with the session (DISPLAY, XDG_CONFIG_HOME ... from the environment), waits
           for the three editors' windows (their first opening), and with --keys clicks each
           editor and presses the space bar, Ctrl+S and Melisorn's Ctrl+Alt+Shift+1, measuring
           Ardour's GUI thread for 10 s from 1 s after each (tools/link/idle-thread-cpu.py); with
           --cycles closes each window as its close button does and opens it again from the
           mixer strip N times, checking its size each time. Writes what it saw to FILE (JSON).
       gui_check.py report FILE...
           prints the table; exit status 0 when every row passes.

Sizes are read from the display server (xwininfo): the window, Ardour's socket in it and the
plug-in's own window in the socket. The window is closed with WM_DELETE_WINDOW, as a window
manager's close button does; keys and clicks are the display's own (xdotool, XTest)."""
import argparse
import ctypes
import json
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
IDLE_CPU = os.path.join(HERE, "..", "link", "idle-thread-cpu.py")

# Each editor, the size it opens at, and where its window goes on the 1920x1080 screen: clear of
# the main window (the mixer strips, whose plug-in slots open them again) and of each other.
EDITORS = [
    ("Melisorn", (1100, 360), (0, 600)),
    ("Tessarel", (550, 360), (1370, 480)),
    ("Quorvane", (550, 360), (1370, 40)),
]
MAIN_WINDOW = (0, 0, 1360, 560)
# Ardour's transport key, its save, and one of Melisorn's shortcuts (the reverb level), as xdotool
# names them: it presses the modifiers in that order and releases them after the key.
KEYS = ["space", "ctrl+s", "ctrl+alt+shift+1"]
MEASURE_SECONDS = 10
AFTER_KEY_SECONDS = 1


def run(*args, timeout=60):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout)


# ---------------------------------------------------------------------------------------------
# Windows on the display


def find_windows(pattern, visible=True):
    args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", pattern]
    out = run(*args).stdout.split()
    return [int(w) for w in out if w.isdigit()]


def editor_window(plugin, visible=True):
    found = find_windows("^[^:]+: %s " % plugin, visible)
    return found[0] if found else None


CHILD = re.compile(r"^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$")


def children(window):
    """[(id, width, height, x, y, absolute x, absolute y)] of the window's children."""
    result = []
    for line in run("xwininfo", "-children", "-id", str(window)).stdout.splitlines():
        m = CHILD.match(line)
        if m:
            result.append((int(m.group(1), 16),) + tuple(int(m.group(i)) for i in range(2, 8)))
    return result


def geometry(window):
    out = run("xwininfo", "-id", str(window)).stdout
    values = {}
    for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height", "Map State"):
        m = re.search(r"%s:\s+(\S+)" % key, out)
        values[key] = m.group(1) if m else None
    if values["Width"] is None:
        return None
    return {"x": int(values["Absolute upper-left X"]), "y": int(values["Absolute upper-left Y"]),
            "w": int(values["Width"]), "h": int(values["Height"]), "mapped": values["Map State"] == "IsViewable"}


def editor_sizes(window):
    """The window's size, its socket's (the largest child) and the plug-in window's in it."""
    top = geometry(window)
    if top is None:
        return None
    kids = sorted(children(window), key=lambda c: c[1] * c[2], reverse=True)
    socket = kids[0] if kids else None
    plug = None
    if socket is not None:
        inner = children(socket[0])
        plug = inner[0] if inner else None
    return {"window": (top["w"], top["h"]),
            "socket": (socket[1], socket[2]) if socket else None,
            "view": (plug[1], plug[2]) if plug else None,
            "view_at": (plug[5], plug[6]) if plug else None}


def settled_sizes(window, seconds=15.0):
    """The sizes once they have not changed for a second (GTK and the window manager answer
    late), or the last ones read after `seconds`."""
    deadline = time.time() + seconds
    last, same_since = None, time.time()
    time.sleep(0.5)
    while time.time() < deadline:
        sizes = editor_sizes(window)
        if sizes != last:
            last, same_since = sizes, time.time()
        elif time.time() - same_since >= 1.0:
            break
        time.sleep(0.2)
    return last


def at_size(sizes, size):
    return sizes is not None and sizes["view"] == size and sizes["socket"] == size \
        and sizes["window"][0] >= size[0] and sizes["window"][1] > size[1]


def describe(sizes):
    if sizes is None:
        return "no window"
    fmt = lambda s: "%dx%d" % s if s else "-"
    return "window %s, socket %s, view %s" % (fmt(sizes["window"]), fmt(sizes["socket"]), fmt(sizes["view"]))


class XLib:
    """Just enough of libX11 to ask a window to close, as a window manager's close button does."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        pass

    Event._fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    def __init__(self):
        self.lib = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        self.lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    def close_window(self, window):
        display = self.lib.XOpenDisplay(None)
        if not display:
            return False
        event = XLib.Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.lib.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = self.lib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0
        self.lib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        self.lib.XSync(display, 0)
        self.lib.XCloseDisplay(display)
        return True


# ---------------------------------------------------------------------------------------------
# Pixels of the main window


def window_pixels(window):
    g = geometry(window)
    if g is None:
        return None
    raw = subprocess.run(["import", "-silent", "-window", str(window), "-depth", "8", "rgb:-"],
                         capture_output=True, timeout=30).stdout
    if len(raw) < g["w"] * g["h"] * 3:
        return None
    return g["w"], g["h"], raw


def plugin_slots(window):
    """Where the mixer strips show their plug-ins (Ardour draws a plug-in before the fader in dark
    red): the middle of each slot on the screen, left to right."""
    pixels = window_pixels(window)
    if pixels is None:
        return []
    width, height, raw = pixels

    def is_slot(i):
        r, g, b = raw[i], raw[i + 1], raw[i + 2]
        return 90 <= r <= 130 and 40 <= g <= 80 and abs(g - b) <= 4 and r - g >= 35

    seen = bytearray(width * height)
    slots = []
    for y in range(height):
        row = y * width
        for x in range(width):
            if seen[row + x] or not is_slot((row + x) * 3):
                continue
            stack, box = [(x, y)], [x, y, x, y]
            seen[row + x] = 1
            while stack:
                px, py = stack.pop()
                box = [min(box[0], px), min(box[1], py), max(box[2], px), max(box[3], py)]
                for nx, ny in ((px + 1, py), (px - 1, py), (px, py + 1), (px, py - 1)):
                    if 0 <= nx < width and 0 <= ny < height and not seen[ny * width + nx] and is_slot((ny * width + nx) * 3):
                        seen[ny * width + nx] = 1
                        stack.append((nx, ny))
            w, h = box[2] - box[0] + 1, box[3] - box[1] + 1
            if w >= 40 and 8 <= h <= 30:
                slots.append(((box[0] + box[2]) // 2, (box[1] + box[3]) // 2))
    origin = geometry(window)
    return sorted((x + origin["x"], y + origin["y"]) for x, y in slots) if origin else []


def toolbar_changes(window, seconds=0.6):
    """Whether the main window's toolbar (the transport clocks) changes: the transport rolls."""
    first = window_pixels(window)
    time.sleep(seconds)
    second = window_pixels(window)
    if first is None or second is None or first[:2] != second[:2]:
        return None
    width = first[0]
    for y in range(35, 100):
        start, end = (y * width) * 3, (y * width + min(width, 1000)) * 3
        if first[2][start:end] != second[2][start:end]:
            return True
    return False


# ---------------------------------------------------------------------------------------------
# Ardour


class Ardour:
    def __init__(self, session, log_dir, label):
        self.session, self.log_dir, self.label = session, log_dir, label
        self.process, self.launches, self.log = None, 0, None

    def start(self):
        # Ardour was ended without saving: it would ask whether to recover, and wait.
        pending = re.sub(r"\.ardour$", ".pending", self.session)
        if os.path.exists(pending):
            os.remove(pending)
        self.launches += 1
        self.log = os.path.join(self.log_dir, "ardour-%s-%d.log" % (re.sub(r"\W+", "-", self.label), self.launches))
        with open(self.log, "w") as out:
            self.process = subprocess.Popen(["ardour", self.session], stdout=out, stderr=subprocess.STDOUT,
                                            stdin=subprocess.DEVNULL, start_new_session=True)

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def pid(self):
        """Ardour's process (Debian's wrapper script execs it): its main thread is the GUI's."""
        return self.process.pid if self.alive() else None

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            os.killpg(self.process.pid, 15)
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, 9)
                self.process.wait(15)
        self.process = None

    def x_errors(self):
        if self.log is None or not os.path.exists(self.log):
            return []
        with open(self.log, errors="replace") as f:
            return sorted({line.strip() for line in f if re.search(r"X Error|BadWindow|BadAtom|BadMatch|BadDrawable|X_[A-Z][a-zA-Z]+", line)})

    def main_window(self):
        found = find_windows(r" - Ardour$")
        return found[0] if found else None


def gui_thread(pid):
    """Ardour's GUI thread (the process's main thread) over MEASURE_SECONDS: (% of a core, runs/s)."""
    out = run(sys.executable, IDLE_CPU, "--pid", str(pid), "--seconds", str(MEASURE_SECONDS), "--settle", "0",
              "--wakeups", timeout=MEASURE_SECONDS + 60).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 5 and fields[1] == str(pid):
            return float(fields[2]), float(fields[4])
    return None


def wait_for(condition, seconds, step=0.25):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return None


def launch(ardour):
    """Starts Ardour and waits for its three editors' windows; arranges the main window and shows
    the mixer. Returns {plug-in: window} or None."""
    ardour.start()
    windows = {}
    for plugin, _, _ in EDITORS:
        window = wait_for(lambda: ardour.alive() and editor_window(plugin), 180)
        if not window:
            return None
        windows[plugin] = window
    main = wait_for(lambda: ardour.main_window(), 30)
    if not main:
        return None
    run("xdotool", "windowsize", str(main), str(MAIN_WINDOW[2]), str(MAIN_WINDOW[3]))
    run("xdotool", "windowmove", str(main), str(MAIN_WINDOW[0]), str(MAIN_WINDOW[1]))
    return windows


def show_mixer(ardour):
    """Shows the mixer in the main window (Alt+M switches between it and the editor; a session
    may open with either) and returns its plug-in slots on the screen, left to right."""
    def slots():
        main = ardour.main_window()
        found = plugin_slots(main) if main else []
        return found if len(found) >= 3 else None

    found = wait_for(slots, 5, step=1.0)
    for _ in range(4):
        if found:
            return found
        main = ardour.main_window()
        origin = geometry(main) if main else None
        if origin:
            # With the pointer over the editor's canvas the canvas takes the key: the menu bar's
            # empty middle is no one's.
            run("xdotool", "windowactivate", "--sync", str(main), timeout=20)
            run("xdotool", "mousemove", str(origin["x"] + origin["w"] // 2), str(origin["y"] + 8))
            run("xdotool", "key", "alt+m")
        found = wait_for(slots, 10, step=1.0)
    return found or []


# ---------------------------------------------------------------------------------------------
# The phases


def first_openings(windows, record):
    for plugin, size, _ in EDITORS:
        sizes = settled_sizes(windows[plugin])
        record["openings"].append({"editor": plugin, "how": "first, as the session opens", "ok": at_size(sizes, size),
                                   "sizes": describe(sizes)})


def rest_levels(ardour, record):
    level = gui_thread(ardour.pid())
    if level:
        record["rest"].append({"cpu": level[0], "wakeups": level[1]})
    return level


def is_at_rest(level, rest):
    """Near the GUI thread's share at rest; a rolling transport redraws its clocks and playhead
    (a few more percent), keys going round without end take tens of percent and thousands of
    runs a second."""
    if level is None or rest is None:
        return False
    return level[0] <= rest[0] + 10.0 and level[1] <= 2.0 * rest[1] + 100.0


def keys_phase(ardour, windows, record):
    rest = rest_levels(ardour, record)
    rolling = False
    for plugin, _, _ in EDITORS:
        for key_name in KEYS:
            if windows is None or not ardour.alive():
                ardour.stop()
                windows = launch(ardour)
                rolling = False
                if windows is not None:
                    first_openings(windows, record)
                    rest = rest_levels(ardour, record) or rest
            row = {"editor": plugin, "key": key_name}
            record["keys"].append(row)
            if windows is None:
                row.update(ok=False, effect="Ardour did not come up")
                continue
            main = ardour.main_window()
            sizes = editor_sizes(windows[plugin])
            if not sizes or not sizes["view_at"]:
                row.update(ok=False, effect="no editor window")
                continue
            # A click on the editor's background (its top left corner), then the key.
            x, y = sizes["view_at"][0] + 3, sizes["view_at"][1] + 3
            run("xdotool", "mousemove", str(x), str(y), "click", "1")
            time.sleep(0.5)
            saved_before = os.path.getmtime(ardour.session)
            run("xdotool", "key", key_name)
            time.sleep(AFTER_KEY_SECONDS)
            level = gui_thread(ardour.pid()) if ardour.alive() else None
            row["cpu"], row["wakeups"] = (level if level else (None, None))
            if key_name == "space":
                now_rolling = toolbar_changes(main) if main else None
                row["effect"] = "transport rolls" if now_rolling else "transport stopped" if now_rolling is False else "?"
                reached = now_rolling is not None and now_rolling != rolling
                rolling = bool(now_rolling)
            elif key_name == "ctrl+s":
                reached = os.path.getmtime(ardour.session) != saved_before
                row["effect"] = "session saved" if reached else "not saved"
            else:
                reached = True
                row["effect"] = "(Melisorn's own key)" if plugin == "Melisorn" else "(not Ardour's key)"
            row["alive"] = ardour.alive()
            row["rest"] = is_at_rest(level, rest)
            row["ok"] = bool(reached and row["alive"] and row["rest"])
            if not row["rest"] or not row["alive"]:
                # Keys going round for ever keep Ardour busy until it ends: start it again.
                windows = None
    return windows


def cycles_phase(ardour, windows, cycles, how, record):
    if windows is None:
        ardour.stop()
        windows = launch(ardour)
        if windows is not None:
            first_openings(windows, record)
    if windows is None:
        record["cycles"].append({"how": how, "done": 0, "wanted": cycles, "alive": False})
        return
    slots = show_mixer(ardour)
    if len(slots) < 3:
        shot = os.path.join(ardour.log_dir, "no-slots-%s.png" % re.sub(r"\W+", "-", how))
        run("import", "-window", "root", shot)
        record["cycles"].append({"how": how, "done": 0, "wanted": cycles, "alive": ardour.alive(),
                                 "note": "plug-in slots not found in the mixer (%d; the screen: %s)" % (len(slots), shot)})
        return
    # Left to right: the vocal track's, the music track's, the master bus's (the rightmost).
    slot_of = {"Melisorn": slots[0], "Tessarel": slots[1], "Quorvane": slots[-1]}
    xlib = XLib()
    done = retried = 0
    for cycle in range(cycles):
        for plugin, size, _ in EDITORS:
            window = editor_window(plugin)
            if window:
                xlib.close_window(window)
                wait_for(lambda: not editor_window(plugin), 20)
            x, y = slot_of[plugin]
            window = None
            for attempt in range(2):
                # A double click that a busy GUI took for two clicks opens nothing: once more.
                run("xdotool", "mousemove", str(x), str(y), "click", "--repeat", "2", "--delay", "80", "1")
                window = wait_for(lambda: ardour.alive() and editor_window(plugin), 15)
                if window or not ardour.alive():
                    break
                retried += 1
            sizes = settled_sizes(window) if window else None
            record["openings"].append({"editor": plugin, "how": "from the mixer, " + how, "ok": at_size(sizes, size),
                                       "sizes": describe(sizes)})
            if not ardour.alive():
                break
        if not ardour.alive():
            break
        done += 1
    record["cycles"].append({"how": how, "done": done, "wanted": cycles, "alive": ardour.alive(),
                             "note": "%d double clicks given again" % retried if retried else ""})


def cmd_run(args):
    record = {"label": args.label, "openings": [], "keys": [], "cycles": [], "rest": [], "x_errors": []}
    ardour = Ardour(args.session, args.log_dir, args.label)
    try:
        windows = launch(ardour)
        if windows is None:
            record["note"] = "Ardour did not open the three editors (log: %s)" % ardour.log
        else:
            first_openings(windows, record)
        if args.keys:
            windows = keys_phase(ardour, windows, record)
        if args.cycles > 0:
            cycles_phase(ardour, windows, args.cycles, args.label, record)
        record["alive_at_end"] = ardour.alive()
        record["x_errors"] = ardour.x_errors()
    finally:
        ardour.stop()
    with open(args.out, "w") as f:
        json.dump(record, f, indent=1)
    return 0


def cmd_session(args):
    names = []
    with open(args.build_log) as f:
        for line in f:
            m = re.match(r"^WINDOW (\S+) (\S+)", line)
            if m:
                names.append((m.group(1), m.group(2)))
    place = {plugin: at for plugin, _, at in EDITORS}
    windows = "".join('      <Window name="%s" visible="1" x-off="%d" y-off="%d" x-size="-1" y-size="-1" custom-ui="1"/>\n'
                      % (name, place[plugin][0], place[plugin][1]) for plugin, name in names if plugin in place)
    with open(args.session_file) as f:
        text = f.read()
    text = re.sub(r"\s*<Extra>.*?</Extra>", "", text, flags=re.S)
    text = text.replace("</Session>", "  <Extra>\n    <UI>\n%s    </UI>\n  </Extra>\n</Session>" % windows)
    with open(args.session_file, "w") as f:
        f.write(text)
    return 0 if len(names) == 3 else 1


def cmd_report(args):
    records = []
    for path in args.files:
        with open(path) as f:
            records.append(json.load(f))
    ok = True
    rest = [r for record in records for r in record["rest"]]
    if rest:
        print("Ardour's GUI thread at rest, the editors open: %s" %
              ", ".join("%.1f %% of a core, %.0f runs/s" % (r["cpu"], r["wakeups"]) for r in rest))
    print()
    print("%-9s %-17s %-22s %-24s %-6s %s" % ("editor", "key", "reached Ardour", "GUI thread 1-11 s after", "alive", "result"))
    for record in records:
        for row in record["keys"]:
            cpu = "%.1f %%, %.0f runs/s" % (row["cpu"], row["wakeups"]) if row.get("cpu") is not None else "-"
            ok &= row["ok"]
            print("%-9s %-17s %-22s %-24s %-6s %s" % (row["editor"], row["key"], row.get("effect", ""), cpu,
                                                     "yes" if row.get("alive") else "no",
                                                     "ok" if row["ok"] else "FAIL" + ("" if row.get("rest", True) else " (not at rest)")))
    print()
    print("%-9s %-44s %s" % ("editor", "openings at the editor's size", "not at size"))
    for plugin, _, _ in EDITORS:
        for how in sorted({o["how"] for record in records for o in record["openings"]}):
            rows = [o for record in records for o in record["openings"] if o["editor"] == plugin and o["how"] == how]
            good = sum(1 for o in rows if o["ok"])
            ok &= good == len(rows)
            bad = sorted({o["sizes"] for o in rows if not o["ok"]})
            print("%-9s %-44s %s" % (plugin, "%d/%d %s" % (good, len(rows), how), "; ".join(bad)))
    print()
    for record in records:
        for cycle in record["cycles"]:
            ok &= cycle["done"] == cycle["wanted"] and cycle["alive"]
            print("%s: %d of %d close/open cycles of the three windows, Ardour %s%s" %
                  (cycle["how"], cycle["done"], cycle["wanted"], "alive" if cycle["alive"] else "ENDED",
                   " (%s)" % cycle["note"] if cycle.get("note") else ""))
        if record.get("note"):
            ok = False
            print("%s: %s" % (record["label"], record["note"]))
        errors = record.get("x_errors", [])
        print("%s: X errors in Ardour's output: %s" % (record["label"], "; ".join(errors) if errors else "none"))
        if errors or not record.get("alive_at_end", False):
            ok = False
    return 0 if ok else 1


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("session")
    p.add_argument("session_file")
    p.add_argument("build_log")
    p = sub.add_parser("run")
    p.add_argument("--session", required=True)
    p.add_argument("--log-dir", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--label", default="run")
    p.add_argument("--keys", action="store_true")
    p.add_argument("--cycles", type=int, default=0)
    p = sub.add_parser("report")
    p.add_argument("files", nargs="+")
    args = parser.parse_args()
    return {"session": cmd_session, "run": cmd_run, "report": cmd_report}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
