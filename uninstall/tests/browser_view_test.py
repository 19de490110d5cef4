"""The uninstaller used from the browser: the dialog, the uninstall, its
question as a message box, the keys, and the end of the program; and the
view itself: nothing of it for another port, slow clients, a program that
dies."""

import http.server
import signal
import socket
import subprocess
import threading
import time
import unittest
import urllib.parse

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from viewtest import BIN, ProgramTest, read, wait_until

PURGE47 = BIN + "/Purge47"
DIALOG = "Uninstaller for TREMONTANE Printer"
ID_UNINSTALL, ID_EXIT, ID_LIST, ID_YES, ID_NO = 1, 2, 1000, 6, 7


class UninstallFromTheBrowser(ProgramTest):
    def test_the_page_runs_the_uninstall_and_answers_its_question(self):
        self.admin("install", "--printer", "Photo A")
        self.assertIn("Photo A", self.admin("list"))
        purge, url = self.start_with_view("purge", PURGE47)
        self.open_browser(url)

        dialog = self.window(DIALOG)
        self.assertIsNotNone(dialog)
        driver = self.field(dialog, 1000)
        self.assertEqual(driver.tag_name, "select")
        self.assertTrue(wait_until(lambda: driver.get_attribute("value") != ""))
        self.assertIn("TREMONTANE SVR47D", driver.text)
        self.assertEqual(driver.get_attribute("aria-label"), "Driver", "named by its label")
        self.assertEqual(self.unnamed_controls(), [])
        self.screenshot(dialog, "uninstaller")

        self.control(dialog, ID_UNINSTALL).click()
        question = self.window("Purge47")
        self.assertIsNotNone(question, self.trace())
        self.assertTrue(wait_until(lambda: "Is a computer rebooted?" in question.text))
        self.assertIn("disabled", dialog.get_attribute("class"), "the owner waits for the box")
        self.screenshot(self.browser.find_element(By.ID, "desktop"), "uninstaller-question")

        self.control(question, ID_NO).click()
        self.assertTrue(wait_until(lambda: self.window("Purge47", limit=0) is None))
        self.control(self.window(DIALOG), ID_EXIT).click()
        self.assertEqual(purge.wait(20), 0, read(self.dir + "/purge.out"))
        status = self.browser.find_element(By.ID, "status")
        self.assertTrue(wait_until(lambda: status.text == "The program has ended."))
        self.assertNotIn("Photo A", self.admin("list"))
        token = url.split("token=")[1]
        self.assertNotIn(token, self.trace(), "the token stays out of the trace")
        self.assertIn("control press 1", self.trace(), "the page's clicks are control requests")


    def test_enter_acts_only_on_the_focused_button(self):
        self.admin("install", "--printer", "Photo A")
        purge, url = self.start_with_view("purge", PURGE47)
        self.open_browser(url)
        dialog = self.window(DIALOG)
        self.assertIsNotNone(dialog)
        self.assertTrue(wait_until(lambda: self.focused_id() == ID_UNINSTALL),
                        "the new dialog has the keyboard, on its first control")

        # Choosing in the list puts the program's focus there, as in Windows:
        # Enter then does nothing, and Escape never closes the dialog. (The
        # first Enter chooses in the list that the click opened.)
        self.field(dialog, ID_LIST).click()
        self.keys(Keys.ENTER)
        self.assertTrue(wait_until(lambda: self.program_focus(dialog) == ID_LIST), self.trace())
        self.keys(Keys.ENTER, Keys.ESCAPE)
        self.assertTrue(wait_until(lambda: "key 27" in self.trace()))
        time.sleep(0.3)
        self.assertNotIn("messagebox", self.trace())
        self.assertIn("Photo A", self.admin("list"))
        self.assertIsNotNone(self.window(DIALOG, limit=0))

        # Tab goes on to Uninstall (the list is the last tab stop); Enter there
        # uninstalls, and the question takes the keyboard.
        self.keys(Keys.TAB)
        self.assertTrue(wait_until(lambda: self.focused_id() == ID_UNINSTALL))
        self.keys(Keys.ENTER)
        question = self.window("Purge47")
        self.assertIsNotNone(question, self.trace())
        self.assertTrue(wait_until(lambda: self.focused_id() == ID_YES))
        self.keys(Keys.TAB)
        self.assertTrue(wait_until(lambda: self.focused_id() == ID_NO))
        self.keys(Keys.ENTER)
        self.assertTrue(wait_until(lambda: self.window("Purge47", limit=0) is None))
        self.assertIn("messagebox answer=7", self.trace())
        self.assertNotIn("Photo A", self.admin("list"))
        self.control(self.window(DIALOG), ID_EXIT).click()
        self.assertEqual(purge.wait(20), 0, read(self.dir + "/purge.out"))

    def test_the_system_menu_reaches_about(self):
        purge, url = self.start_with_view("purge", PURGE47)
        self.open_browser(url)
        dialog = self.window(DIALOG)
        self.assertIsNotNone(dialog)
        dialog.find_element(By.CSS_SELECTOR, ".titlebar button.system").click()
        items = dialog.find_elements(By.CSS_SELECTOR, '.menu [role="menuitem"]')
        self.assertEqual([i.text for i in items], ["Move", "Close", "About..."])
        items[-1].click()
        about = self.window("About")
        self.assertIsNotNone(about, self.trace())
        self.assertIn("Purge47  Version 1.0", about.text)
        self.assertIn("disabled", dialog.get_attribute("class"))
        self.keys(Keys.ENTER)
        self.assertTrue(wait_until(lambda: self.window("About", limit=0) is None))
        # From the keyboard: Alt+Space opens the menu, the arrows choose.
        self.assertTrue(wait_until(lambda: "disabled" not in dialog.get_attribute("class")))
        self.chord(Keys.ALT, Keys.SPACE)
        self.assertTrue(wait_until(lambda: dialog.find_element(By.CSS_SELECTOR, ".menu")
                                   .is_displayed()))
        self.keys(Keys.ARROW_UP, Keys.ENTER)
        self.assertTrue(wait_until(lambda: self.window("About", limit=0) is not None))
        self.keys(Keys.ESCAPE)
        self.assertTrue(wait_until(lambda: self.window("About", limit=0) is None))
        # The caption bar's close button closes the dialog, as Exit does.
        dialog.find_element(By.CSS_SELECTOR, ".titlebar button.close").click()
        self.assertEqual(purge.wait(10), 0)


