#!/usr/bin/python3
# Random input for the whole program: starts it through its launcher from a temporary HOME on a
# private Xvfb (1920x1200) with openbox, and for a given time clicks, drags, scrolls and types
# at random places in the program's own windows (never the desktop or another process). The
# seed is printed; the same seed gives the same choices (their timing aside). Each start first
# connects a camera through the Connect Camera dialog (--connect zwo|sim|none|random), answering
# every box that stands in the way (first-start notices, the version check's box, any box after
# the main window), so the input reaches the camera's rows, the preview and the capture dialog.
# Meant for a program-only sanitizer tree (the README's commands):
#   scripts/monkey.py --bin build-asan-prog/bin --seconds 600 [--seed N] [--display :N]
#       [--cameras zwo:1,efw:1] [--suppressions scripts/lsan.supp]
# Aimed at one dialog: --dialog-title REGEX keeps the input in the program's windows other than
# the main window while a window of that title is open, and --dialog-open STEPS opens it again
# whenever it is gone (STEPS on the main window, ';' between them: "click X Y" in the window's
# coordinates, "menu M I" the I-th item of the M-th menu of the menu bar (from 1, as the
# keyboard walks them), "key KEY...", "sleep S"), e.g.
#   --dialog-title '^Capture Options$' --dialog-open 'menu 2 1'
# Sanitizer reports go to OUT/asan.*, the program's output to OUT/program-N.txt, its debug log
# stays in HOME/Desktop/Orvantel DATA. A program that closes itself (Confirm Close, a restart)
# is started again, and its camera connected again. At the end it gets SIGTERM and must end
# with status 0 within the limit. The summary says in how many starts the camera was connected
# and for how long. Fails (status 1) when a start could not connect its camera, on a sanitizer
# report, a crash, a non-zero exit or a window thread that does not answer the window manager's
# ping for --hang seconds (its stacks are saved by gdb).
# Full allocation stacks (fast_unwind_on_malloc=0): the camera table scans libgphoto2, whose
# unloaded plugins are named in scripts/lsan.supp only through the frames below them. Mesa's
# softpipe draws the preview: llvmpipe's JIT registers its unwind tables while allocating, and
# the slow unwinder then waits on the lock that registration holds (the window thread hangs).
# Needs xdotool, python3-xlib, Xvfb and openbox.
import argparse
import ctypes
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from Xlib import X, display as xdisplay, error as xerror, protocol

SCREEN_W, SCREEN_H = 1920, 1200
PROGRAM = "orvantel-zivizuv-bin"

# Openbox without key bindings or desktop menus: every key goes to the focused window, and a
# click outside the program has nothing to open.
OPENBOX_RC = """<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard/>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Right" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Middle" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
</openbox_config>
"""

KEYS = ["Tab", "shift+Tab", "Return", "Escape", "space", "BackSpace", "Delete", "Up", "Down", "Left",
        "Right", "Home", "End", "Page_Up", "Page_Down", "shift+Up", "shift+Down", "shift+Left",
        "shift+Right", "ctrl+a", "ctrl+c", "ctrl+v", "ctrl+x", "ctrl+z", "plus", "minus", "F1", "F2",
        "F5", "F10", "alt+c", "alt+f", "alt+o", "alt+s", "alt+v", "alt+h", "alt+t", "alt+e", "Menu",
        "ctrl+s", "ctrl+o", "ctrl+n", "ctrl+q", "ctrl+w", "KP_Enter", "shift+F10"]
# Typed texts: numbers, units, bounds, names and text the program must refuse. No '/' or '~':
# a typed path could name a place outside the temporary HOME.
TEXTS = ["0", "1", "-1", "100", "65535", "65536", "2147483648", "-2147483649", "1e308", "nan", "inf",
         "0.0001", "500us", "2m", "15MS", "10s", "1h", "abc", "Ha", "Lum", "M 31", "NGC 7000",
         "é°µ™", "x" * 300, "%s%n%d", "'; DROP TABLE t;--", "..", "127.0.0.1", "localhost", "7624",
         "1:2:3", "12:30:00", "+45 12 30", " ", ""]


