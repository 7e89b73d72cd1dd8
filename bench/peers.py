#!/usr/bin/env python3
"""Quillet against the peer editors, started the same way under Xvfb with fresh home folders.

Every editor gets the same window size (terminal editors run in an xterm of that size in pixels).
Runs alternate between the editors; every figure is given as min/median/max over the runs.
For each editor and file it measures: time to the first screen of text (the first frame whose map
of dark pixels equals one of the settled frames, so a blinking caret still matches), time until
the process is idle (no CPU time for 1.5 s), peak resident memory and resident memory once idle,
the CPU time to type 200 characters and move the caret 200 times (the editor's, its terminal's and
the X server's; counted only when the screen shows the change), and the CPU time and wake-ups
(context switches) over 3 s from 10 s after the last input. The empty file gives each editor's
start time (command to first screen). The data includes a file with 30 % non-ASCII text. Quillet alone also opens the UTF-16 and
UTF-8-with-mark variants, types with word wrap off, and is set against the open floor
(bench/open_floor: read + transcode + line index). Prints the tables and the goals.
"""
import argparse
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TICK = os.sysconf("SC_CLK_TCK")
HERE_BUILD = [""]  # the build folder holding quillet and bench/screenprobe


def make_files(folder, size_mb):
    rnd = random.Random(7)
    words = ["".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9)))
             for _ in range(5000)]
    lines = []
    for _ in range(20000):
        line, n = [], 0
        while n < 60:
            w = rnd.choice(words)
            line.append(w)
            n += len(w) + 1
        lines.append(" ".join(line))
    block = ("\n".join(lines) + "\n").encode()
    files = {}

    def write(name, data_iter):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            for chunk in data_iter:
                f.write(chunk)
        files[name] = path

    target = size_mb * 1000 * 1000

    def repeat(prefix, enc):
        yield prefix
        done = 0
        b = block.decode().encode(enc) if enc != "utf-8" else block
        while done < target:
            yield b
            done += len(b)

    write("lines.txt", repeat(b"", "utf-8"))
    # About 30 % of the characters outside ASCII: kana and kanji words among the Latin ones.
    kana = [chr(c) for c in range(0x3042, 0x3094)] + [chr(c) for c in range(0x4E00, 0x4E80)]
    mixed_words = words[:3500] + ["".join(rnd.choice(kana) for _ in range(rnd.randint(2, 6))) for _ in range(1500)]
    mixed = []
    for _ in range(20000):
        line, n = [], 0
        while n < 60:
            w = rnd.choice(mixed_words)
            line.append(w)
            n += len(w) + 1
        mixed.append(" ".join(line))
    mixed_block = ("\n".join(mixed) + "\n").encode()

    def repeat_block(b):
        done = 0
        while done < target:
            yield b
            done += len(b)

    write("mixed.txt", repeat_block(mixed_block))
    write("lines-utf8bom.txt", repeat(b"\xef\xbb\xbf", "utf-8"))
    write("lines-utf16.txt", repeat(b"\xff\xfe", "utf-16-le"))
    one = bytes(rnd.choice(b"abcdefghij klmnopqrstuvwxyz") for _ in range(1 << 20))
    write("oneline.txt", (one for _ in range(20)))
    # Long lines of Japanese prose without blanks: about 20 000 characters (60 000 bytes) each.
    kanji = [chr(c) for c in range(0x4E00, 0x4F00)]
    hira = [chr(c) for c in range(0x3042, 0x3094)]
    prose = []
    while len(prose) < 20000:
        prose += [rnd.choice(kanji) for _ in range(rnd.randint(1, 3))] + [rnd.choice(hira) for _ in range(rnd.randint(1, 4))]
        if rnd.random() < 0.08:
            prose.append(rnd.choice("\u3001\u3002"))
    cjk_line = ("".join(prose[:20000]) + "\n").encode()
    write("cjk.txt", repeat_block(cjk_line * 16))
    write("small.txt", [block[:10000]])
    write("empty.txt", [b""])
    return files