class MessageBoxesShowTheirWholeText(ProgramTest):
    """Every message of the uninstaller: the question, the failure, jobs
    queued and an unsupported system, each whole with its icon."""

    texts = {
        "question": "Is a computer rebooted?",
        "failure": "Uninstallation went wrong.",
        "jobs": "There are jobs queued to the printer.",
        "system": "OS NG",
    }

    def box_of(self, dialog):
        box = self.window("Purge47")
        self.assertIsNotNone(box, self.trace())
        return box

    def test_every_message_is_whole_with_its_icon(self):
        self.admin("install", "--printer", "Photo A")
        purge, url = self.start_with_view("purge", PURGE47)
        self.open_browser(url)
        dialog = self.window(DIALOG)
        self.control(dialog, ID_UNINSTALL).click()
        question = self.box_of(dialog)
        self.assertTrue(wait_until(lambda: self.texts["question"] in question.text))
        self.assert_whole_box(question, dialog)
        if self.suffix:
            self.screenshot(self.browser.find_element(By.ID, "desktop"),
                            "uninstaller-question" + self.suffix)
        self.control(question, ID_NO).click()
        self.assertTrue(wait_until(lambda: self.window("Purge47", limit=0) is None))

        # The driver is gone: a second run fails.
        self.control(dialog, ID_UNINSTALL).click()
        failure = self.box_of(dialog)
        self.assertTrue(wait_until(lambda: self.texts["failure"] in failure.text))
        self.assert_whole_box(failure, dialog)
        self.control(failure, 1).click()
        self.control(dialog, ID_EXIT).click()
        self.assertEqual(purge.wait(10), 0)

        self.admin("install", "--printer", "Photo B")
        self.admin("submit", "Photo B")
        purge, url = self.start_with_view("purge-jobs", PURGE47)
        self.open_browser(url)
        dialog = self.window(DIALOG)
        self.control(dialog, ID_UNINSTALL).click()
        jobs = self.box_of(dialog)
        self.assertTrue(wait_until(lambda: self.texts["jobs"] in jobs.text))
        self.assert_whole_box(jobs, dialog)
        self.control(jobs, 1).click()
        self.control(dialog, ID_EXIT).click()
        self.assertEqual(purge.wait(10), 0)

        # Windows 95: the message, and the program ends.
        self.admin("os-version", "--platform", "1", "--major", "4", "--minor", "0")
        purge, url = self.start_with_view("purge-95", PURGE47)
        self.open_browser(url)
        refusal = self.box_of(None)
        self.assertTrue(wait_until(lambda: self.texts["system"] in refusal.text))
        self.assert_whole_box(refusal)
        self.control(refusal, 1).click()
        self.assertEqual(purge.wait(10), 0)

    suffix = ""


class MessageBoxesShowTheirWholeTextInJapanese(MessageBoxesShowTheirWholeText):
    language = "ja_JP.UTF-8"
    suffix = "-ja"
    texts = {
        "question": "今すぐに再起動しますか？",
        "failure": "アンインストールに失敗しました。",
        "jobs": "プリンタを削除できません。",
        "system": "OS NG",
    }