def die(message):
    print("monkey: " + message, flush=True)
    sys.exit(2)


class Program:
    """The program started through its launcher; restarted children stay ours (sub-reaper)."""

    def __init__(self, args, env, out_dir):
        self.args, self.env, self.out_dir = args, env, out_dir
        self.runs = 0
        self.pid = None
        self.proc = None
        self.seen = set()   # every pid of the program so far
        self.log_path = None
        self.log_offset = 0
        self.log_rest = b""
        self.connected_since = None   # when the camera of this start began to stream
        self.camera_seconds = 0.0     # streaming time of every start so far
        self.connected_runs = 0       # starts in which a camera streamed
        self.ready = False            # this start's main window takes a connect
        self.connect_clicks = 0       # connects this start's main window took

    def start(self):
        self.end_camera_time()
        self.runs += 1
        self.log_path = os.path.join(self.out_dir, "program-%d.txt" % self.runs)
        self.log_offset, self.log_rest, self.counted_run = 0, b"", False
        self.ready, self.connect_clicks = False, 0
        out = open(self.log_path, "wb")
        self.proc = subprocess.Popen([os.path.join(self.args.bin, "Orvantel-Zivizuv"), "-D2"], env=self.env,
                                     stdout=out, stderr=subprocess.STDOUT, cwd=self.env["HOME"])
        self.pid = self.proc.pid
        self.seen.add(self.pid)
        print("monkey: run %d, pid %d" % (self.runs, self.pid), flush=True)

    def poll_log(self):
        """Reads what the program wrote since the last look: a camera streams from its histogram's
        start until the next master reset."""
        if not self.log_path:
            return
        try:
            with open(self.log_path, "rb") as f:
                f.seek(self.log_offset)
                data = f.read()
        except OSError:
            return
        self.log_offset += len(data)
        lines = (self.log_rest + data).split(b"\n")
        self.log_rest = lines.pop()
        for line in lines:
            text = line.decode("utf-8", "replace")
            if READY_LINE in text:
                self.ready = True
            elif CLICKED_LINE in text:
                self.connect_clicks += 1
            elif CONNECTED_LINE in text and self.connected_since is None:
                self.connected_since = time.time()
                if not self.counted_run:
                    self.counted_run = True
                    self.connected_runs += 1
            elif RELEASED_LINE in text:
                self.end_camera_time()

    def end_camera_time(self):
        if self.connected_since is not None:
            self.camera_seconds += time.time() - self.connected_since
            self.connected_since = None

    def ours(self):
        """Pids of the program's processes that carry this run's mark."""
        found = []
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                with open("/proc/%s/comm" % name) as f:
                    if not f.read().strip().startswith(PROGRAM[:15]):
                        continue
                with open("/proc/%s/environ" % name, "rb") as f:
                    if ("ORV_MONKEY_MARK=" + self.env["ORV_MONKEY_MARK"]).encode() not in f.read().split(b"\0"):
                        continue
                with open("/proc/%s/stat" % name) as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                        continue
                found.append(int(name))
                self.seen.add(int(name))
            except OSError:
                pass
        return found

    def reap(self):
        """Collects every ended child: (pid, status) list."""
        ended = []
        while True:
            try:
                pid, status = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                break
            if pid == 0:
                break
            ended.append((pid, status))
        return ended


def describe(status):
    if os.WIFEXITED(status):
        return "exit %d" % os.WEXITSTATUS(status)
    if os.WIFSIGNALED(status):
        return "signal %d" % os.WTERMSIG(status)
    return "status %d" % status


