#!/usr/bin/env python3
"""Speed and size of the web build, side by side with the desktop build and, optionally, with another
build of the page (an older one), in one run:
  - headless game seconds per wall second: node running headless.js against the native binary;
  - the page in headless Chromium on a phone screen (390 x 844, pixel ratio 3) with its CPU slowed
    down --throttle times (the DevTools protocol's Emulation.setCPUThrottlingRate, a low-end phone's
    stand-in): the work of each frame of autoplay (game, drawing, upload; median, 99th percentile,
    worst and the frames over 16.7 ms), the main thread's busy time while the board stands still (from
    the moment the page rests, and how long that took after opening it), and
    the time from opening the page to its first frame; medians over --runs visits;
  - the download: .wasm + .js + the fonts' .data package + the page, gzip'd.

    bench/web_bench.py [--turns 2000] [--frames 600] [--runs 3] [--throttle 4] [--against DIR]
                       [--query Q [--query Q2 ...]]
Each --query is added to the page's address and measured as a page of its own, side by side (for
instance --query '' --query '&gl=0': WebGL's frame and the rasteriser's).
Needs scripts/web --build-only and build/release/mergevolley; --against is another build's build/web."""
import argparse
import gzip
import json
import os
import statistics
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


def wait_for(driver, script, timeout=120):
    end = time.time() + timeout
    while not driver.execute_script(script):
        if time.time() > end:
            sys.exit("timed out: " + script)
        time.sleep(0.05)


def first_frame_ms(driver, url):
    """From the start of the navigation to the first frame the game drew (performance.now() then)."""
    driver.get(url)
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "const look = () => (window.mergevolley && window.mergevolley.ready &&"
        "  window.mergevolley.state().frames >= 1) ? done(performance.now()) : setTimeout(look, 5);"
        "look();")


def busy_ms(driver):
    metrics = driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
    return 1000.0 * next(m["value"] for m in metrics if m["name"] == "TaskDuration")


# The times between animation frames, as the browser shows them (a frame the GPU could not finish
# in time shows later); collected from the page's own requestAnimationFrame.
INTERVALS = ("window.mvIntervals = []; let last = 0; const tick = (t) => {"
             "  if (last) window.mvIntervals.push(t - last); last = t;"
             "  if (window.mvIntervals.length < %d) requestAnimationFrame(tick); };"
             "requestAnimationFrame(tick);")


def visit(driver, base, a, query):
    """One visit's figures: frame work of autoplay, still-board busy share, first frame."""
    first = first_frame_ms(driver, base + "?seed=%d&play=3%s" % (7 + a.run, query))
    # A still board: the player's game waiting for a move, once what idles has come to rest: from when
    # the page says it rests, but not before 3 s (a page that never rests: from 10 s on). How long
    # that took is a figure of its own.
    opened = time.time()
    while time.time() - opened < 10 and not driver.execute_script(
            "return window.mergevolley.state().restMs > 0"):
        time.sleep(0.05)
    settled = time.time() - opened
    time.sleep(max(0.0, 3 - settled))
    b0, t0 = busy_ms(driver), time.time()
    time.sleep(a.still)
    still = (busy_ms(driver) - b0) / (1000.0 * (time.time() - t0))
    driver.get(base + "?seed=1&play=3&autoplay=1%s" % query)
    wait_for(driver, "return !!(window.mergevolley && window.mergevolley.ready)")
    start = driver.execute_script("return window.mergevolley.state().frames")
    driver.execute_script(INTERVALS % a.frames)
    while driver.execute_script("return window.mergevolley.state().frames") < start + a.frames + 30:
        time.sleep(0.25)
    times = driver.execute_script("return window.mergevolley.frameTimes(%d)" % a.frames)
    shown = driver.execute_script("return window.mvIntervals")
    return {"median": percentile(times, 0.5), "p99": percentile(times, 0.99), "max": max(times),
            "shown": percentile(shown, 0.5), "shownP99": percentile(shown, 0.99),
            "over": sum(1 for t in times if t > 16.7), "still": 100 * still, "first": first,
            "settled": settled,
            "pixels": driver.execute_script(
                "const c = document.getElementById('canvas'); return [c.width, c.height];")}


def download(web):
    def gz(name):
        with open(os.path.join(web, name), "rb") as f:
            return len(gzip.compress(f.read(), 9))
    return sum(gz(n) for n in ["mergevolley.wasm", "mergevolley.js", "mergevolley.data", "index.html"]) / 1e6


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--turns", type=int, default=2000)
    ap.add_argument("--frames", type=int, default=600)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--throttle", type=float, default=4)
    ap.add_argument("--still", type=float, default=10, help="seconds of a still board")
    ap.add_argument("--against", help="another build's web folder, measured beside this one")
    ap.add_argument("--query", action="append",
                    help="added to the page's address (&pixels=N, &gl=0); several are measured side by side")
    ap.add_argument("--no-headless", action="store_true", help="skip the node/native comparison")
    a = ap.parse_args()

    if not a.no_headless:
        args = ["--headless", "--autoplay", "--seed", "1", "--play-time", "2", "--max-turns", str(a.turns)]
        native = headless([NATIVE] + args)
        web = headless(["node", "--no-experimental-fetch", os.path.join(WEB, "headless.js")] + args)
        same = ({k: v for k, v in native.items() if k != "wallSeconds"} ==
                {k: v for k, v in web.items() if k != "wallSeconds"})
        rn = native["gameSeconds"] / native["wallSeconds"]
        rw = web["gameSeconds"] / web["wallSeconds"]
        print("headless, %d turns: native %.0f game s/wall s (%.2f s), web/node %.0f (%.2f s): web = %.2f x native%s"
              % (a.turns, rn, native["wallSeconds"], rw, web["wallSeconds"], rw / rn,
                 "" if same else "  (SUMMARIES DIFFER)"))

    queries = a.query or [""]
    builds = [("this build", WEB)] + ([("against", os.path.abspath(a.against))] if a.against else [])
    pages = [((name + " " + q).strip() if len(queries) > 1 else name, d, q) for name, d in builds for q in queries]
    servers = {d: web_test.Server(directory=d) for _, d in builds}
    results = {name: [] for name, _, _ in pages}
    driver = web_test.phone_browser()
    try:
        driver.execute_cdp_cmd("Performance.enable", {})
        driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": a.throttle})
        for a.run in range(a.runs):
            for name, d, q in pages:  # side by side, turn about
                results[name].append(visit(driver, "http://127.0.0.1:%d/" % servers[d].port, a, q))
    finally:
        driver.quit()
        for s in servers.values():
            s.stop()

    print("page at 390x844 x3, CPU throttled %gx, medians of %d visits:" % (a.throttle, a.runs))
    for name, d, _ in pages:
        r = results[name]
        med = lambda k: statistics.median(v[k] for v in r)
        print("  %-10s frame of play median %.2f ms, p99 %.2f ms, worst %.2f ms, %s frames over 16.7 ms in %d; "
              "shown every %.1f ms (p99 %.1f); still board %.1f %% of a core (at rest after %.1f s); "
              "first frame %.0f ms; canvas %s; "
              "download %.2f MB gzip'd"
              % (name, med("median"), med("p99"), med("max"), [v["over"] for v in r], a.frames, med("shown"),
                 med("shownP99"), med("still"), med("settled"), med("first"), "x".join(map(str, r[0]["pixels"])),
                 download(d)))


if __name__ == "__main__":
    main()