class HeardRequests(http.server.BaseHTTPRequestHandler):
    """A server of someone else on another loopback port: it notes every
    request's head."""
    heard = []

    def do_GET(self):
        HeardRequests.heard.append(self.requestline + "\n" + str(self.headers))
        body = b"<!DOCTYPE html><title>other</title><p>other"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class TheViewIsOnlyThePersons(ProgramTest):
    def open_dialog(self):
        purge, url = self.start_with_view("purge", PURGE47)
        self.open_browser(url)
        dialog = self.window(DIALOG)
        self.assertIsNotNone(dialog, read(self.dir + "/purge.out"))
        return purge, url, dialog

    def test_another_port_receives_no_credential_of_the_view(self):
        other = http.server.ThreadingHTTPServer(("127.0.0.1", 0), HeardRequests)
        threading.Thread(target=other.serve_forever, daemon=True).start()
        self.addCleanup(other.server_close)
        self.addCleanup(other.shutdown)
        purge, url, dialog = self.open_dialog()
        token = url.split("#token=")[1]
        self.assertEqual(self.browser.current_url.split("#")[0], url.split("#")[0])
        self.assertNotIn(token, self.browser.current_url, "the address bar keeps only /")
        # The person goes on to the other port, in the same browser.
        elsewhere = f"http://127.0.0.1:{other.server_address[1]}/"
        self.browser.switch_to.new_window("tab")
        self.browser.get(elsewhere)
        self.browser.execute_script(
            "return fetch(arguments[0] + 'again', {credentials: 'include'}).then(r => r.text())",
            elsewhere)
        self.assertTrue(wait_until(lambda: len(HeardRequests.heard) >= 2))
        for head in HeardRequests.heard:
            self.assertNotIn(token, head)
            self.assertNotIn("svr47", head.lower())
        # A reload of the view still works: the tab keeps the key.
        self.browser.switch_to.window(self.browser.window_handles[0])
        self.browser.refresh()
        self.assertIsNotNone(self.window(DIALOG))

    def test_another_user_gets_nothing_of_the_program(self):
        purge, url, dialog = self.open_dialog()
        origin = url.split("#")[0].rstrip("/")
        guess = "0" * 64
        script = (
            "import sys, urllib.request\n"
            "def status(path, data=None, **fields):\n"
            "    request = urllib.request.Request(sys.argv[1] + path, data=data, headers=fields)\n"
            "    try:\n"
            "        return urllib.request.urlopen(request, timeout=5).status\n"
            "    except urllib.error.HTTPError as error:\n"
            "        return error.code\n"
            "print(status('/events'), status('/events', Authorization='Bearer ' + sys.argv[2]),\n"
            "      status('/action', b'{\"request\": \"press 1 hwnd=1\"}', Origin=sys.argv[1],\n"
            "             Authorization='Bearer ' + sys.argv[2], **{'Content-Type': 'application/json'}))\n")
        done = subprocess.run(
            ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3",
             "-c", script, origin, guess], capture_output=True, text=True, timeout=20)
        self.assertEqual(done.stdout.split(), ["403", "403", "403"], done.stderr)
        self.assertNotIn("control press", self.trace())
        self.assertIsNotNone(self.window(DIALOG), "the page goes on")

    def test_slow_clients_delay_neither_the_page_nor_the_end(self):
        purge, url, dialog = self.open_dialog()
        port = urllib.parse.urlsplit(url).port
        slow = []
        for _ in range(20):
            connection = socket.create_connection(("127.0.0.1", port))
            connection.sendall(b"GET / HTTP/1.1\r\nX-Drip: ")
            slow.append(connection)
        self.addCleanup(lambda: [c.close() for c in slow])
        for round in range(3):
            for connection in slow:
                connection.sendall(b"x")
            self.keys(Keys.TAB)
            clicked = time.monotonic()
            self.assertTrue(wait_until(lambda: self.trace().count("control key tab") > round,
                                       limit=1.0), "the page's key reached the program in 1 s")
            self.assertLess(time.monotonic() - clicked, 1.0)
            time.sleep(0.5)
        self.control(dialog, ID_EXIT).click()
        self.assertTrue(wait_until(lambda: "control press 2" in self.trace()))
        ended = time.monotonic()
        self.assertEqual(purge.wait(5), 0)
        self.assertLess(time.monotonic() - ended, 0.5, "the program ends at once with a page open")
        status = self.browser.find_element(By.ID, "status")
        self.assertTrue(wait_until(lambda: status.text == "The program has ended."))

    def test_the_page_says_when_the_program_died(self):
        purge, url, dialog = self.open_dialog()
        purge.send_signal(signal.SIGKILL)
        killed = time.monotonic()
        status = self.browser.find_element(By.ID, "status")
        self.assertTrue(wait_until(lambda: "ended" in status.text, limit=2.0), status.text)
        self.assertLess(time.monotonic() - killed, 2.0)
        self.assertEqual(self.frames(), [], "no dialog that could not answer any more")


if __name__ == "__main__":
    unittest.main()
