#!/usr/bin/env python3
"""Time from starting the desktop game to its first frame on screen, for one or more builds side by
side in one run (alternating, so a busy machine weighs on each alike): the time from spawning the
process until it logs "First frame shown" (with --verbose), median and spread of several runs.

    bench/startup_bench.py [--runs 15] [BINARY ...]    (default: build/release/mergevolley)
Needs an X display; without one it starts a private Xvfb. Each run has a fresh data directory and no
sound card is needed (the game then plays silent)."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def first_frame_ms(binary, display):
    data = tempfile.mkdtemp(prefix="mv-startup-")
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    start = time.perf_counter()
    p = subprocess.Popen([binary, "--verbose", "--data-dir", data], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, env=env)
    try:
        for line in p.stderr:
            if "First frame shown" in line:
                return 1000.0 * (time.perf_counter() - start)
        raise RuntimeError("%s ended without a first frame" % binary)
    finally:
        p.kill()
        p.wait()
        shutil.rmtree(data, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("binaries", nargs="*", default=[os.path.join(ROOT, "build", "release", "mergevolley")])
    a = ap.parse_args()
    xvfb = None
    display = os.environ.get("DISPLAY")
    if not display:
        display = ":%d" % (90 + os.getpid() % 100)
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1440x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
    try:
        times = {b: [] for b in a.binaries}
        for b in a.binaries:
            first_frame_ms(b, display)  # warm the file cache
        for _ in range(a.runs):
            for b in a.binaries:
                times[b].append(first_frame_ms(b, display))
        for b, t in times.items():
            print("%-60s median %6.1f ms  (min %6.1f, max %6.1f, %d runs)" %
                  (b, statistics.median(t), min(t), max(t), len(t)))
    finally:
        if xvfb:
            xvfb.kill()
            xvfb.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
