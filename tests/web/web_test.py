#!/usr/bin/env python3
"""The web build where players meet it: node runs the headless game, headless Chromium plays the page
on a phone screen (390 x 844 CSS pixels, pixel ratio 3, touch).

    tests/web/web_test.py [--web build/web] [--native build/release/mergevolley]

Needs a built build/web (scripts/web --build-only) and the desktop binary (for the same-game and
picture comparisons)."""
import argparse
import functools
import http.server
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WEB = os.path.join(ROOT, "build", "web")
NATIVE = os.path.join(ROOT, "build", "release", "mergevolley")
NODE = ["node", "--no-experimental-fetch"]


def summary(cmd):
    out = subprocess.run(cmd, check=True, capture_output=True, text=True, timeout=600).stdout
    line = json.loads(out.strip().splitlines()[-1])
    line.pop("wallSeconds")
    return line


class SameGameEverywhere(unittest.TestCase):
    """One seed plays one game: the desktop binary and the WebAssembly build print the same summary."""

    def run_both(self, args):
        native = summary([NATIVE, "--headless", "--autoplay"] + args)
        web = summary(NODE + [os.path.join(WEB, "headless.js"), "--headless", "--autoplay"] + args)
        return native, web

    def test_seeds_give_the_same_summary(self):
        # The first game (tutorial) and later ones, with boss levels and game overs among them.
        for seed, play in [(1, 1), (2, 3), (7, 2), (31, 5)]:
            with self.subTest(seed=seed, play=play):
                native, web = self.run_both(["--seed", str(seed), "--play-time", str(play), "--max-turns", "400"])
                self.assertEqual(native, web)
                self.assertGreater(native["turns"], 0)

    def test_a_game_kept_in_a_data_dir_resumes_alike(self):
        # Each build keeps its own store (SQLite on the desktop, a snapshot file for node): stopping
        # after 60 turns and going on for 60 more gives the same game on both.
        dirs = [tempfile.mkdtemp(prefix="mv-web-test-") for _ in range(2)]
        try:
            for _ in range(2):
                args = ["--seed", "5", "--play-time", "2", "--max-turns", "60"]
                native = summary([NATIVE, "--headless", "--autoplay", "--data-dir", dirs[0]] + args)
                web = summary(NODE + [os.path.join(WEB, "headless.js"), "--headless", "--autoplay",
                                      "--data-dir", dirs[1]] + args)
                self.assertEqual(native, web)
            self.assertTrue(os.path.exists(os.path.join(dirs[1], "prefs.json")))
        finally:
            for d in dirs:
                shutil.rmtree(d, ignore_errors=True)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Server:
    """The build folder on the loopback, on a port of its own."""

    def __init__(self):
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=WEB))
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def phone_browser(extra_args=()):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    for a in ["--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--use-angle=swiftshader",
              "--enable-unsafe-swiftshader", "--disable-gpu-sandbox"] + list(extra_args):
        options.add_argument(a)
    options.add_experimental_option("mobileEmulation", {
        "deviceMetrics": {"width": 390, "height": 844, "pixelRatio": 3.0, "touch": True},
        "userAgent": "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) "
                     "Chrome/120.0 Mobile Safari/537.36"})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver_path = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(service=Service(driver_path), options=options)


class PhonePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()
        cls.driver = phone_browser()
        cls.base = "http://127.0.0.1:%d/" % cls.server.port

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.stop()

    def js(self, script):
        return self.driver.execute_script(script)

    def wait(self, what, check, timeout=60):
        end = time.time() + timeout
        while time.time() < end:
            value = check()
            if value:
                return value
            time.sleep(0.1)
        self.fail("timed out waiting for " + what)

    def open(self, query):
        self.driver.get(self.base + query)
        self.wait("the game to start", lambda: self.js("return !!(window.mergevolley && window.mergevolley.ready)"))

    def state(self):
        return self.js("return window.mergevolley.state()")

    def wait_resting(self):
        # The board waits for the player: a move can be suggested and no turn is playing.
        return self.wait("a resting board", lambda: not self.state()["locking"] and
                         self.js("return window.mergevolley.suggestDrag()"))

    def severe_logs(self):
        return [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]

    def canvas_rect(self):
        return self.js("const r = document.getElementById('canvas').getBoundingClientRect();"
                       "return [r.left, r.top, r.width, r.height];")

    def test_1_the_page_loads_cleanly_and_draws_the_board_as_the_desktop_does(self):
        from PIL import Image, ImageChops
        self.driver.get_log("browser")  # drop what came before
        self.open("?seed=11&play=3")
        self.assertEqual(self.severe_logs(), [])
        # The same game on the desktop, its picture taken offscreen once the board rests.
        frames = 240
        self.wait("the page's board to settle", lambda: self.state()["frames"] >= frames)
        self.wait_resting()
        shot = Image.open(io.BytesIO(self.driver.find_element("id", "canvas").screenshot_as_png)).convert("RGB")
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "native.png")
            subprocess.run([NATIVE, "--screenshot", path, "--frames", str(frames), "--seed", "11", "--play-time", "3",
                            "--size", "720x1280"], check=True, capture_output=True, timeout=120)
            native = Image.open(path).convert("RGB")
        # The page shows the game's 720 x 1280 frame scaled to the canvas (1170 x 2080 device pixels
        # here) with linear filtering: compared at a quarter of the frame's size, where that filtering
        # and the screenshot's own scaling leave a few levels of difference at most. What may honestly
        # differ is what moves: the waiting shooter's bob and the bomb button's pulse, about one per
        # cent of the picture at most. A missing, misplaced or miscoloured board (red and blue
        # swapped, a frame drawn at the wrong scale) differs in far more.
        size = (180, 320)
        a = shot.resize(size, Image.BOX)
        b = native.resize(size, Image.BOX)
        diff = ImageChops.difference(a, b).getdata()
        close = sum(1 for p in diff if max(p) <= 16) / float(size[0] * size[1])
        print("\npage vs desktop picture: %.2f %% of pixels within 16 levels" % (100 * close), file=sys.stderr)
        self.assertGreaterEqual(close, 0.98)

    def drag(self, drag):
        """The finger's path of a suggested move, as a player's touch drag."""
        from selenium.webdriver.common.actions.action_builder import ActionBuilder
        from selenium.webdriver.common.actions.pointer_input import PointerInput
        from selenium.webdriver.common.actions import interaction
        left, top, width, height = self.canvas_rect()
        at = lambda p: (int(left + p[0] * width), int(top + p[1] * height))
        finger = PointerInput(interaction.POINTER_TOUCH, "finger")
        actions = ActionBuilder(self.driver, mouse=finger, duration=30)
        x0, y0 = at(drag["press"])
        x1, y1 = at(drag["release"])
        actions.pointer_action.move_to_location(x0, y0).pointer_down()
        for i in range(1, 7):
            actions.pointer_action.move_to_location(int(x0 + (x1 - x0) * i / 6), int(y0 + (y1 - y0) * i / 6))
        actions.pointer_action.pause(0.15).pointer_up()
        actions.perform()

    def test_2_a_touch_drag_plays_a_turn_and_a_reload_resumes_it(self):
        self.open("?seed=12&play=3")
        drag = self.wait_resting()
        before = self.state()
        self.drag(drag)
        self.wait("the turn to be played", lambda: self.state()["turn"] == before["turn"] + 1)
        self.wait_resting()
        after = self.state()
        self.driver.refresh()
        self.wait("the game to start again", lambda: self.js("return !!(window.mergevolley && window.mergevolley.ready)"))
        resumed = self.state()
        self.assertEqual((resumed["level"], resumed["turn"]), (after["level"], after["turn"]))
        self.assertEqual(self.severe_logs(), [])

    def test_3_offline_reload_still_starts(self):
        self.open("?seed=13&play=3")
        # The service worker has cached the game once it is active and controls the page.
        self.wait("the service worker", lambda: self.js(
            "return !!navigator.serviceWorker && navigator.serviceWorker.controller !== null"), timeout=30)
        cached = self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "caches.keys().then(names => done(names.filter(n => n.startsWith('mergevolley-'))));")
        self.assertEqual(len(cached), 1)
        self.server.stop()
        try:
            self.driver.refresh()
            self.wait("the game to start offline",
                      lambda: self.js("return !!(window.mergevolley && window.mergevolley.ready)"))
            self.assertIsNotNone(self.state())
        finally:
            type(self).server = Server()  # for any later test: a new port
            type(self).base = "http://127.0.0.1:%d/" % self.server.port

    def test_5_the_games_http_client_answers_on_the_page(self):
        self.open("?seed=15&play=3")
        get = lambda url: self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.mergevolley.httpGet(arguments[0]).then(done);", url)
        ok = get(self.base + "manifest.webmanifest")
        self.assertEqual(ok["status"], 200)
        self.assertIn("Merge Volley", ok["body"])
        self.assertEqual(get(self.base + "no-such-file")["status"], 404)
        closed = Server()
        closed.stop()  # a port nobody listens on any more
        self.assertEqual(get("http://127.0.0.1:%d/" % closed.port)["status"], 0)

    def test_6_sound_starts_with_the_first_touch_and_keeps_flowing(self):
        self.driver.get_log("browser")
        self.open("?seed=16&play=3")
        drag = self.wait_resting()
        # Nothing sounds, and no audio context exists, before the player touches the game.
        self.assertFalse(self.state()["audio"]["started"])
        self.assertEqual(self.js("return window.mergevolley.audioStates()"), [])
        before = self.state()
        self.drag(drag)
        self.wait("the turn to be played", lambda: self.state()["turn"] == before["turn"] + 1)
        audio = self.state()["audio"]
        self.assertTrue(audio["started"])
        self.assertFalse(audio["silent"])
        self.wait("the audio context to run", lambda: "running" in self.js("return window.mergevolley.audioStates()"))
        # The frames keep the card fed: far more than the queue holds (six buffers of 1024 samples)
        # goes through it, so the played buffers come back and are filled again.
        queued = self.state()["audio"]["samplesQueued"]
        self.wait("a second of sound to be queued",
                  lambda: self.state()["audio"]["samplesQueued"] >= queued + 44100, timeout=30)
        self.assertEqual([e for e in self.driver.get_log("browser") if "OpenAL error" in e["message"]], [])
        self.assertEqual(self.severe_logs(), [])

    def test_7_without_web_audio_the_game_plays_on_silent(self):
        blocker = self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": (
            "window.AudioContext = undefined; window.webkitAudioContext = undefined;")})
        try:
            self.driver.get_log("browser")
            self.open("?seed=17&play=3")
            drag = self.wait_resting()
            before = self.state()
            self.drag(drag)
            self.wait("the turn to be played", lambda: self.state()["turn"] == before["turn"] + 1)
            audio = self.state()["audio"]
            self.assertTrue(audio["started"])
            self.assertTrue(audio["silent"])
            self.assertEqual(audio["samplesQueued"], 0)
            frames = self.state()["frames"]
            self.wait("the game to go on", lambda: self.state()["frames"] > frames + 30)
            self.assertEqual(self.severe_logs(), [])
        finally:
            self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                        {"identifier": blocker["identifier"]})

    def test_4_full_storage_shows_a_toast_and_the_game_plays_on(self):
        blocker = self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": (
            "Storage.prototype.setItem = function () {"
            "  throw new DOMException('The quota has been exceeded.', 'QuotaExceededError'); };")})
        try:
            self.driver.get_log("browser")
            self.open("?seed=14&play=3&autoplay=1")
            start = self.state()["turn"]
            # Every turn is saved: the first one that fails brings the toast.
            self.wait("a few turns", lambda: self.state()["turn"] >= start + 2)
            toast = self.driver.find_element("id", "toast")
            self.assertIn("cannot be saved", toast.get_attribute("textContent"))
            frames = self.state()["frames"]
            self.wait("the game to go on", lambda: self.state()["frames"] > frames + 30)
            self.assertEqual(self.severe_logs(), [])
        finally:
            self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                        {"identifier": blocker["identifier"]})


class BrowserWithoutWebGl(unittest.TestCase):
    def test_a_clear_page_says_what_is_missing(self):
        server = Server()
        driver = phone_browser(["--disable-webgl"])
        try:
            driver.get("http://127.0.0.1:%d/" % server.port)
            end = time.time() + 30
            while not driver.find_element("id", "unsupported").is_displayed():
                self.assertLess(time.time(), end, "no message for a browser without WebGL 2")
                time.sleep(0.1)
            self.assertIn("WebGL 2", driver.find_element("id", "unsupported-text").text)
            self.assertFalse(driver.find_element("id", "loading").is_displayed())
        finally:
            driver.quit()
            server.stop()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", default=WEB)
    parser.add_argument("--native", default=NATIVE)
    args, rest = parser.parse_known_args()
    WEB, NATIVE = os.path.abspath(args.web), os.path.abspath(args.native)
    for needed in [os.path.join(WEB, "index.html"), os.path.join(WEB, "headless.js"), NATIVE]:
        if not os.path.exists(needed):
            sys.exit("missing %s: build with scripts/web --build-only and scripts/build release" % needed)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