class Screen:
    def __init__(self):
        # -displayfd: the server picks a free display and tells us which.
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-wr", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(w,))
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(r)
        self.display = ":" + number.decode().strip()

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def cpu_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return None


def peak_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(x) for x in f.read().split()]
    except OSError:
        return []


def task_switches(pid):
    """Voluntary + involuntary context switches of every thread of pid."""
    total = 0
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                            total += int(line.split()[1])
            except OSError:
                pass
    except OSError:
        return None
    return total


def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


# One window size for everyone: Quillet's screen, and an xterm of the same pixels (the fixed
# 6x13 font, 133 x 46 cells). Terminal editors run in a white xterm, so their text is dark on light
# like the others'.
SCREEN_PX = (800, 600)
XTERM = ["xterm", "-fn", "6x13", "-bg", "white", "-fg", "black", "-geometry", "133x46+0+0", "-e"]
GTK_SETTINGS = """[org/gnome/gedit/state/window]
size=(%d, %d)
state=0

[org/xfce/mousepad/state/window]
width=uint32 %d
height=uint32 %d
left=uint32 0
top=uint32 0
""" % (SCREEN_PX * 2)
EDITORS = {
    "quillet": lambda q, f: [q, f],
    "vim": lambda q, f: XTERM + ["vim", f],
    # vim inside tmux inside the same xterm; the server's socket lives in the run's own home.
    "tmux": lambda q, f: XTERM + ["tmux", "-f", "/dev/null", "new-session", "vim", f],
    "nano": lambda q, f: XTERM + ["nano", f],
    # No geometry option in today's versions: their remembered window size, set in each run's
    # own settings (GTK_SETTINGS below), gives them the same window.
    "mousepad": lambda q, f: ["mousepad", f],
    "gedit": lambda q, f: ["gedit", f],
    "featherpad": lambda q, f: ["featherpad", f],  # no geometry option: its own default size
}