class Screen:
    def __init__(self, name):
        self.d = xdisplay.Display(name)
        self.root = self.d.screen().root
        self.pid_atom = self.d.intern_atom("_NET_WM_PID")
        self.protocols = self.d.intern_atom("WM_PROTOCOLS")
        self.ping_atom = self.d.intern_atom("_NET_WM_PING")
        self.name_atom = self.d.intern_atom("_NET_WM_NAME")
        self.utf8_atom = self.d.intern_atom("UTF8_STRING")
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)

    def windows(self, pids):
        """Viewable windows of the given processes (and override-redirect popups: on this display
        only the program makes them), top of the stack last, as (window, x, y, w, h)."""
        out = []
        try:
            children = self.root.query_tree().children
        except xerror.XError:
            return out
        for frame in children:
            try:
                attrs = frame.get_attributes()
                if attrs.map_state != X.IsViewable:
                    continue
                client = self.client_of(frame, pids)
                if client is None and not attrs.override_redirect:
                    continue
                target = client if client is not None else frame
                g = target.get_geometry()
                pos = target.translate_coords(self.root, 0, 0)
                x, y = -pos.x, -pos.y
                if g.width < 4 or g.height < 4:
                    continue
                if client is None and (x >= SCREEN_W or y >= SCREEN_H):
                    continue
                out.append((target, x, y, g.width, g.height))
            except xerror.XError:
                continue
        return out

    def title(self, window):
        try:
            p = window.get_full_property(self.name_atom, self.utf8_atom)
            if p is not None and p.value:
                return p.value.decode("utf-8", "replace") if isinstance(p.value, bytes) else str(p.value)
            name = window.get_wm_name()
            return name or ""
        except xerror.XError:
            return ""

    def has_pid(self, window):
        """Whether the window names its process (a managed window of a program, not a popup);
        a window gone meanwhile has none."""
        try:
            return window.get_full_property(self.pid_atom, X.AnyPropertyType) is not None
        except xerror.XError:
            return False

    def titled(self, pids):
        """The program's own (managed) viewable windows, top of the stack last, as (window, title)."""
        return [(w[0], self.title(w[0])) for w in self.windows(pids) if self.has_pid(w[0])]

    def client_of(self, frame, pids, depth=0):
        p = frame.get_full_property(self.pid_atom, X.AnyPropertyType)
        if p is not None and p.value and int(p.value[0]) in pids:
            return frame
        if depth >= 2:
            return None
        for child in frame.query_tree().children:
            found = self.client_of(child, pids, depth + 1)
            if found is not None:
                return found
        return None

    def ping(self, window, timeout):
        """True when the window's process answers _NET_WM_PING within timeout seconds."""
        stamp = int(time.time() * 1000) & 0x7FFFFFFF
        event = protocol.event.ClientMessage(window=window, client_type=self.protocols,
                                             data=(32, [self.ping_atom, stamp, window.id, 0, 0]))
        window.send_event(event, event_mask=0)
        self.d.flush()
        end = time.time() + timeout
        while time.time() < end:
            while self.d.pending_events():
                e = self.d.next_event()
                if e.type == X.ClientMessage and e.client_type == self.protocols:
                    fmt, data = e.data
                    if data[0] == self.ping_atom and data[1] == stamp:
                        return True
            time.sleep(0.05)
        return False

    def drain(self):
        while self.d.pending_events():
            self.d.next_event()


def xdo(env, *args):
    subprocess.run(["xdotool"] + [str(a) for a in args], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=30)


