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
import urllib.parse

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

    def test_a_first_death_in_a_data_dir_is_logged_and_kept_alike(self):
        # The random bot loses the very first game on level 1 within these turns: both builds log the
        # first death in the folder's analytics file and keep its record in the folder's database.
        dirs = [tempfile.mkdtemp(prefix="mv-web-test-") for _ in range(2)]
        try:
            args = ["--headless", "--autoplay", "--bot", "random", "--seed", "1", "--play-time", "1",
                    "--max-turns", "60"]
            native = summary([NATIVE] + args + ["--data-dir", dirs[0]])
            web = summary(NODE + [os.path.join(WEB, "headless.js")] + args + ["--data-dir", dirs[1]])
            self.assertEqual(native, web)
            self.assertGreaterEqual(web["gameOvers"], 1)

            def kept(folder):
                with open(os.path.join(folder, "analytics.jsonl")) as f:
                    events = [json.loads(line)["name"] for line in f if line.strip()]
                with open(os.path.join(folder, "database.json")) as f:
                    tree = json.load(f)
                records = {(level, turns): [r["PlaybackData"] for r in runs.values()]
                           for level, ranges in tree.items() for turns, runs in ranges.items()}
                return events, records, tree

            native_events, native_records, _ = kept(dirs[0])
            web_events, web_records, web_tree = kept(dirs[1])
            self.assertTrue([e for e in web_events if e.startswith("firstTimeDie_1_")], web_events)
            self.assertEqual(web_events, native_events)
            self.assertEqual(web_records, native_records)
            # The designers' tool lists the node run's record from its folder.
            listed = subprocess.run([NATIVE, "deaths", "list", "--data-dir", dirs[1]], capture_output=True,
                                    text=True, timeout=60)
            self.assertEqual(listed.returncode, 0, listed.stderr)
            key = next(iter(next(iter(web_tree["FirstDie_1"].values()))))
            self.assertIn(key, listed.stdout)
        finally:
            for d in dirs:
                shutil.rmtree(d, ignore_errors=True)


class TheSameCommandLine(unittest.TestCase):
    """node's runner reads its flags as the desktop binary does: a bad value stops both with the same
    message and exit code 2, before a frame is played."""

    def run_both(self, args):
        native = subprocess.run([NATIVE] + args, capture_output=True, text=True, timeout=60)
        web = subprocess.run(NODE + [os.path.join(WEB, "headless.js")] + args, capture_output=True, text=True,
                             timeout=60)
        return native, web

    def test_bad_values_are_refused_alike(self):
        for bad in [["--dt", "nan"], ["--dt", "0.6"], ["--seed", "-1"], ["--seed", "18446744073709551616"],
                    ["--max-turns", "x"], ["--max-turns", "2147483648"], ["--play-time", "0"],
                    ["--bot", "smart"], ["--no-such-flag"], ["--seed"]]:
            with self.subTest(args=bad):
                native, web = self.run_both(["--headless", "--autoplay"] + bad)
                self.assertEqual(native.returncode, 2, native.stderr)
                self.assertEqual(web.returncode, 2, web.stderr)
                self.assertEqual(web.stderr, native.stderr)
                self.assertEqual(web.stdout, "")
        native, web = self.run_both(["--headless"])
        self.assertEqual((web.returncode, web.stderr), (2, native.stderr))

    def test_what_needs_the_desktop_is_refused(self):
        both = ["--headless", "--autoplay"]
        for args in [both + ["--screenshot", "x.png"], both + ["--audio-out", "x.wav"],
                     both + ["--database-url", "https://db.example.com"], both + ["--size", "100x100"],
                     both + ["level", "3"], ["--autoplay"]]:
            with self.subTest(args=args):
                web = subprocess.run(NODE + [os.path.join(WEB, "headless.js")] + args,
                                     capture_output=True, text=True, timeout=60)
                self.assertEqual(web.returncode, 2, web.stderr)
                self.assertIn("headless.js runs --headless --autoplay only", web.stderr)
                self.assertEqual(web.stdout, "")

    def test_good_values_play_alike(self):
        args = ["--headless", "--autoplay", "--seed", "18446744073709551615", "--dt", "0.02", "--max-turns", "15",
                "--play-time", "2", "--bot", "random"]
        native = summary([NATIVE] + args)
        self.assertEqual(summary(NODE + [os.path.join(WEB, "headless.js")] + args), native)
        self.assertEqual(native["bot"], "random")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extra = {}  # path -> text served beside the build folder's files (a settings.json), or a status

    def log_message(self, *args):
        pass

    def do_GET(self):
        text = self.extra.get(urllib.parse.urlsplit(self.path).path)
        if text is None:
            return super().do_GET()
        if isinstance(text, int):
            return self.send_error(text)
        body = text.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/javascript" if self.path.endswith(".js") else "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server:
    """The build folder on the loopback, on a port of its own; `extra` adds files ({"/settings.json": text})."""

    def __init__(self, extra=None, directory=None):
        # The test may change `extra` between visits.
        handler = type("Handler", (QuietHandler,), {"extra": extra if extra is not None else {}})
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                     functools.partial(handler, directory=directory or WEB))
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


