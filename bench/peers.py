#!/usr/bin/env python3
"""Quillet against the peer editors, started the same way under Xvfb with fresh home folders.

For each editor and file it measures: time to the first screen of text (dark pixels on the root
window reaching half of what the settled screen shows above the empty editor's), time until the
process is idle (no CPU time for 1.5 s), peak resident memory, and the CPU time to type 200
characters and move the caret 200 times. Prints one table with Quillet's ratio to each peer.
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
    write("lines-utf8bom.txt", repeat(b"\xef\xbb\xbf", "utf-8"))
    write("lines-utf16.txt", repeat(b"\xff\xfe", "utf-16-le"))
    one = bytes(rnd.choice(b"abcdefghij klmnopqrstuvwxyz") for _ in range(1 << 20))
    write("oneline.txt", (one for _ in range(20)))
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


EDITORS = {
    "quillet": lambda q, f: [q, f],
    "vim": lambda q, f: ["xterm", "-geometry", "80x40", "-e", "vim", f],
    "nano": lambda q, f: ["xterm", "-geometry", "80x40", "-e", "nano", f],
    "mousepad": lambda q, f: ["mousepad", f],
    "gedit": lambda q, f: ["gedit", f],
    "featherpad": lambda q, f: ["featherpad", f],
}


def run_once(screen, editor, quillet, path, timeout):
    home = tempfile.mkdtemp(prefix="peers-home-")
    env = dict(os.environ, DISPLAY=screen.display, HOME=home, XDG_CONFIG_HOME=home + "/.config",
               XDG_RUNTIME_DIR=home, QUILLET_STATION=home + "/station", QUILLET_REGISTRY=home + "/registry",
               NO_AT_BRIDGE="1")
    env.pop("QUILLET_DISPLAY", None)
    probe = subprocess.Popen([os.path.join(os.path.dirname(quillet), "bench", "screenprobe"), str(timeout)],
                             env=env, stdout=subprocess.PIPE, text=True)
    time.sleep(0.3)
    start = time.monotonic() * 1000
    proc = subprocess.Popen(EDITORS[editor](quillet, path), env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    target = proc.pid
    if editor in ("vim", "nano"):
        for _ in range(200):
            kids = children(proc.pid)
            if kids:
                target = kids[0]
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
    # Typing: 200 characters, then 200 caret moves.
    before = cpu_ticks(target) or 0
    wid = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)], env=env, text=True,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=10).stdout.split()
    if wid:
        subprocess.run(["xdotool", "mousemove", "--window", wid[-1], "100", "150", "windowfocus", wid[-1]],
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
    subprocess.run(["xdotool", "type", "--delay", "2", "abcdefghij" * 20], env=env, timeout=60)
    subprocess.run(["xdotool", "key", "--delay", "2"] + ["Left"] * 200, env=env, timeout=60)
    time.sleep(1.0)
    typing_ticks = (cpu_ticks(target) or before) - before
    os.killpg(proc.pid, signal.SIGKILL)
    proc.wait()
    probe.kill()
    samples = [tuple(map(float, line.split())) for line in probe.stdout.read().splitlines() if line.strip()]
    shutil.rmtree(home, ignore_errors=True)
    return start, samples, idle_ms, peak, typing_ticks * 1000 / TICK


def first_screen(start, samples, base, settled):
    threshold = base + 0.5 * (settled - base)
    for t, dark in samples:
        if t >= start and dark >= threshold and settled > base:
            return t - start
    return float("nan")


def settled_count(samples, idle_at):
    before = [d for t, d in samples if t <= idle_at]
    return before[-1] if before else 0


def measure(screen, editor, quillet, files, name, runs, timeout):
    empty = run_once(screen, editor, quillet, files["empty.txt"], 15)
    base = settled_count(empty[1], empty[0] + empty[2] + 500)
    rows = []
    for _ in range(runs):
        start, samples, idle, peak, typing = run_once(screen, editor, quillet, files[name], timeout)
        settled = settled_count(samples, start + idle + 500)
        rows.append((first_screen(start, samples, base, settled), idle, peak, typing))
    med = lambda i: statistics.median(r[i] for r in rows)
    return {"first_ms": med(0), "idle_ms": med(1), "peak_mb": med(2) / 1024, "typing_cpu_ms": med(3),
            "empty_peak_mb": empty[3] / 1024}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quillet", required=True)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--size-mb", type=int, default=100)
    ap.add_argument("--editors", default="quillet,vim,nano,mousepad,gedit,featherpad")
    ap.add_argument("--files", default="lines.txt,oneline.txt,small.txt")
    ap.add_argument("--timeout", type=float, default=120)
    args = ap.parse_args()
    HERE_BUILD[0] = os.path.dirname(os.path.abspath(args.quillet))
    folder = tempfile.mkdtemp(prefix="peers-files-")
    files = make_files(folder, args.size_mb)
    screen = Screen()
    results = {}
    try:
        for name in args.files.split(","):
            for editor in args.editors.split(","):
                results[(name, editor)] = measure(screen, editor, args.quillet, files, name, args.runs,
                                                  args.timeout)
                r = results[(name, editor)]
                print("%-12s %-11s first %8.0f ms  idle %8.0f ms  peak %7.1f MB  typing %6.0f ms" %
                      (name, editor, r["first_ms"], r["idle_ms"], r["peak_mb"], r["typing_cpu_ms"]),
                      file=sys.stderr)
    finally:
        screen.close()
        shutil.rmtree(folder, ignore_errors=True)
    print("| file | editor | first screen ms | idle ms | peak MB | typing CPU ms | quillet/editor first | quillet/editor idle |")
    print("|---|---|---|---|---|---|---|---|")
    for (name, editor), r in results.items():
        q = results.get((name, "quillet"))
        ratio = lambda k: (q[k] / r[k]) if q and r[k] else float("nan")
        print("| %s | %s | %.0f | %.0f | %.1f | %.0f | %.2f | %.2f |" %
              (name, editor, r["first_ms"], r["idle_ms"], r["peak_mb"], r["typing_cpu_ms"],
               ratio("first_ms"), ratio("idle_ms")))


if __name__ == "__main__":
    main()