def act(rng, env, windows, log):
    """One random action on one of the windows; the newest (top) window is the likeliest."""
    if rng.random() < 0.6:
        w, x, y, width, height = windows[-1]
    else:
        w, x, y, width, height = rng.choice(windows)

    def point():
        px = x + rng.randrange(width)
        py = y + rng.randrange(height)
        return max(0, min(SCREEN_W - 1, px)), max(0, min(SCREEN_H - 1, py))

    r = rng.random()
    px, py = point()
    if r < 0.45:
        log("click %d,%d" % (px, py))
        xdo(env, "mousemove", "--sync", px, py, "click", "1")
    elif r < 0.50:
        log("double %d,%d" % (px, py))
        xdo(env, "mousemove", "--sync", px, py, "click", "--repeat", "2", "--delay", "60", "1")
    elif r < 0.55:
        b = rng.choice([2, 3, 3])
        log("button%d %d,%d" % (b, px, py))
        xdo(env, "mousemove", "--sync", px, py, "click", b)
    elif r < 0.65:
        qx, qy = point()
        steps = rng.randrange(2, 8)
        cmd = ["mousemove", "--sync", px, py, "mousedown", "1"]
        for i in range(1, steps + 1):
            cmd += ["mousemove", px + (qx - px) * i // steps, py + (qy - py) * i // steps, "sleep", "0.03"]
        cmd += ["mouseup", "1"]
        log("drag %d,%d -> %d,%d" % (px, py, qx, qy))
        xdo(env, *cmd)
    elif r < 0.73:
        b = rng.choice([4, 5, 4, 5, 6, 7])
        n = rng.randrange(1, 6)
        log("scroll%d x%d %d,%d" % (b, n, px, py))
        xdo(env, "mousemove", "--sync", px, py, "click", "--repeat", n, "--delay", "20", b)
    elif r < 0.90:
        k = rng.choice(KEYS)
        log("key %s" % k)
        xdo(env, "key", "--delay", "30", k)
    elif r < 0.97:
        t = rng.choice(TEXTS)
        log("type %r" % t[:40])
        if t:
            xdo(env, "type", "--delay", "5", "--", t)
        if rng.random() < 0.5:
            xdo(env, "key", "Return")
    else:
        log("key Escape")
        xdo(env, "key", "Escape")


MAIN_TITLE = re.compile(r"^Orvantel Zivizuv \(")
CONNECT_TITLE = "Connect Camera"
CHOOSER_TITLE = "Path to images"
# The program's log lines (its console copy, -D2) that mark a camera streaming and let go.
READY_LINE = "[UI-02] Orvantel Zivizuv is Ready"
CLICKED_LINE = "[EVENTS] Preparing to connect camera"
CONNECTED_LINE = "[MAIN] Histogram Started"
RELEASED_LINE = "[RESET] Master reset started"


def click_in(env, window, x, y, pause=1.5):
    xdo(env, "mousemove", "--window", window, x, y, "click", "1")
    time.sleep(pause)


def answer_box(env, window, title, log):
    """A box or notice of the program: its default button (Return), as a user who reads it on."""
    log("prelude: answered box %r" % title)
    print("monkey: answered box %r" % title, flush=True)
    xdo(env, "windowactivate", "--sync", window.id, "key", "Return")
    time.sleep(1)


def drive_connect_dialog(env, screen, program, dialog, camera, log):
    """The first ZWO camera (640 x 480) or the simulated camera (its sample folder) chosen in the
    Connect Camera dialog, and Connect, as a user does."""
    time.sleep(2)
    click_in(env, dialog, 264, 80)
    click_in(env, dialog, 202, 83 if camera == "zwo" else 110, 3)
    if camera == "sim":   # the simulated camera asks for its folder at once: its samples
        end = time.time() + 30
        while time.time() < end:
            chooser = [w for w, t in screen.titled(set(program.ours())) if t == CHOOSER_TITLE]
            if chooser:
                xdo(env, "windowactivate", "--sync", chooser[-1].id, "key", "Return")
                time.sleep(3)
                break
            time.sleep(0.5)
    click_in(env, dialog, 305, 172)
    click_in(env, dialog, 301, 176, 2)
    click_in(env, dialog, 305, 212)
    click_in(env, dialog, 301, 416 if camera == "zwo" else 216, 2)
    click_in(env, dialog, 138, 466, 3)
    log("prelude: %s connect asked" % camera)


def connect_camera(env, screen, program, camera, limit, log):
    """Connects the camera through the main window's Connect Camera button, answering every box on
    the way. True once the camera streams (the program's log says so) within `limit` seconds."""
    end = time.time() + limit
    asked_at = None      # when the dialog was last driven
    clicked_at = None    # when Connect Camera was last clicked
    clicks_seen = 0
    dialog_seen = False
    main_seen = None
    gone_since = None
    while time.time() < end:
        program.poll_log()
        if program.connected_since is not None:
            log("prelude: camera connected")
            return True
        pids = set(program.ours())
        if not pids:
            # Gone for good, or between the launcher and a restarted program.
            gone_since = gone_since or time.time()
            if time.time() - gone_since > 10:
                log("prelude: the program ended")
                return False
            time.sleep(0.5)
            continue
        gone_since = None
        windows = screen.titled(pids)
        screen.drain()
        main = [w for w, t in windows if MAIN_TITLE.search(t)]
        dialog = [w for w, t in windows if t == CONNECT_TITLE]
        boxes = [(w, t) for w, t in windows
                 if not MAIN_TITLE.search(t) and t not in (CONNECT_TITLE, CHOOSER_TITLE)]
        if boxes:   # the newest box first: the one that has the input
            answer_box(env, boxes[-1][0], boxes[-1][1], log)
            continue
        if dialog:
            if not dialog_seen:
                dialog_seen = True
                log("prelude: Connect Camera dialog open")
            if asked_at is None or time.time() - asked_at > 60:
                drive_connect_dialog(env, screen, program, dialog[-1].id, camera, log)
                asked_at = time.time()
            else:
                time.sleep(0.5)
            continue
        dialog_seen = False
        if program.connect_clicks > clicks_seen:
            clicks_seen = program.connect_clicks   # the window took the click: its dialog comes
            clicked_at = time.time()
        busy = clicked_at is not None and time.time() - clicked_at < 120
        driven = asked_at is not None and time.time() - asked_at < 60
        if main and main_seen is None:
            main_seen = time.time()
        ready = program.ready or (main_seen is not None and time.time() - main_seen > 60)
        if main and ready and not busy and not driven:
            # Clicked again when a click came to nothing (the window was not taking input yet), or
            # the dialog closed without a camera.
            time.sleep(1)
            log("prelude: Connect Camera clicked")
            click_in(env, main[-1].id, 131, 45, 0)
            clicked_at = time.time()
            # A click the window did not take is tried again after a while.
            wait_end = time.time() + 10
            while time.time() < wait_end and program.connect_clicks == clicks_seen:
                time.sleep(0.5)
                program.poll_log()
            if program.connect_clicks == clicks_seen:
                clicked_at = None
            continue
        time.sleep(0.5)
    log("prelude: no camera connected in %g s" % limit)
    return False


def run_steps(env, screen, program, steps, log):
    """Steps of --dialog-open on the main window: click X Y; menu M I; key KEY...; sleep S."""
    windows = screen.titled(set(program.ours()))
    main = [w for w, t in windows if MAIN_TITLE.search(t)]
    if not main:
        return
    main_id = main[-1].id
    log("open dialog: %s" % steps)
    for step in steps.split(";"):
        words = step.split()
        if not words:
            continue
        if words[0] == "click" and len(words) == 3:
            xdo(env, "windowactivate", "--sync", main_id)
            click_in(env, main_id, int(words[1]), int(words[2]), 0.5)
        elif words[0] == "menu" and len(words) == 3:
            # F10 opens the first menu with none of its items selected: the first Down selects
            # the first item.
            keys = ["F10"] + ["Right"] * (int(words[1]) - 1) + ["Down"] * int(words[2]) + ["Return"]
            xdo(env, "windowactivate", "--sync", main_id)
            xdo(env, "key", "--delay", "150", *keys)
            time.sleep(0.5)
        elif words[0] == "key":
            xdo(env, "key", "--delay", "100", *words[1:])
        elif words[0] == "sleep" and len(words) == 2:
            time.sleep(float(words[1]))
        else:
            die("--dialog-open: cannot read the step %r" % step)


def sanitizer_reports(out_dir):
    return sorted(f for f in os.listdir(out_dir) if f.startswith("asan."))


def save_stacks(pids, out_dir, tag):
    for pid in pids:
        path = os.path.join(out_dir, "stacks-%s-%d.txt" % (tag, pid))
        with open(path, "w") as f:
            subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"], stdout=f,
                           stderr=subprocess.STDOUT, timeout=120)
        print("monkey: stacks of %d in %s" % (pid, path), flush=True)