# Phone screens in CSS pixels and their pixel ratios: a small phone, and 9:16 to 9:19.5 ones.
PHONES = [(320, 568, 2), (360, 640, 3), (390, 844, 3), (430, 932, 3)]
PHONE = (390, 844, 3)  # the browser's own


class PhonePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.extra = {}
        cls.server = Server(cls.extra)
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

    def screen(self, width, height, ratio, mobile=True):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": ratio, "mobile": mobile})

    def tearDown(self):
        self.screen(*PHONE)

    def layout(self):
        return self.js("return window.mergevolley.layout()")

    def button(self, name):
        return next((b for b in self.layout()["buttons"] if b["name"] == name), None)

    def finger(self):
        """A touch's actions, to be performed."""
        from selenium.webdriver.common.actions.action_builder import ActionBuilder
        from selenium.webdriver.common.actions.pointer_input import PointerInput
        from selenium.webdriver.common.actions import interaction
        return ActionBuilder(self.driver, mouse=PointerInput(interaction.POINTER_TOUCH, "finger"), duration=30)

    def tap(self, x, y):
        actions = self.finger()
        actions.pointer_action.move_to_location(int(x), int(y)).pointer_down().pause(0.08).pointer_up()
        actions.perform()

    def check_readable_and_touchable(self, width, when):
        """Every text at least 12 CSS pixels tall on a 360 CSS pixels wide phone (proportionally less on a
        narrower one), the digits of numbers larger; every touch area at least 44 x 44 CSS pixels."""
        laid = self.layout()
        least = 12.0 * min(1.0, width / 360.0)
        self.assertTrue(laid["texts"] and laid["buttons"], laid)
        small = [(t["name"], t["text"], round(t["px"], 1)) for t in laid["texts"]
                 if t["px"] < (least * 1.25 if t["number"] else least)]
        self.assertEqual(small, [], "%s at %d CSS px wide: texts too small to read" % (when, width))
        tight = [(b["name"], round(b["w"]), round(b["h"])) for b in laid["buttons"] if min(b["w"], b["h"]) < 44]
        self.assertEqual(tight, [], "%s at %d CSS px wide: buttons too small to touch" % (when, width))
        return laid

    def test_1_the_page_loads_cleanly_and_draws_the_board_as_the_desktop_does(self):
        # WebGL fills the canvas's full device pixels from the shapes the game records.
        self.check_board_as_the_desktop_draws_it("")
        self.assertEqual(self.js("const c = document.getElementById('canvas'); return [c.width, c.height];"),
                         [PHONE[0] * PHONE[2], PHONE[1] * PHONE[2]])

    def test_1_our_rasteriser_draws_the_board_on_the_page_as_on_the_desktop(self):
        self.check_board_as_the_desktop_draws_it("&gl=0")

    def test_1_a_lost_webgl_context_is_set_up_again_and_drawn_whole(self):
        # A phone takes the GPU from the page (another app, the screen off) and gives it back empty.
        for query in ["", "&gl=0"]:
            with self.subTest(query=query):
                self.check_board_as_the_desktop_draws_it(query, lose_context=True)

    def lose_and_restore_context(self):
        context = "document.getElementById('canvas').getContext('webgl2')"
        self.js("window.__glLoss = %s.getExtension('WEBGL_lose_context'); window.__glLoss.loseContext();"
                % context)
        self.wait("the context to be lost", lambda: self.js("return %s.isContextLost()" % context))
        presented = self.state()["presented"]
        self.js("window.__glLoss.restoreContext()")
        self.wait("the context to come back", lambda: not self.js("return %s.isContextLost()" % context))
        self.wait("a frame drawn again", lambda: self.state()["presented"] > presented)

    def check_board_as_the_desktop_draws_it(self, query, lose_context=False):
        from PIL import Image, ImageChops
        self.driver.get_log("browser")  # drop what came before
        self.open("?seed=11&play=3" + query)
        logs = self.driver.get_log("browser")
        self.assertEqual([e for e in logs if e["level"] == "SEVERE" or "WebGL" in e["message"]], [])
        # The same game on the desktop, its picture taken offscreen once the board rests.
        frames = 240
        self.wait("the page's board to settle", lambda: self.state()["frames"] >= frames)
        self.wait_resting()
        if lose_context:
            self.lose_and_restore_context()
        shot = Image.open(io.BytesIO(self.driver.find_element("id", "canvas").screenshot_as_png)).convert("RGB")
        # The page draws the frame at the canvas's own pixels, laid out for its shape: the desktop's
        # reference picture is taken at that very size.
        width, height = self.js("const c = document.getElementById('canvas'); return [c.width, c.height];")
        self.assertGreater(height / width, 2.0)  # the phone's 9:19.5, not 9:16
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "native.png")
            subprocess.run([NATIVE, "--screenshot", path, "--frames", str(frames), "--seed", "11", "--play-time", "3",
                            "--size", "%dx%d" % (width, height)], check=True, capture_output=True, timeout=120)
            native = Image.open(path).convert("RGB")
        self.assertEqual(native.size, (width, height))
        # The screenshot holds the device's pixels, which the canvas's fill 1:1 unless the page drew
        # fewer (its cap on a frame's pixels): compared at a quarter of the frame's size, where that
        # scaling leaves a few levels of difference at most. What may honestly differ is what moves:
        # the waiting shooter's bob and the bomb button's pulse, about one per cent of the picture at
        # most. A missing, misplaced or miscoloured board (red and blue swapped, a frame drawn at the
        # wrong scale or laid out for another shape) differs in far more.
        size = (width // 4, height // 4)
        a = shot.resize(size, Image.BOX)
        b = native.resize(size, Image.BOX)
        diff = ImageChops.difference(a, b).getdata()
        close = sum(1 for p in diff if max(p) <= 16) / float(size[0] * size[1])
        self.assertEqual(shot.size, (PHONE[0] * PHONE[2], PHONE[1] * PHONE[2]))  # the whole screen, no bars
        print("\npage%s vs desktop picture at %dx%d: %.2f %% of pixels within 16 levels"
              % (query, width, height, 100 * close), file=sys.stderr)
        self.assertGreaterEqual(close, 0.98)
        if shot.size == native.size:
            # Drawn 1:1 at the device's pixels: the same holds pixel for pixel.
            full = ImageChops.difference(shot, native).getdata()
            close = sum(1 for p in full if max(p) <= 16) / float(width * height)
            print("  pixel for pixel: %.2f %%" % (100 * close), file=sys.stderr)
            self.assertGreaterEqual(close, 0.98)

    def drag(self, drag):
        """The finger's path of a suggested move, as a player's touch drag."""
        left, top, width, height = self.canvas_rect()
        at = lambda p: (int(left + p[0] * width), int(top + p[1] * height))
        actions = self.finger()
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
            self.driver.get_log("browser")
            self.wait("the game to start offline",
                      lambda: self.js("return !!(window.mergevolley && window.mergevolley.ready)"))
            self.assertIsNotNone(self.state())
            # The settings came from the cache too: read, so nothing waits for them, and nothing failed.
            self.assertFalse(self.js("return window.mergevolley.uploads().held"))
            self.assertEqual(self.severe_logs(), [])
        finally:
            type(self).server = Server(self.extra)  # for any later test: a new port
            type(self).base = "http://127.0.0.1:%d/" % self.server.port

    def test_8_every_phone_is_filled_and_everything_on_it_readable_and_touchable(self):
        for width, height, ratio in PHONES:
            with self.subTest(screen="%dx%d x%g" % (width, height, ratio)):
                self.open("?seed=18&play=3")
                self.screen(width, height, ratio)
                self.wait("the canvas to fill the screen", lambda: self.canvas_rect()[2] == width)
                self.wait_resting()
                self.assertEqual(self.canvas_rect(), [0, 0, width, height])  # no bars
                pixels = self.js("const c = document.getElementById('canvas'); return [c.width, c.height];")
                # Drawn at the device's pixels, in the screen's shape.
                self.assertEqual(pixels, [round(width * ratio), round(height * ratio)])
                self.check_readable_and_touchable(width, "the board")
                gear = self.button("Settings/SettingsButton")
                self.assertIsNotNone(gear)
                self.assertGreater(gear["x"], width - 60)
                self.assertLess(gear["y"], 60)
                self.tap(gear["x"], gear["y"])
                self.wait("the settings to open", lambda: self.button("PopupSettings/ResumeButton"))
                self.check_readable_and_touchable(width, "the settings")

    def test_9_a_phone_held_sideways_holds_the_game_and_a_wide_screen_shows_it_at_full_height(self):
        self.open("?seed=19&play=3")
        self.wait_resting()
        self.screen(844, 390, 3)
        self.wait("the turn-your-phone screen", lambda: self.driver.find_element("id", "turn").is_displayed())
        self.assertFalse(self.driver.find_element("id", "canvas").is_displayed())
        self.assertIn("Turn your phone", self.driver.find_element("id", "turn").text)
        frames = self.state()["frames"]
        time.sleep(0.5)
        self.assertEqual(self.state()["frames"], frames)  # held
        self.screen(*PHONE)
        self.wait("the game again", lambda: self.driver.find_element("id", "canvas").is_displayed())
        self.assertFalse(self.driver.find_element("id", "turn").is_displayed())
        self.wait("the game to go on", lambda: self.state()["frames"] > frames + 10)
        self.assertEqual(self.canvas_rect(), [0, 0, PHONE[0], PHONE[1]])
        # A desktop browser's or a tablet's landscape window: the portrait game at its full height.
        self.screen(1280, 720, 1, mobile=False)
        self.wait("the canvas to follow", lambda: self.canvas_rect()[3] == 720)
        left, top, width, height = self.canvas_rect()
        self.assertEqual((top, height, width), (0, 720, 405))
        self.assertEqual(left, (1280 - 405) // 2)
        self.assertFalse(self.driver.find_element("id", "turn").is_displayed())
        self.check_readable_and_touchable(width, "a landscape window")

    def test_a_still_board_leaves_the_canvas_alone_until_a_touch(self):
        self.driver.get_log("browser")
        self.open("?seed=23&play=3")
        self.wait_resting()
        # Nothing moves but the waiting shooter's bob, which comes to rest: the page then draws nothing
        # while the game goes on running, seldom.
        self.wait("the page to rest", lambda: self.state()["restMs"] >= 500, timeout=30)
        before = self.state()
        self.wait("the game to go on", lambda: self.state()["frames"] > before["frames"] + 5)
        self.assertEqual(self.state()["presented"], before["presented"])
        self.assertGreaterEqual(self.state()["restMs"], 500)
        # A touch on the empty ground wakes it: the display's rate, and the bob moves again.
        left, top, width, height = self.canvas_rect()
        self.tap(left + width / 2, top + height * 0.45)
        self.wait("the display's rate", lambda: self.state()["restMs"] == 0, timeout=5)
        self.wait("the bob to move again", lambda: self.state()["presented"] > before["presented"], timeout=5)
        self.assertEqual(self.state()["turn"], before["turn"])  # the tap played nothing
        self.assertEqual(self.severe_logs(), [])

    def test_a_small_animation_keeps_the_display_rate_without_a_touch(self):
        # The tutorial's hand shows the first move over and over: a small change of the picture, long
        # after the last touch, still drawn at the display's rate, not at a resting page's few frames.
        # A store of its own, cleared: a game another test left under the seed would resume instead.
        self.driver.get(self.base)
        self.js("localStorage.clear()")
        self.open("?seed=41&play=1")
        self.wait("the first frames", lambda: self.state()["frames"] > 10)
        time.sleep(3.5)  # past the quiet second and the idle animations' one and a half
        before = self.state()
        for _ in range(20):
            time.sleep(0.1)
            self.assertEqual(self.state()["restMs"], 0)
        self.assertGreater(self.state()["presented"], before["presented"] + 10)  # the hand moved, often

    def test_title_screen_plays_and_asks_for_full_screen(self):
        # The player's own game (no seed in the address) opens on the title screen.
        self.driver.get(self.base)
        self.js("localStorage.clear()")
        self.open("")
        self.js("window.__fullScreenAsked = 0; document.documentElement.requestFullscreen = () => {"
                " window.__fullScreenAsked++; return Promise.resolve(); };")
        self.wait("the title's PLAY", lambda: self.button("TitleScreen/Play"))
        laid = self.check_readable_and_touchable(PHONE[0], "the title")
        self.assertTrue(any(t["name"] == "TitleScreen/Best" for t in laid["texts"]), laid["texts"])
        frames = self.state()["frames"]
        play = self.button("TitleScreen/Play")
        self.tap(play["x"], play["y"])
        self.wait("the title to close", lambda: self.button("TitleScreen/Play") is None)
        self.wait("full screen to be asked for", lambda: self.js("return window.__fullScreenAsked") == 1)
        self.assertGreater(self.state()["frames"], frames)

    def test_updated_once_when_a_new_version_replaces_the_cache(self):
        self.open("?seed=20&play=3")
        self.wait("the service worker", lambda: self.js(
            "return !!navigator.serviceWorker && navigator.serviceWorker.controller !== null"), timeout=30)
        names = lambda: self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "caches.keys().then(n => done(n.filter(x => x.startsWith('mergevolley-'))));")
        old = names()
        self.assertEqual(len(old), 1)
        with open(os.path.join(WEB, "sw.js")) as f:
            worker = f.read()
        version = old[0][len("mergevolley-"):]
        self.assertIn(version, worker)
        self.extra["/sw.js"] = worker.replace(version, version + "-next")
        try:
            self.driver.refresh()  # the browser looks for a new worker as the page opens
            self.wait("the game to start", lambda: self.js("return !!(window.mergevolley && window.mergevolley.ready)"))
            self.wait("Updated", lambda: self.js("return document.getElementById('toast').textContent") == "Updated")
            self.assertEqual(names(), ["mergevolley-" + version + "-next"])
            # Said once: the next visit of the same version says nothing.
            self.driver.refresh()
            self.wait("the game to start", lambda: self.js("return !!(window.mergevolley && window.mergevolley.ready)"))
            time.sleep(1.5)
            self.assertNotEqual(self.js("return document.getElementById('toast').textContent"), "Updated")
        finally:
            del self.extra["/sw.js"]

    def test_vibrations_on_merges_and_a_game_over(self):
        recorder = self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": (
            "window.__vibrations = []; navigator.vibrate = (ms) => { window.__vibrations.push(ms); return true; };")})
        try:
            # The bot plays a game of the first kind until it dies: merges on the way, a game over at the end.
            self.open("?seed=22&play=1&autoplay=1&bot=random")
            self.wait("a merge and a game over", lambda: {20, 200} <= set(self.js("return window.__vibrations")),
                      timeout=180)
        finally:
            self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                        {"identifier": recorder["identifier"]})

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

    def test_6_a_hidden_page_holds_and_saves_and_its_sound_comes_back(self):
        self.driver.get_log("browser")  # drop what came before
        self.open("?seed=24&play=3")
        drag = self.wait_resting()
        before = self.state()
        self.drag(drag)  # the first touch: the sound starts
        self.wait("the turn to be played", lambda: self.state()["turn"] == before["turn"] + 1)
        self.wait("the audio context to run", lambda: "running" in self.js("return window.mergevolley.audioStates()"))
        self.wait_resting()
        # What the page sees of going away and coming back, and the stored game removed: the hide
        # must write it again.
        self.js("window.__seen = []; document.addEventListener('visibilitychange', () => window.__seen.push("
                "[document.hidden, window.mergevolley.state().frames]));"
                "localStorage.removeItem('mergevolley.seed.24');")
        page = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")  # the game's tab goes to the background
        time.sleep(1.0)
        self.driver.close()
        self.driver.switch_to.window(page)
        self.wait("the page to be back", lambda: len(self.js("return window.__seen")) == 2)
        (hidden, framesHidden), (shown, framesShown) = self.js("return window.__seen")
        self.assertEqual((hidden, shown), (True, False))
        self.assertEqual(framesShown, framesHidden)  # held while away
        self.assertIsNotNone(self.js("return localStorage.getItem('mergevolley.seed.24')"))  # saved on the way
        # The game goes on, and so does its sound.
        self.wait("the game to go on", lambda: self.state()["frames"] > framesShown + 30)
        queued = self.state()["audio"]["samplesQueued"]
        self.wait("a second of sound to be queued again",
                  lambda: self.state()["audio"]["samplesQueued"] >= queued + 44100, timeout=30)
        self.assertIn("running", self.js("return window.mergevolley.audioStates()"))
        self.assertEqual(self.state()["turn"], before["turn"] + 1)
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


