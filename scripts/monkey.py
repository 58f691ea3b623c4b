#!/usr/bin/python3
# Random input for the whole program: starts it through its launcher from a temporary HOME on a
# private Xvfb (1920x1200) with openbox, and for a given time clicks, drags, scrolls and types
# at random places in the program's own windows (never the desktop or another process). The
# seed is printed; the same seed gives the same choices (their timing aside). Each start first
# connects a camera through the Connect Camera dialog (--connect zwo|sim|none|random), so the
# input reaches the camera's rows, the preview and the capture dialog. Meant for a sanitizer
# tree (scripts/sanitize.sh's options; the program alone needs -DORV_BUILD_TESTS=OFF):
#   scripts/monkey.py --bin build-asan/bin --seconds 600 [--seed N] [--cameras zwo:1,efw:1]
# Sanitizer reports go to OUT/asan.*, the program's output to OUT/program-N.txt, its debug log
# stays in HOME/Desktop/Orvantel DATA. A program that closes itself (Confirm Close, a restart)
# is started again. At the end it gets SIGTERM and must end with status 0 within the limit.
# Fails (status 1) on a sanitizer report, a crash, a non-zero exit or a window thread that
# does not answer the window manager's ping for --hang seconds (its stacks are saved by gdb).
# Full allocation stacks (fast_unwind_on_malloc=0): the camera table scans libgphoto2, whose
# unloaded plugins are named in scripts/lsan.supp only through the frames below them. Mesa's
# softpipe draws the preview: llvmpipe's JIT registers its unwind tables while allocating, and
# the slow unwinder then waits on the lock that registration holds (the window thread hangs).
# Needs xdotool, python3-xlib, Xvfb and openbox.
import argparse
import ctypes
import os
import random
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

    def start(self):
        self.runs += 1
        out = open(os.path.join(self.out_dir, "program-%d.txt" % self.runs), "wb")
        self.proc = subprocess.Popen([os.path.join(self.args.bin, "Orvantel-Zivizuv"), "-D2"], env=self.env,
                                     stdout=out, stderr=subprocess.STDOUT, cwd=self.env["HOME"])
        self.pid = self.proc.pid
        self.seen.add(self.pid)
        print("monkey: run %d, pid %d" % (self.runs, self.pid), flush=True)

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


def find_window(env, title, timeout):
    """The visible window whose title matches the pattern (xdotool's), or None."""
    end = time.time() + timeout
    while time.time() < end:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=env,
                           capture_output=True, text=True, timeout=30)
        ids = r.stdout.split()
        if ids:
            return ids[-1]
        time.sleep(0.5)
    return None


def click_in(env, window, x, y, pause=1.5):
    xdo(env, "mousemove", "--window", window, x, y, "click", "1")
    time.sleep(pause)


def connect_camera(env, camera, log):
    """Connects the first ZWO camera (640 x 480) or the simulated camera (its sample folder)
    through the Connect Camera dialog, as a user does, before the random input begins."""
    main = None
    end = time.time() + 120
    while time.time() < end:   # the first start's notices come before the window
        box = find_window(env, "^(Information|Debugging Mode|Warning)$", 1)
        if box:
            xdo(env, "windowactivate", "--sync", box, "key", "Return")
            time.sleep(1)
            continue
        main = find_window(env, "^Orvantel Zivizuv \\(", 1)
        if main:
            break
    if not main:
        log("prelude: no main window")
        return
    time.sleep(2)
    click_in(env, main, 131, 45, 0.5)
    dialog = find_window(env, "^Connect Camera$", 60)
    if not dialog:
        log("prelude: no Connect Camera dialog")
        return
    time.sleep(2)
    click_in(env, dialog, 264, 80)
    click_in(env, dialog, 202, 83 if camera == "zwo" else 110, 3)
    if camera == "sim":   # the simulated camera asks for its folder at once: its samples
        chooser = find_window(env, "^Path to images$", 20)
        if chooser:
            xdo(env, "windowactivate", "--sync", chooser, "key", "Return")
            time.sleep(3)
    click_in(env, dialog, 305, 172)
    click_in(env, dialog, 301, 176, 2)
    click_in(env, dialog, 305, 212)
    click_in(env, dialog, 301, 416 if camera == "zwo" else 216, 2)
    click_in(env, dialog, 138, 466, 3)
    log("prelude: %s connect asked" % camera)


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
    ap = argparse.ArgumentParser(description="random input for the program's windows")
    ap.add_argument("--bin", required=True, help="folder of the launcher (e.g. build-asan/bin)")
    ap.add_argument("--seconds", type=float, default=600)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--cameras", default="zwo:1,efw:1", help="ORV_SIM_CAMERAS ('' for none)")
    ap.add_argument("--connect", default="random", choices=["zwo", "sim", "none", "random"],
                    help="camera connected through the dialog at each start")
    ap.add_argument("--out", default=None, help="folder for logs (default: a new temporary one)")
    ap.add_argument("--hang", type=float, default=45, help="seconds without a ping answer = hang")
    ap.add_argument("--term-limit", type=float, default=90, help="seconds SIGTERM may take")
    args = ap.parse_args()
    args.bin = os.path.abspath(args.bin)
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
    for number in random.SystemRandom().sample(range(200, 400), 20):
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
        die("no display could be started")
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
    root_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    sanitizer = "log_path=%s/asan" % out_dir
    env["ASAN_OPTIONS"] = (sanitizer + ":allow_user_segv_handler=1:detect_leaks=1:detect_stack_use_after_return=0:"
                           "check_initialization_order=1:strict_init_order=1:fast_unwind_on_malloc=0")
    env["LSAN_OPTIONS"] = "suppressions=%s/scripts/lsan.supp:print_suppressions=0" % root_dir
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
    start = time.time()
    last_ping = start
    last_progress = start

    def log(text):
        log_file.write("%8.2f %s\n" % (time.time() - start, text))

    ended = []

    def begin():
        program.start()
        limit = time.time() + 60
        while time.time() < limit and not program.ours():
            got = program.reap()
            ended.extend(got)
            if any(pid == program.pid for pid, _ in got):
                return
            time.sleep(0.1)
        camera = args.connect if args.connect != "random" else rng.choice(["zwo", "sim", "none"])
        if camera != "none":
            connect_camera(env, camera, log)

    begin()
    try:
        while time.time() - start < args.seconds:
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
                    begin()
                continue
            windows = screen.windows(set(pids))
            screen.drain()
            if not windows:
                time.sleep(0.2)
                continue
            now = time.time()
            if now - last_ping > 10:
                last_ping = now
                main_window = max((w for w in windows if w[0].get_full_property(screen.pid_atom, X.AnyPropertyType)),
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
    print("monkey: seed %d, %.0f s, %d actions, %d program runs: %s" %
          (seed, time.time() - start, actions, program.runs, "FAILED: " + failure if failure else "nothing found"),
          flush=True)
    sys.exit(1 if failure else 0)


if __name__ == "__main__":
    main()
