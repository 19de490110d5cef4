"""Helpers of the browser tests: a temporary spool store, the real programs
started with their view, and headless Chromium driven through Selenium."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

BIN = os.environ["SVR47_BIN_DIR"]
SVR47 = os.path.join(BIN, "svr47")
SCREENSHOTS = os.environ.get("SVR47_SCREENSHOT_DIR", "")
TIME_LIMIT = 20


def wait_until(condition, limit=TIME_LIMIT, step=0.02):
    """The first true value of condition(); a page element replaced while it
    was being read counts as not yet."""
    def attempt():
        try:
            return condition()
        except StaleElementReferenceException:
            return None
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = attempt()
        if value:
            return value
        time.sleep(step)
    return attempt()


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            return file.read()
    except FileNotFoundError:
        return ""


class ProgramTest(unittest.TestCase):
    """A store of its own for each test; programs started here are ended
    (by their process id) when the test ends."""

    language = "C"

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="svr47-view-")
        os.makedirs(os.path.join(self.dir, "run"))
        self.env = {
            key: value
            for key, value in os.environ.items()
            if key not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")
        }
        self.env.update(
            SVR47_ROOT=os.path.join(self.dir, "store"),
            XDG_RUNTIME_DIR=os.path.join(self.dir, "run"),
            SVR47_UI_TRACE=os.path.join(self.dir, "trace"),
            LANG=self.language,
            LC_ALL="",
            LC_MESSAGES="",
        )
        self.processes = []
        self.browser = None

    def tearDown(self):
        if self.browser:
            self.browser.quit()
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def trace(self):
        return read(self.env["SVR47_UI_TRACE"])

    def run_program(self, *args):
        done = subprocess.run(args, env=self.env, capture_output=True, text=True,
                              timeout=TIME_LIMIT)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def admin(self, *args):
        return self.run_program(SVR47, "admin", *args)

    def start(self, name, *args):
        out = os.path.join(self.dir, name + ".out")
        with open(out, "w") as file:
            process = subprocess.Popen(args, env=self.env, stdout=file, stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process, out

    def start_with_view(self, name, *args):
        """Starts a program with --view; returns it and the address it printed."""
        process, out = self.start(name, *args, "--view")
        match = wait_until(lambda: re.search(r"^View: (\S+)$", read(out), re.M))
        self.assertTrue(match, read(out))
        return process, match.group(1)

    def open_browser(self, url, width=900, height=700):
        """Opens the address in a new headless Chromium, or in the one this
        test already has."""
        if self.browser:
            self.browser.get(url)
            return self.browser
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + os.path.join(self.dir, "chromium"),
                     f"--window-size={width},{height}"):
            options.add_argument(flag)
        self.browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.browser.get(url)
        return self.browser

    def window(self, caption, limit=TIME_LIMIT):
        """The page's view of the window with this caption, once it shows."""
        def find():
            for element in self.browser.find_elements(By.CSS_SELECTOR, "section.frame"):
                if element.get_attribute("aria-label") == caption:
                    return element
            return None
        return wait_until(find, limit)

    def control(self, window, control_id):
        """The box of a control (its HTML control is inside it)."""
        return window.find_element(By.CSS_SELECTOR, f'.control[data-id="{control_id}"]')

    def shown(self, window, control_id):
        """The box of the visible control with this id (hidden pages hold
        others)."""
        def find():
            for element in window.find_elements(By.CSS_SELECTOR,
                                                f'.control[data-id="{control_id}"]'):
                if element.is_displayed():
                    return element
            return None
        found = wait_until(find)
        self.assertIsNotNone(found, f"no control {control_id}")
        return found

    def field(self, window, control_id):
        """The HTML control inside a visible control's box."""
        return self.shown(window, control_id).find_element(
            By.CSS_SELECTOR, "input, select, button")

    def shown_text(self, window, control_id):
        """What a visible control shows: a field's value or a box's text."""
        box = self.shown(window, control_id)
        fields = box.find_elements(By.CSS_SELECTOR, "input[type=text]")
        return fields[0].get_attribute("value") if fields else box.text

    def assert_whole_box(self, box, owner=None, icon=True):
        """A message box shows its whole text and its icon (when its type
        has one), over the middle of its owner."""
        texts = box.find_elements(By.CSS_SELECTOR, ".control.text")
        self.assertTrue(texts)
        for text in texts:
            sizes = self.browser.execute_script(
                "const e = arguments[0], l = e.firstChild.getBoundingClientRect(),"
                " r = e.getBoundingClientRect();"
                "return [e.scrollWidth, e.clientWidth, e.scrollHeight, e.clientHeight,"
                " l.right - r.right, l.bottom - r.bottom];", text)
            self.assertLessEqual(sizes[0], sizes[1], f"{text.text!r} is cut across: {sizes}")
            self.assertLessEqual(sizes[2], sizes[3], f"{text.text!r} is cut down: {sizes}")
            self.assertLessEqual(sizes[4], 0.5, f"{text.text!r} runs out: {sizes}")
            self.assertLessEqual(sizes[5], 0.5, f"{text.text!r} runs out: {sizes}")
        shown = wait_until(lambda: self.browser.execute_script(
            "const i = arguments[0].querySelector('.control.icon img');"
            "return i && !i.hidden && i.complete && i.naturalWidth >= 32;", box), limit=5 if icon else 0.2)
        self.assertEqual(bool(shown), icon, "the box shows its icon" if icon else "no icon")
        if owner is not None:
            a, b = box.rect, owner.rect
            self.assertLessEqual(abs((a["x"] + a["width"] / 2) - (b["x"] + b["width"] / 2)), 2)
            self.assertLessEqual(abs((a["y"] + a["height"] / 2) - (b["y"] + b["height"] / 2)), 2)

    def unnamed_controls(self):
        """The controls of the page's accessibility tree that have no name
        (role and the name's source), as a screen reader would find them."""
        tree = self.browser.execute_cdp_cmd("Accessibility.getFullAXTree", {})
        roles = {"button", "checkbox", "radio", "combobox", "textbox", "slider", "tab",
                 "menuitem", "spinbutton", "PopUpButton", "ComboBoxSelect"}
        unnamed = []
        for node in tree["nodes"]:
            if node.get("ignored"):
                continue
            role = node.get("role", {}).get("value")
            name = node.get("name", {}).get("value", "")
            if role in roles and not name.strip():
                unnamed.append((role, node.get("backendDOMNodeId")))
        return unnamed

    def keys(self, *keys):
        """Presses keys where the page's focus is, as a person would."""
        actions = ActionChains(self.browser)
        for key in keys:
            actions.send_keys(key)
        actions.perform()

    def chord(self, modifier, key):
        ActionChains(self.browser).key_down(modifier).send_keys(key).key_up(modifier).perform()

    def frames(self):
        return self.browser.find_elements(By.CSS_SELECTOR, "section.frame")

    def focused_id(self):
        """The id of the control the page's focus is on (None elsewhere)."""
        return self.browser.execute_script(
            "const box = document.activeElement && document.activeElement.closest('.control');"
            "return box ? Number(box.dataset.id) : null;")

    def program_focus(self, window):
        """The id of the control the program gave the focus to."""
        boxes = window.find_elements(By.CSS_SELECTOR, ".control.focused")
        return int(boxes[0].get_attribute("data-id")) if boxes else None

    def screenshot(self, element, name):
        if SCREENSHOTS:
            os.makedirs(SCREENSHOTS, exist_ok=True)
            element.screenshot(os.path.join(SCREENSHOTS, name + ".png"))

    def page_screenshot(self, name):
        """The whole page as the screen shows it."""
        if SCREENSHOTS:
            os.makedirs(SCREENSHOTS, exist_ok=True)
            self.browser.save_screenshot(os.path.join(SCREENSHOTS, name + ".png"))

    def emulate_screen(self, width, height, phone=False):
        """Makes the page's screen `width` x `height` CSS pixels; a phone's
        has three device pixels to one and is touched."""
        self.browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 3 if phone else 1,
            "mobile": phone})
        self.browser.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {
            "enabled": phone, "maxTouchPoints": 5 if phone else 1})

    def touch(self, kind, x, y):
        """A touch event (touchStart, touchMove, touchEnd, touchCancel) at a
        point of the page."""
        points = [] if kind in ("touchEnd", "touchCancel") else [{"x": x, "y": y}]
        self.browser.execute_cdp_cmd("Input.dispatchTouchEvent",
                                     {"type": kind, "touchPoints": points})