class TreeServer:
    """A hosted JSON database on the loopback: one JSON tree, PUT <path>.json writes the value there and
    answers it back, GET reads; the token in auth=; the browser's CORS preflight answered. `fail` holds
    the statuses the next writes get (None: all later ones too, see fail_all)."""

    def __init__(self, token=None, allow_origins=True):
        self.token = token
        self.allow_origins = allow_origins  # False: the preflight is answered without the CORS headers
        self.tree = {}
        self.seen = []  # (method, path, auth, status)
        self.fail = []
        self.fail_all = None
        self.lock = threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def cors(self):
                if not server.allow_origins:
                    return
                self.send_header("Access-Control-Allow-Origin", self.headers.get("Origin") or "*")
                self.send_header("Access-Control-Allow-Methods", "GET, PUT, PATCH, POST, DELETE")
                self.send_header("Access-Control-Allow-Headers", "Content-Type")

            def answer(self, status, value):
                body = json.dumps(value).encode()
                self.send_response(status)
                self.cors()
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def segments(self):
                url = urllib.parse.urlsplit(self.path)
                auth = urllib.parse.parse_qs(url.query).get("auth", [None])[0]
                if not url.path.endswith(".json"):
                    return None, auth
                names = [urllib.parse.unquote(n) for n in url.path[1:-len(".json")].split("/") if n]
                return names, auth

            def do_OPTIONS(self):
                with server.lock:
                    server.seen.append(("OPTIONS", self.path, None, 204))
                self.send_response(204)
                self.cors()
                self.send_header("Access-Control-Max-Age", "0")
                self.end_headers()

            def do_GET(self):
                names, auth = self.segments()
                with server.lock:
                    node = server.tree
                    for n in names or []:
                        node = node.get(n) if isinstance(node, dict) else None
                    server.seen.append(("GET", urllib.parse.urlsplit(self.path).path, auth, 200))
                self.answer(200, node)

            def do_PUT(self):
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                names, auth = self.segments()
                with server.lock:
                    if server.fail:
                        status = server.fail.pop(0)
                    elif server.fail_all:
                        status = server.fail_all
                    elif server.token is not None and auth != server.token:
                        status = 401
                    elif not names:
                        status = 400
                    else:
                        status = 200
                        try:
                            value = json.loads(body)
                        except ValueError:
                            status = 400
                    if status == 200:
                        node = server.tree
                        for n in names[:-1]:
                            if not isinstance(node.get(n), dict):
                                node[n] = {}
                            node = node[n]
                        node[names[-1]] = value
                    server.seen.append(("PUT", urllib.parse.urlsplit(self.path).path, auth, status))
                if status == 200:
                    self.answer(200, value)
                else:
                    self.answer(status, {"error": "Permission denied" if status == 401 else "failure asked for by the test"})

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def puts(self):
        with self.lock:
            return [s for s in self.seen if s[0] == "PUT"]

    def methods(self):
        with self.lock:
            return [s[0] for s in self.seen]

    def snapshot(self):
        with self.lock:
            return json.loads(json.dumps(self.tree))

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def closed_url():
    """An address on the loopback that nothing listens on."""
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return "http://127.0.0.1:%d" % port


