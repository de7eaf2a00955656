#!/usr/bin/env python3
"""Speed and size of the web build, side by side with the desktop build, in one run:
  - headless game seconds per wall second: node running headless.js against the native binary;
  - the page's frame time in headless Chromium on a phone screen (390 x 844, pixel ratio 3): the work
    of each frame (game, drawing, upload), median and 99th percentile over 600 frames of autoplay;
  - the download: .wasm + .js gzip'd (and the fonts' .data package).

    bench/web_bench.py [--turns 2000] [--frames 600]
Needs scripts/web --build-only and build/release/mergevolley."""
import argparse
import gzip
import json
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import web_test  # noqa: E402  (the same server and phone browser as the tests)

WEB = os.path.join(ROOT, "build", "web")
NATIVE = os.path.join(ROOT, "build", "release", "mergevolley")


def headless(cmd):
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(p * len(s)))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--turns", type=int, default=2000)
    ap.add_argument("--frames", type=int, default=600)
    a = ap.parse_args()

    args = ["--headless", "--autoplay", "--seed", "1", "--play-time", "2", "--max-turns", str(a.turns)]
    native = headless([NATIVE] + args)
    web = headless(["node", "--no-experimental-fetch", os.path.join(WEB, "headless.js")] + args)
    same = {k: v for k, v in native.items() if k != "wallSeconds"} == {k: v for k, v in web.items() if k != "wallSeconds"}
    rn = native["gameSeconds"] / native["wallSeconds"]
    rw = web["gameSeconds"] / web["wallSeconds"]
    print("headless, %d turns: native %.0f game s/wall s (%.2f s), web/node %.0f (%.2f s): web = %.2f x native%s"
          % (a.turns, rn, native["wallSeconds"], rw, web["wallSeconds"], rw / rn, "" if same else "  (SUMMARIES DIFFER)"))

    server = web_test.Server()
    driver = web_test.phone_browser()
    try:
        driver.get("http://127.0.0.1:%d/?seed=1&play=3&autoplay=1" % server.port)
        end = time.time() + 60
        while not driver.execute_script("return !!(window.mergevolley && window.mergevolley.ready)"):
            if time.time() > end:
                sys.exit("the page did not start")
            time.sleep(0.1)
        start = driver.execute_script("return window.mergevolley.state().frames")
        t0 = time.time()
        while driver.execute_script("return window.mergevolley.state().frames") < start + a.frames + 30:
            time.sleep(0.25)
        elapsed = time.time() - t0
        times = driver.execute_script("return window.mergevolley.frameTimes(%d)" % a.frames)
        dpr = driver.execute_script("return [window.innerWidth, window.innerHeight, window.devicePixelRatio]")
        print("page at %dx%d x%g, %d frames of autoplay: frame work median %.2f ms, p99 %.2f ms, max %.2f ms "
              "(%.0f frames/s shown by headless Chromium)"
              % (dpr[0], dpr[1], dpr[2], len(times), percentile(times, 0.5), percentile(times, 0.99), max(times),
                 (a.frames + 30) / elapsed))
    finally:
        driver.quit()
        server.stop()

    def gz(name):
        with open(os.path.join(WEB, name), "rb") as f:
            return len(gzip.compress(f.read(), 9))
    code = gz("mergevolley.wasm") + gz("mergevolley.js")
    print("download: mergevolley.wasm + .js %.2f MB gzip'd (%.2f MB raw); fonts package %.2f MB gzip'd"
          % (code / 1e6, (os.path.getsize(os.path.join(WEB, "mergevolley.wasm")) +
                          os.path.getsize(os.path.join(WEB, "mergevolley.js"))) / 1e6, gz("mergevolley.data") / 1e6))


if __name__ == "__main__":
    main()