def run_once(screen, editor, quillet, path, timeout, settings=None):
    home = tempfile.mkdtemp(prefix="peers-home-")
    env = dict(os.environ, DISPLAY=screen.display, HOME=home, XDG_CONFIG_HOME=home + "/.config",
               XDG_RUNTIME_DIR=home, TMUX_TMPDIR=home, QUILLET_STATION=home + "/station",
               QUILLET_REGISTRY=home + "/registry",
               NO_AT_BRIDGE="1", QUILLET_SCREEN="%dx%d" % SCREEN_PX)
    env.pop("QUILLET_DISPLAY", None)
    # GSettings in a file of the run's home (no session bus needed), holding the window size.
    env["GSETTINGS_BACKEND"] = "keyfile"
    os.makedirs(home + "/.config/glib-2.0/settings")
    with open(home + "/.config/glib-2.0/settings/keyfile", "w") as f:
        f.write(GTK_SETTINGS)
    if settings and settings.startswith("acp="):
        env["QUILLET_ACP"] = settings[4:]  # files without a mark are read in this ANSI page
    elif settings:
        subprocess.run([os.path.join(HERE_BUILD[0], "bench", settings)], env=env, check=True, timeout=30)
    probe = subprocess.Popen([os.path.join(HERE_BUILD[0], "bench", "screenprobe"), str(timeout + 20)],
                             env=env, stdout=subprocess.PIPE, text=True)
    time.sleep(0.3)
    start = time.monotonic() * 1000
    proc = subprocess.Popen(EDITORS[editor](quillet, path), env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    target = proc.pid
    helpers = []  # processes whose CPU counts with the editor's (tmux's server)
    if editor in ("vim", "nano"):
        # The editor itself, not the terminal nor its helpers.
        for _ in range(300):
            kids = [k for k in children(proc.pid) if comm(k) == editor]
            if kids:
                target = kids[0]
                break
            time.sleep(0.01)
    elif editor == "tmux":
        # vim is the pane's process, a child of the tmux server (not of the xterm).
        for _ in range(300):
            out = subprocess.run(["tmux", "display-message", "-p", "#{pid} #{pane_pid}"], env=env, text=True,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=10).stdout.split()
            if len(out) == 2:
                helpers, target = [int(out[0])], int(out[1])
                break
            time.sleep(0.01)
    # Idle: no CPU for 1.5 s.
    last, last_change = cpu_ticks(target), time.monotonic() * 1000
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        time.sleep(0.05)
        now = cpu_ticks(target)
        if now is None:
            break
        if now != last:
            last, last_change = now, time.monotonic() * 1000
        elif time.monotonic() * 1000 - last_change > 1500:
            break
    idle_ms = last_change - start
    peak = peak_kb(target)
    rss = rss_kb(target)
    # Typing: 200 characters, then 200 caret moves, into the editor's own window. The CPU counted
    # is the editor's, its terminal's and the X server's.
    counted = [target] + ([proc.pid] if proc.pid != target else []) + helpers + [screen.proc.pid]
    cpu_all = lambda: sum(cpu_ticks(p) or 0 for p in counted)
    typed_from = time.monotonic() * 1000
    before = cpu_all()
    wid = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)], env=env, text=True,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=10).stdout.split()
    if wid:
        subprocess.run(["xdotool", "mousemove", "--window", wid[-1], "100", "150", "windowfocus", "--sync", wid[-1]],
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
    subprocess.run(["xdotool", "type", "--delay", "2", "abcdefghij" * 20], env=env, timeout=60)
    subprocess.run(["xdotool", "key", "--delay", "2"] + ["Left"] * 200, env=env, timeout=60)
    time.sleep(1.0)
    typing_ticks = cpu_all() - before
    typed_to = time.monotonic() * 1000
    # Idleness: CPU and wake-ups of the editor (and its terminal) over 3 s, from 10 s after the
    # last input.
    time.sleep(9.0)
    quiet = [target] + ([proc.pid] if proc.pid != target else []) + helpers
    sw0, cpu0 = [task_switches(p) for p in quiet], [cpu_ticks(p) for p in quiet]
    time.sleep(3.0)
    sw1, cpu1 = [task_switches(p) for p in quiet], [cpu_ticks(p) for p in quiet]
    ok = all(v is not None for v in sw0 + sw1 + cpu0 + cpu1)
    wakeups = sum(b - a for a, b in zip(sw0, sw1)) if ok else float("nan")
    idle_cpu = sum(b - a for a, b in zip(cpu0, cpu1)) * 1000 / TICK if ok else float("nan")
    os.killpg(proc.pid, signal.SIGKILL)
    proc.wait()
    for h in helpers:
        try:
            os.kill(h, signal.SIGKILL)
        except OSError:
            pass
    probe.kill()
    # A killed vim leaves its swap file, which would stop the next editor at a prompt.
    folder, base = os.path.split(path)
    for f in os.listdir(folder):
        if f.startswith("." + base + ".sw"):
            os.remove(os.path.join(folder, f))
    samples = []
    for line in probe.stdout.read().splitlines():
        parts = line.split()
        if len(parts) == 3:
            samples.append((float(parts[0]), float(parts[1]), parts[2]))
    # A desktop editor's document portal leaves its file system mounted in the run's home.
    portal = os.path.join(home, "doc")
    if os.path.ismount(portal):
        subprocess.run(["fusermount", "-u", "-z", portal], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.rmtree(home, ignore_errors=True)
    # The keys reached the window when the text on screen afterwards is none of the frames shown
    # in the second before typing (a blinking caret alone changes nothing).
    seen_before = {h for t, d, h in samples if typed_from - 1000 <= t <= typed_from}
    seen_after = [h for t, d, h in samples if typed_to - 300 <= t <= typed_to]
    typed = bool(seen_before and seen_after and seen_after[-1] not in seen_before)
    return {"start": start, "samples": samples, "idle_ms": idle_ms, "peak_kb": peak, "rss_kb": rss,
            "typing_ms": typing_ticks * 1000 / TICK, "wakeups": wakeups, "idle_cpu_ms": idle_cpu, "typed": typed}


def first_screen(r):
    """The command to the first frame equal to one of the settled frames (those of the last 1.5 s
    before the editor went idle, so that both phases of a blinking caret count)."""
    start, samples = r["start"], r["samples"]
    idle_at = start + r["idle_ms"]
    settled = {h for t, d, h in samples if idle_at - 1500 <= t <= idle_at + 500}
    blank = {h for t, d, h in samples if t < start}
    for t, d, h in samples:
        if t >= start and h in settled and h not in blank:
            return t - start
    return float("nan")


def spread(values):
    """(min, median, max) of the values that were measured."""
    v = [x for x in values if x == x]
    return (min(v), statistics.median(v), max(v)) if v else (float("nan"),) * 3


def summarize(empty, rows, size_mb):
    for r in rows:
        r["first_ms"] = first_screen(r)
    s = {k: spread([r[k] for r in rows]) for k in ("first_ms", "idle_ms", "typing_ms", "wakeups", "idle_cpu_ms")}
    s["peak_mb"] = spread([r["peak_kb"] / 1024 for r in rows])
    s["rss_mb"] = spread([r["rss_kb"] / 1024 for r in rows])
    s["typed"] = all(r["typed"] for r in rows)
    s["empty_peak_mb"], s["empty_rss_mb"] = empty["peak_kb"] / 1024, empty["rss_kb"] / 1024
    s["start_ms"] = first_screen(empty)
    s["size_mb"] = size_mb
    s["typing_cpu_ms"] = s["typing_ms"]
    return s


def medians(s):
    return {k: (v[1] if isinstance(v, tuple) else v) for k, v in s.items()}


def floor_ms(build, path, ansi_page=None):
    env = dict(os.environ, QUILLET_ACP=ansi_page) if ansi_page else None
    out = subprocess.run([os.path.join(build, "bench", "open_floor"), path, "3"], text=True, env=env,
                         stdout=subprocess.PIPE, timeout=120).stdout.split()
    return float(out[0]) if out else float("nan")


def fmt(v, form="%.0f"):
    return "n/a" if v != v else form % v


def fmt3(v, form="%.0f"):
    return "/".join(fmt(x, form) for x in v)


def print_goals(results, floors):
    q = lambda f: results.get((f, "quillet"))
    peers = lambda f: [(e, r) for (n, e), r in results.items() if n == f and e != "quillet"]
    print()
    print("Goals (ratio = quillet / reference; holds when the ratio is within the limit)")
    L = q("lines.txt")
    if L:
        vim = results.get(("lines.txt", "vim"))
        if vim:
            print("1. open 100 MB: quillet first+idle %s ms / vim first %s ms = %s (<= 1.0)" % (
                fmt(max(L["first_ms"], L["idle_ms"])), fmt(vim["first_ms"]),
                fmt(max(L["first_ms"], L["idle_ms"]) / vim["first_ms"], "%.2f")))
    for f in ("lines.txt", "mixed.txt", "lines-utf8bom.txt", "lines-utf16.txt"):
        r = q(f)
        if r and f in floors:
            t = max(r["first_ms"], r["idle_ms"])
            print("1. open %s: %s ms / floor %s ms = %s (<= 2.0)" % (f, fmt(t), fmt(floors[f]),
                                                                     fmt(t / floors[f], "%.2f")))
    for (n, e), r in results.items():
        if e.startswith("quillet-acp"):
            key = "lines.txt acp" + e[len("quillet-acp"):]
            if key in floors:
                t = max(r["first_ms"], r["idle_ms"])
                print("1. open %s as ANSI page %s: %s ms / floor %s ms = %s (<= 2.0)" % (
                    n, e[len("quillet-acp"):], fmt(t), fmt(floors[key]), fmt(t / floors[key], "%.2f")))
    O = q("oneline.txt")
    fp = results.get(("oneline.txt", "featherpad"))
    if O and fp:
        print("2. one 20 MB line: first %s ms / featherpad %s ms = %s (<= 1.0); typing reached the window: %s" % (
            fmt(O["first_ms"]), fmt(fp["first_ms"]), fmt(O["first_ms"] / fp["first_ms"], "%.2f"), O["typed"]))
    S = q("small.txt")
    if L and S:
        print("3. typing, wrap on: 100 MB %s ms / 10 KB %s ms = %s (<= 2.0)" % (
            fmt(L["typing_cpu_ms"]), fmt(S["typing_cpu_ms"]), fmt(L["typing_cpu_ms"] / max(S["typing_cpu_ms"], 1), "%.2f")))
    C = q("cjk.txt")
    if C and S:
        print("3. typing in long CJK lines, wrap on: %s ms / 10 KB %s ms = %s (<= 2.0)" % (
            fmt(C["typing_cpu_ms"]), fmt(S["typing_cpu_ms"]), fmt(C["typing_cpu_ms"] / max(S["typing_cpu_ms"], 1), "%.2f")))
    T = results.get(("lines.txt", "tmux"))
    if L and T:
        print("1. open: quillet first %s ms / vim in tmux first %s ms = %s (<= 0.7)" % (
            fmt(L["first_ms"]), fmt(T["first_ms"]), fmt(L["first_ms"] / T["first_ms"], "%.2f")))
    Ln, Sn = results.get(("lines.txt", "quillet-nowrap")), results.get(("small.txt", "quillet-nowrap"))
    if Ln and Sn:
        print("3. typing, wrap off: 100 MB %s ms / 10 KB %s ms = %s (<= 2.0)" % (
            fmt(Ln["typing_cpu_ms"]), fmt(Sn["typing_cpu_ms"]), fmt(Ln["typing_cpu_ms"] / max(Sn["typing_cpu_ms"], 1), "%.2f")))
    for f in ("lines.txt", "mixed.txt", "oneline.txt"):
        r = q(f)
        if r:
            n = r["size_mb"]
            print("1. memory %s (N = %.1f MB): peak %.1f MB - empty %.1f = %.2f N (<= 3); after %.1f MB - empty %.1f = %.2f N (<= 2.1)" % (
                f, n, r["peak_mb"], r["empty_peak_mb"], (r["peak_mb"] - r["empty_peak_mb"]) / n,
                r["rss_mb"], r["empty_rss_mb"], (r["rss_mb"] - r["empty_rss_mb"]) / n))
    print("5. save: see bench/save_bench (SaveDocument against transcoding + one write)")
    for (n, e), r in results.items():
        if e == "quillet":
            print("6. idle %s: %s wake-ups, %s ms CPU in 3 s (0 and 0)" % (n, fmt(r["wakeups"]), fmt(r["idle_cpu_ms"])))
    starts = {e: r["start_ms"] for (n, e), r in results.items() if n == "small.txt"}
    gui = [starts[e] for e in ("mousepad", "gedit", "featherpad") if e in starts and starts[e] == starts[e]]
    if "quillet" in starts and gui:
        print("7. start: quillet %s ms / fastest of mousepad, gedit, featherpad %s ms = %s (<= 1.0)" % (
            fmt(starts["quillet"]), fmt(min(gui)), fmt(starts["quillet"] / min(gui), "%.2f")))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quillet", required=True)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--size-mb", type=int, default=100)
    ap.add_argument("--editors", default="quillet,vim,tmux,nano,mousepad,gedit,featherpad")
    ap.add_argument("--files", default="lines.txt,mixed.txt,oneline.txt,cjk.txt,small.txt")
    ap.add_argument("--quillet-files", default="lines-utf16.txt,lines-utf8bom.txt",
                    help="extra files for quillet alone")
    ap.add_argument("--no-wrap-off", action="store_true", help="skip typing with word wrap off")
    ap.add_argument("--ansi-page", default="1252", help="also open lines.txt in this ANSI code page ('' for none)")
    ap.add_argument("--timeout", type=float, default=120)
    args = ap.parse_args()
    HERE_BUILD[0] = os.path.dirname(os.path.abspath(args.quillet))
    folder = tempfile.mkdtemp(prefix="peers-files-")
    files = make_files(folder, args.size_mb)
    editors = args.editors.split(",")
    plan = [(n, e, None) for n in args.files.split(",") for e in editors]
    if "quillet" in editors:
        plan += [(n, "quillet", None) for n in args.quillet_files.split(",") if n]
        if not args.no_wrap_off:
            plan += [(n, "quillet-nowrap", "set_nowrap") for n in ("lines.txt", "cjk.txt", "small.txt")
                     if n in args.files.split(",")]
        if args.ansi_page:
            plan += [("lines.txt", "quillet-acp" + args.ansi_page, "acp=" + args.ansi_page)]
    screen = Screen()
    spreads, empties, rows = {}, {}, {}
    floors = {}
    try:
        # Each editor's empty file first (its start time and base memory), then the runs, which
        # alternate: run k of every editor and file before run k + 1 of any.
        for name, editor, settings in plan:
            key = (editor, settings)
            if key not in empties:
                empties[key] = run_once(screen, editor.split("-")[0], args.quillet, files["empty.txt"], 15, settings)
        for k in range(args.runs):
            for name, editor, settings in plan:
                r = run_once(screen, editor.split("-")[0], args.quillet, files[name], args.timeout, settings)
                rows.setdefault((name, editor), []).append(r)
                print("run %d %-17s %-14s idle %8s ms  typing %6s ms%s" % (
                    k + 1, name, editor, fmt(r["idle_ms"]), fmt(r["typing_ms"]), "" if r["typed"] else " (NOT TYPED)"),
                    file=sys.stderr, flush=True)
        for name, editor, settings in plan:
            spreads[(name, editor)] = summarize(empties[(editor, settings)], rows[(name, editor)],
                                                os.path.getsize(files[name]) / 1024 / 1024)
        if "quillet" in editors:
            for name in set(args.files.split(",") + args.quillet_files.split(",")) - {""}:
                floors[name] = floor_ms(HERE_BUILD[0], files[name])
            if args.ansi_page:
                floors["lines.txt acp" + args.ansi_page] = floor_ms(HERE_BUILD[0], files["lines.txt"], args.ansi_page)
    finally:
        screen.close()
        shutil.rmtree(folder, ignore_errors=True)
    print("Window %dx%d for every editor (featherpad: its own size); %d alternating runs; min/median/max." % (
        SCREEN_PX + (args.runs,)))
    print("| file | editor | first screen ms | idle ms | peak MB | after MB | typing CPU ms (editor+terminal+X) | typed | "
          "wake-ups in 3 s from 10 s after input | idle CPU ms | start ms | quillet/editor first (medians) |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for (name, editor), r in spreads.items():
        q = spreads.get((name, "quillet"))
        ratio = (q["first_ms"][1] / r["first_ms"][1]) if q and r["first_ms"][1] else float("nan")
        print("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" %
              (name, editor, fmt3(r["first_ms"]), fmt3(r["idle_ms"]), fmt3(r["peak_mb"], "%.1f"),
               fmt3(r["rss_mb"], "%.1f"), fmt3(r["typing_ms"]), "yes" if r["typed"] else "NO",
               fmt3(r["wakeups"]), fmt3(r["idle_cpu_ms"]), fmt(r["start_ms"]), fmt(ratio, "%.2f")))
    results = {key: medians(s) for key, s in spreads.items()}
    if floors:
        print()
        print("| file | open floor ms (read + transcode + line index) |")
        print("|---|---|")
        for name, ms in sorted(floors.items()):
            print("| %s | %s |" % (name, fmt(ms)))
    print_goals(results, floors)


if __name__ == "__main__":
    main()