TOKEN = "s3cr3t-T0ken/with+odd=chars"


class BrowserCase(unittest.TestCase):
    """One phone browser for the tests of a class, and the calls they share."""

    @classmethod
    def setUpClass(cls):
        cls.driver = phone_browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait(self, what, check, timeout=180):
        end = time.time() + timeout
        while time.time() < end:
            value = check()
            if value:
                return value
            time.sleep(0.2)
        self.fail("timed out waiting for " + what)


class FirstDeathUploads(BrowserCase):
    """The page's random bot dies in the first game's level 1; its record goes to a database on the
    loopback (another origin than the page, so the browser asks first), through the browser's storage."""

    def setUp(self):
        self.servers = []

    def tearDown(self):
        for s in self.servers:
            s.stop()

    def serve(self, server):
        self.servers.append(server)
        return server

    def page(self, extra=None):
        # A page server of its own: its own origin, so the browser's storage starts empty.
        return "http://127.0.0.1:%d/" % self.serve(Server(extra)).port


    def open(self, url):
        self.driver.get(url)
        self.wait("the game to start", lambda: self.js("return !!(window.mergevolley && window.mergevolley.ready)"), 60)

    def uploads(self):
        return self.js("return window.mergevolley.uploads()")

    def storage(self, prefix):
        return self.js("const out = {}; for (let i = 0; i < localStorage.length; ++i) {"
                       "  const k = localStorage.key(i); if (k.startsWith(arguments[0])) out[k] = localStorage.getItem(k); }"
                       "return out;", prefix)

    def dying_game(self, seed):
        return "?seed=%d&play=1&autoplay=1&bot=random" % seed

    def only_record(self, tree):
        """The one record of a tree: (dieAt, key, record)."""
        self.assertEqual(list(tree), ["FirstDie_1"])
        self.assertEqual(len(tree["FirstDie_1"]), 1)
        die_at, runs = next(iter(tree["FirstDie_1"].items()))
        self.assertEqual(len(runs), 1)
        key, record = next(iter(runs.items()))
        return die_at, key, record

    def test_a_first_death_arrives_as_the_desktop_writes_it(self):
        db = self.serve(TreeServer())
        base = self.page()
        self.open(base + self.dying_game(21) + "&db=" + urllib.parse.quote(db.url, safe=""))
        self.assertEqual(self.uploads()["database"], db.url)
        self.wait("the record to be delivered", lambda: self.uploads()["delivered"] == 1)
        die_at, key, record = self.only_record(db.snapshot())

        # The desktop's client, playing its own first death, writes the same shape.
        desktop = self.serve(TreeServer())
        subprocess.run([NATIVE, "--headless", "--autoplay", "--bot", "random", "--play-time", "1", "--seed", "21",
                        "--max-turns", "60", "--database-url", desktop.url], check=True, capture_output=True, timeout=120)
        _, _, desktop_record = self.only_record(desktop.snapshot())
        self.assertEqual(sorted(record), sorted(desktop_record))
        self.assertEqual(sorted(record), ["PlaybackData", "Version"])
        self.assertEqual(record["Version"], desktop_record["Version"])
        low, high = die_at.split("to")
        self.assertEqual((int(low) % 5, int(high) - int(low)), (0, 5))
        # One write of the record on its own path, after the browser's preflight for another origin.
        self.assertEqual([p[:2] for p in db.puts()], [("PUT", "/FirstDie_1/%s/%s.json" % (die_at, key))])
        self.assertIn("OPTIONS", db.methods())
        self.assertEqual(self.storage("mergevolley.outbox"), {})

        # The designer's tool reads the page's upload and replays it to its death.
        out = subprocess.run([NATIVE, "deaths", "--database-url", db.url, "replay", "--headless", "--", key],
                             check=True, capture_output=True, text=True, timeout=120).stdout
        replay = json.loads(out.strip().splitlines()[-1])
        self.assertEqual((replay["level"], replay["dieAt"]), (1, die_at))

    def test_a_server_failing_first_gets_the_record_once_and_the_token_stays_out_of_the_console(self):
        db = self.serve(TreeServer(token=TOKEN))
        db.fail = [503]
        settings = json.dumps({"databaseUrl": db.url, "databaseAuth": TOKEN})
        base = self.page({"/settings.json": settings})
        self.driver.get_log("browser")
        self.open(base + self.dying_game(22))
        self.wait("the record to be delivered", lambda: self.uploads()["delivered"] == 1)
        u = self.uploads()
        self.assertEqual((u["retries"], u["failed"], u["pending"]), (1, 0, 0))
        puts = db.puts()
        self.assertEqual([p[3] for p in puts], [503, 200])
        self.assertEqual(len({p[1] for p in puts}), 1)  # the same PUT again
        self.assertEqual({p[2] for p in puts}, {TOKEN})
        die_at, key, record = self.only_record(db.snapshot())
        self.assertEqual(sorted(record), ["PlaybackData", "Version"])

        # A reload sends nothing more: the record left the browser's storage with the 200.
        self.driver.refresh()
        self.wait("the game to start again", lambda: self.js("return !!(window.mergevolley && window.mergevolley.ready)"), 60)
        frames = self.js("return window.mergevolley.state().frames")
        self.wait("a few seconds of play", lambda: self.js("return window.mergevolley.state().frames") > frames + 180, 60)
        self.assertEqual(len(db.puts()), 2)
        self.assertEqual(self.storage("mergevolley.outbox"), {})

        # The game's own lines (its retry warning among them) never show the token. The one line that
        # does is the browser's own note of the failed request, which names its whole address: the
        # protocol carries the token in the query.
        secrets = (TOKEN, urllib.parse.quote(TOKEN, safe=""))
        logs = self.driver.get_log("browser")
        self.assertTrue(any("failed (HTTP 503" in e["message"] for e in logs), logs)
        for e in logs:
            if any(t in e["message"] for t in secrets):
                self.assertEqual(e["source"], "network", e)
                self.assertIn("Failed to load resource", e["message"])
        for value in self.storage("").values():
            self.assertFalse(any(t in value for t in secrets))

    def test_a_server_that_does_not_allow_the_pages_origin_is_named_as_the_likely_cause(self):
        db = self.serve(TreeServer(allow_origins=False))
        base = self.page()
        self.driver.get_log("browser")
        self.open(base + self.dying_game(21) + "&db=" + urllib.parse.quote(db.url, safe=""))
        self.wait("a failed attempt", lambda: self.uploads()["retries"] >= 1)
        lines = [e["message"] for e in self.driver.get_log("browser") if "Upload of FirstDie_1/" in e["message"]]
        self.assertTrue(lines)
        for m in lines:
            self.assertIn("the browser blocked the request (likely cause: the server does not allow this page's origin", m)
            self.assertIn("Play on a phone (the web build)", m)
            self.assertIn("in the README", m)
            self.assertNotIn("Not Found", m)
        # The browser stopped at the preflight: no write reached the server, and the record waits.
        self.assertEqual(db.puts(), [])
        self.assertIn("OPTIONS", db.methods())
        self.assertEqual(len(self.storage("mergevolley.outbox/")), 1)

    def test_a_record_waits_in_the_browser_across_a_reload_until_a_server_takes_it(self):
        base = self.page()
        self.open(base + self.dying_game(23) + "&db=" + urllib.parse.quote(closed_url(), safe=""))
        self.wait("a failed attempt", lambda: self.uploads()["retries"] >= 1)
        waiting = self.storage("mergevolley.outbox/")
        self.assertEqual(len(waiting), 1)
        kept = json.loads(next(iter(waiting.values())))
        self.assertEqual(kept["path"][0], "FirstDie_1")
        self.assertEqual(sorted(kept["value"]), ["PlaybackData", "Version"])

        db = self.serve(TreeServer())
        self.open(base + self.dying_game(23) + "&db=" + urllib.parse.quote(db.url, safe=""))
        self.wait("the kept record to be delivered", lambda: self.uploads()["delivered"] == 1, 60)
        node = db.snapshot()
        for name in kept["path"]:
            node = node[name]
        self.assertEqual(node, kept["value"])
        self.assertEqual(len(db.puts()), 1)
        self.assertEqual(self.storage("mergevolley.outbox"), {})

    def test_settings_that_cannot_be_read_keep_the_record_for_a_visit_that_reads_them(self):
        # Offline, or a server error: the settings may name a database, so nothing is lost meanwhile.
        files = {"/settings.json": 500}
        base = self.page(files)
        self.open(base + self.dying_game(26))
        self.assertEqual(self.uploads()["held"], True)
        self.wait("the record to be kept", lambda: len(self.storage("mergevolley.outbox/")) == 1)
        self.assertEqual(self.uploads()["pending"], 1)

        db = self.serve(TreeServer(token=TOKEN))
        files["/settings.json"] = json.dumps({"databaseUrl": db.url, "databaseAuth": TOKEN})
        self.open(base + self.dying_game(26))
        self.wait("the kept record to be delivered", lambda: self.uploads()["delivered"] == 1, 60)
        die_at, key, record = self.only_record(db.snapshot())
        self.assertEqual(sorted(record), ["PlaybackData", "Version"])
        self.assertEqual(len(db.puts()), 1)
        self.assertEqual(self.storage("mergevolley.outbox"), {})

    def test_a_refused_record_is_kept_aside_with_its_reason_and_not_sent_again(self):
        db = self.serve(TreeServer())
        db.fail_all = 400
        base = self.page()
        self.open(base + self.dying_game(24) + "&db=" + urllib.parse.quote(db.url, safe=""))
        self.wait("the record to be refused", lambda: self.uploads()["failed"] == 1)
        self.driver.refresh()
        self.wait("the game to start again", lambda: self.js("return !!(window.mergevolley && window.mergevolley.ready)"), 60)
        frames = self.js("return window.mergevolley.state().frames")
        self.wait("a few seconds of play", lambda: self.js("return window.mergevolley.state().frames") > frames + 180, 60)
        self.assertEqual(len(db.puts()), 1)
        self.assertEqual(self.storage("mergevolley.outbox/"), {})
        aside = self.storage("mergevolley.outbox.failed/")
        self.assertEqual(len(aside), 1)
        kept = json.loads(next(iter(aside.values())))
        self.assertTrue(kept["reason"].startswith("HTTP 400"), kept)
        self.assertEqual(kept["path"][0], "FirstDie_1")
        self.assertEqual(sorted(kept["value"]), ["PlaybackData", "Version"])

    def test_settings_that_cannot_be_used_are_a_clear_message_and_the_game_plays_on(self):
        cases = [
            ("plain http to another machine", None, "?db=" + urllib.parse.quote("http://db.example.com", safe=""),
             ["?db=: invalid database URL http://db.example.com"]),
            ("an unknown key", json.dumps({"databaseUrl": "https://db.example.com", "dbToken": TOKEN}), "",
             ["settings file settings.json: unknown key", "dbToken"]),
            ("not JSON", '{"databaseUrl": ', "", ["settings file settings.json is not valid JSON (line 1, column 17)"]),
        ]
        for name, settings, query, fragments in cases:
            with self.subTest(name):
                base = self.page({"/settings.json": settings} if settings is not None else None)
                self.driver.get_log("browser")
                self.open(base + "?seed=25&play=3&autoplay=1" + ("&" + query[1:] if query else ""))
                frames = self.js("return window.mergevolley.state().frames")
                self.wait("the game to go on", lambda: self.js("return window.mergevolley.state().frames") > frames + 60, 60)
                self.assertIsNone(self.uploads()["database"])
                logs = [e["message"] for e in self.driver.get_log("browser")]
                self.assertTrue(any(all(f in m for f in fragments + ["first deaths stay in this page"]) for m in logs),
                                logs)
                self.assertFalse(any(TOKEN in m for m in logs), logs)