def main():
    # SIGTERM, SIGINT or SIGHUP ends the run through its clean-up: the program, its display and
    # window manager end with it.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda number, _frame: sys.exit(128 + number))
    ap = argparse.ArgumentParser(description="random input for the program's windows")
    ap.add_argument("--bin", required=True, help="folder of the launcher (e.g. build-asan/bin)")
    ap.add_argument("--seconds", type=float, default=600)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--cameras", default="zwo:1,efw:1", help="ORV_SIM_CAMERAS ('' for none)")
    ap.add_argument("--connect", default="random", choices=["zwo", "sim", "none", "random"],
                    help="camera connected through the dialog at each start (random: zwo or sim)")
    ap.add_argument("--connect-limit", type=float, default=300,
                    help="seconds a start may take to have its camera streaming")
    ap.add_argument("--display", default=None, help="X display to start Xvfb on, e.g. :250 (default: a free one)")
    ap.add_argument("--suppressions", default=None,
                    help="LeakSanitizer suppressions (default: scripts/lsan.supp of this tree)")
    ap.add_argument("--dialog-title", default=None,
                    help="regular expression of a dialog's title: while it is open the input stays out of the main window")
    ap.add_argument("--dialog-open", default=None,
                    help="steps on the main window that open that dialog again (see the header)")
    ap.add_argument("--out", default=None, help="folder for logs (default: a new temporary one)")
    ap.add_argument("--hang", type=float, default=45, help="seconds without a ping answer = hang")
    ap.add_argument("--term-limit", type=float, default=90, help="seconds SIGTERM may take")
    args = ap.parse_args()
    args.bin = os.path.abspath(args.bin)
    if not os.path.exists(os.path.join(args.bin, "Orvantel-Zivizuv")):
        die("no launcher in " + args.bin)
    root_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    suppressions = os.path.abspath(args.suppressions or os.path.join(root_dir, "scripts", "lsan.supp"))
    if not os.path.isfile(suppressions):
        die("no suppressions file " + suppressions)
    if args.display is not None and not re.fullmatch(r":\d+", args.display):
        die("--display takes :N")
    if args.dialog_open and not args.dialog_title:
        die("--dialog-open needs --dialog-title")
    dialog_title = re.compile(args.dialog_title) if args.dialog_title else None
    for tool in ("xdotool", "Xvfb", "openbox"):
        if not shutil.which(tool):
            die("needs " + tool)
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 31)
    rng = random.Random(seed)
    out_dir = args.out or tempfile.mkdtemp(prefix="orv-monkey-")
    os.makedirs(out_dir, exist_ok=True)
    home = os.path.join(out_dir, "home")
    os.makedirs(os.path.join(home, ".Orvantel"), exist_ok=True)
    with open(os.path.join(home, ".Orvantel", "debug_state"), "w") as f:
        f.write("1\n")
    stub = os.path.join(out_dir, "stub-bin")
    os.makedirs(stub, exist_ok=True)
    with open(os.path.join(stub, "xdg-open"), "w") as f:   # links open nothing outside
        f.write("#!/bin/sh\necho \"xdg-open $*\" >> '%s/xdg-open.txt'\n" % out_dir)
    os.chmod(os.path.join(stub, "xdg-open"), 0o755)
    print("monkey: seed %d, %g s, cameras '%s', logs in %s" % (seed, args.seconds, args.cameras, out_dir),
          flush=True)
    log_file = open(os.path.join(out_dir, "actions.txt"), "w")

    # Children the program leaves behind when it restarts itself come to us.
    ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)   # PR_SET_CHILD_SUBREAPER

    xvfb, disp = None, None
    if args.display is not None:
        numbers = [int(args.display[1:])]
        if os.path.exists("/tmp/.X%d-lock" % numbers[0]):
            die("display %s is in use" % args.display)
    else:
        numbers = random.SystemRandom().sample(range(200, 400), 20)
    for number in numbers:
        if os.path.exists("/tmp/.X%d-lock" % number):
            continue
        xvfb = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "%dx%dx24" % (SCREEN_W, SCREEN_H),
                                 "+extension", "GLX", "-noreset", "-nolisten", "tcp"],
                                stderr=open(os.path.join(out_dir, "xvfb.txt"), "w"))
        limit = time.time() + 20
        while time.time() < limit and xvfb.poll() is None and not os.path.exists("/tmp/.X11-unix/X%d" % number):
            time.sleep(0.1)
        time.sleep(0.3)
        if xvfb.poll() is None:
            disp = ":%d" % number
            break
    if disp is None:
        die("no display could be started" + (" on " + args.display if args.display else ""))
    print("monkey: display %s" % disp, flush=True)
    rc_path = os.path.join(out_dir, "openbox-rc.xml")
    with open(rc_path, "w") as f:
        f.write(OPENBOX_RC)
    env = dict(os.environ, DISPLAY=disp, HOME=home, LIBGL_ALWAYS_SOFTWARE="1", GSETTINGS_BACKEND="memory",
               GALLIUM_DRIVER="softpipe",
               PATH=stub + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
               ORV_MONKEY_MARK=str(os.getpid()))
    for k in ("ORV_LAUNCHER", "ORV_TEST_MESSAGE_LOG", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        env.pop(k, None)
    openbox = subprocess.Popen(["openbox", "--config-file", rc_path], env=env, stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(out_dir, "openbox.txt"), "w"))
    sanitizer = "log_path=%s/asan" % out_dir
    env["ASAN_OPTIONS"] = (sanitizer + ":allow_user_segv_handler=1:detect_leaks=1:detect_stack_use_after_return=0:"
                           "check_initialization_order=1:strict_init_order=1:fast_unwind_on_malloc=0")
    env["LSAN_OPTIONS"] = "suppressions=%s:print_suppressions=0" % suppressions
    env["UBSAN_OPTIONS"] = sanitizer + ":print_stacktrace=1:halt_on_error=1"
    if args.cameras:
        env["ORV_SIM_CAMERAS"] = args.cameras
    else:
        env.pop("ORV_SIM_CAMERAS", None)
    time.sleep(0.5)
    screen = Screen(disp)

    program = Program(args, env, out_dir)
    failure = None
    actions = 0
    dialog_openings = 0
    dialog_missing_since = None
    start = time.time()
    last_ping = start
    last_progress = start

    def log(text):
        log_file.write("%8.2f %s\n" % (time.time() - start, text))

    ended = []

    def begin():
        """A start of the program with its camera connected; False when the camera could not be."""
        program.start()
        started = time.time()
        limit = time.time() + 60
        while time.time() < limit and not program.ours():
            got = program.reap()
            ended.extend(got)
            if any(pid == program.pid for pid, _ in got):
                return True
            time.sleep(0.1)
        camera = args.connect if args.connect != "random" else rng.choice(["zwo", "sim"])
        if camera == "none":
            return True
        if connect_camera(env, screen, program, camera, args.connect_limit, log):
            print("monkey: %s camera streaming after %.0f s" % (camera, time.time() - started), flush=True)
            return True
        if not program.ours():
            return True   # the program ended on its own: its status is looked at, and it starts again
        print("monkey: no camera connected in %g s" % args.connect_limit, flush=True)
        return False

    try:
        if not begin():
            failure = "no camera connected in run %d" % program.runs
        # The random input's time starts once the first start stands with its camera.
        input_start = time.time()
        while not failure and time.time() - input_start < args.seconds:
            program.poll_log()
            ended.extend(program.reap())
            while ended:
                pid, status = ended.pop(0)
                if pid in (xvfb.pid, openbox.pid):
                    failure = "%s ended (%s)" % ("Xvfb" if pid == xvfb.pid else "openbox", describe(status))
                    break
                log("pid %d ended: %s" % (pid, describe(status)))
                if pid not in program.seen:
                    continue
                print("monkey: pid %d ended after %.0f s: %s" % (pid, time.time() - start, describe(status)),
                      flush=True)
                if not (os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0):
                    failure = "pid %d: %s" % (pid, describe(status))
            if failure:
                break
            if sanitizer_reports(out_dir):
                failure = "sanitizer report"
                break
            pids = program.ours()
            if not pids:
                # Between an ending and a restarted program, the restart finds its way to us.
                time.sleep(1)
                ended.extend(program.reap())
                if not program.ours() and not ended:
                    if not begin():
                        failure = "no camera connected in run %d" % program.runs
                continue
            windows = screen.windows(set(pids))
            if dialog_title is not None:
                titles = screen.titled(set(pids))
                if any(dialog_title.search(t) for _, t in titles):
                    dialog_missing_since = None
                    # Only the program's windows other than the main one (the dialog, the boxes
                    # and windows it opens, the popups of its controls).
                    mains = {w.id for w, t in titles if MAIN_TITLE.search(t)}
                    windows = [w for w in windows if w[0].id not in mains]
                else:
                    windows = [w for w in windows
                               if not screen.has_pid(w[0]) or not MAIN_TITLE.search(screen.title(w[0]))]
                    now = time.time()
                    if dialog_missing_since is None:
                        dialog_missing_since = now
                    if now - dialog_missing_since > 2 and args.dialog_open and not windows:
                        run_steps(env, screen, program, args.dialog_open, log)
                        dialog_openings += 1
                        dialog_missing_since = None
                        time.sleep(1)
                        continue
            screen.drain()
            if not windows:
                time.sleep(0.2)
                continue
            now = time.time()
            if now - last_ping > 10:
                last_ping = now
                main_window = max((w for w in windows if screen.has_pid(w[0])),
                                  key=lambda w: w[3] * w[4], default=None)
                if main_window and not screen.ping(main_window[0], args.hang):
                    if program.ours():
                        failure = "no answer to a ping for %g s" % args.hang
                        save_stacks(program.ours(), out_dir, "hang")
                        break
            act(rng, env, windows, log)
            actions += 1
            time.sleep(rng.uniform(0.03, 0.15))
            if now - last_progress > 60:
                last_progress = now
                print("monkey: %.0f s, %d actions, %d windows" % (now - start, actions, len(windows)), flush=True)
                log_file.flush()

        if not failure:
            pids = program.ours()
            print("monkey: %.0f s, %d actions; SIGTERM to %s" % (time.time() - start, actions, pids), flush=True)
            for pid in pids:
                os.kill(pid, signal.SIGTERM)
            end = time.time() + args.term_limit
            left = set(pids)
            while left and time.time() < end:
                for pid, status in program.reap():
                    if pid in left:
                        left.discard(pid)
                        print("monkey: pid %d after SIGTERM: %s" % (pid, describe(status)), flush=True)
                        if not (os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0):
                            failure = "pid %d after SIGTERM: %s" % (pid, describe(status))
                time.sleep(0.1)
            if left:
                failure = "still running %g s after SIGTERM" % args.term_limit
                save_stacks(sorted(left), out_dir, "term")
        # Leak checks and late reports are written as the process ends.
        time.sleep(1)
        if not failure and sanitizer_reports(out_dir):
            failure = "sanitizer report"
    finally:
        log_file.close()
        for pid in program.ours():
            os.kill(pid, signal.SIGKILL)
        openbox.terminate()
        xvfb.terminate()
        for p in (openbox, xvfb):
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()

    reports = sanitizer_reports(out_dir)
    for r in reports:
        print("monkey: report %s:" % os.path.join(out_dir, r), flush=True)
        with open(os.path.join(out_dir, r), errors="replace") as f:
            print("".join(f.readlines()[:60]), flush=True)
    program.poll_log()
    program.end_camera_time()
    total = time.time() - start
    if args.connect == "none":
        camera_text = "no camera asked for"
    else:
        camera_text = "camera connected in %d of %d starts, streaming %.0f s of %.0f s" % (
            program.connected_runs, program.runs, program.camera_seconds, total)
    if dialog_title is not None:
        camera_text += ", dialog opened %d times" % dialog_openings
    print("monkey: seed %d, %.0f s, %d actions, %d program runs, %s: %s" %
          (seed, total, actions, program.runs, camera_text, "FAILED: " + failure if failure else "nothing found"),
          flush=True)
    sys.exit(1 if failure else 0)


if __name__ == "__main__":
    main()