class DeathViewer(BrowserCase):
    """The page opened with ?deaths=1 lists the first deaths of a database on the loopback, written there
    by the desktop game, and replays one at normal speed, with pause, step and a link to share."""

    def viewer(self):
        return self.js("return window.mergevolley && window.mergevolley.deaths && window.mergevolley.deaths.listed")

    def state(self):
        return self.js("return window.mergevolley.deaths.state()")

    def click(self, element_id):
        self.driver.find_element("id", element_id).click()

    def test_a_death_written_by_the_desktop_is_listed_and_replayed_to_its_end(self):
        from selenium.webdriver.common.by import By
        db = TreeServer()
        page = Server()
        try:
            subprocess.run([NATIVE, "--headless", "--autoplay", "--bot", "random", "--play-time", "1", "--seed", "21",
                            "--max-turns", "60", "--database-url", db.url], check=True, capture_output=True, timeout=120)
            tree = db.snapshot()
            die_at, runs = next(iter(tree["FirstDie_1"].items()))
            key = next(iter(runs))
            path = "FirstDie_1/%s/%s" % (die_at, key)
            with db.lock:  # a record that cannot be replayed is listed with its reason
                db.tree.setdefault("FirstDie_2", {})["0to5"] = {"-OHx0bad": {"PlaybackData": "x y", "Version": "1"}}
            out = subprocess.run([NATIVE, "deaths", "--database-url", db.url, "replay", "--headless", "--", key],
                                 check=True, capture_output=True, text=True, timeout=120).stdout
            desktop = json.loads(out.strip().splitlines()[-1])

            base = "http://127.0.0.1:%d/" % page.port
            self.driver.get(base + "?deaths=1")  # no database named anywhere: the page says so
            self.wait("the viewer", self.viewer, 60)
            self.assertIn("no database", self.driver.find_element("id", "deaths-status").text)

            self.driver.get(base + "?deaths=1&db=" + urllib.parse.quote(db.url, safe=""))
            self.wait("the list", self.viewer, 60)
            listed = self.driver.find_element("id", "deaths-groups").text
            self.assertIn("Level 1", listed)
            self.assertIn("turns " + die_at.replace("to", " to "), listed)
            self.assertIn("Level 2", listed)
            bad = self.driver.find_element(By.CSS_SELECTOR, "button.death[data-path='FirstDie_2/0to5/-OHx0bad']")
            self.assertFalse(bad.is_enabled())
            self.driver.find_element(By.CSS_SELECTOR, "button.death[data-path='%s']" % path).click()
            self.assertIn("death=" + urllib.parse.quote(path, safe=""), self.driver.current_url)
            self.assertFalse(self.driver.find_element("id", "deaths").is_displayed())

            # At normal speed the segments come one after the other; paused, none comes but a step's.
            self.wait("a few segments", lambda: self.state()["segment"] >= 3, 60)
            self.click("replay-pause")
            paused = self.wait("the pause", lambda: self.state()["paused"] and self.state())
            time.sleep(1.5)
            self.assertEqual(self.state()["segment"], paused["segment"])
            self.click("replay-step")
            self.wait("one step", lambda: self.state()["segment"] == paused["segment"] + 1, 10)
            time.sleep(1.0)
            self.assertEqual(self.state()["segment"], paused["segment"] + 1)
            self.click("replay-pause")  # now "Play"
            end = self.wait("the end of the replay", lambda: self.state()["finished"] and self.state())
            self.assertEqual(end["segments"], desktop["segments"])
            self.assertEqual(end["moves"], desktop["turn"])
            # The page's replay ends on the board the desktop's replay ends on, cell for cell.
            for part in ("ground", "shooters", "waiting"):
                self.assertEqual(end["board"][part], desktop[part], part)
            self.driver.save_screenshot(os.path.join(tempfile.gettempdir(), "mv-death-viewer.png"))

            # The link to the death opens straight on its replay.
            link = self.driver.find_element("id", "replay-link").get_attribute("href")
            self.driver.get(link)
            # The replay's bar comes up at the viewer's next tick after the death opens.
            self.wait("the shared death", lambda: self.viewer() and self.state()["path"] == path
                      and self.driver.find_element("id", "replay-back").is_displayed(), 60)
            self.click("replay-back")
            self.wait("the list again", lambda: self.driver.find_element("id", "deaths").is_displayed(), 10)
            self.assertIsNone(self.state()["path"])
        finally:
            db.stop()
            page.stop()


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
