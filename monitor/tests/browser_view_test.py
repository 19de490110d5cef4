"""The status monitor's popup in the browser: it appears as soon as the
printer reports a fault, and its button reaches the printer stand-in."""

import re
import time
import unittest

from viewtest import SVR47, BIN, ProgramTest, read, wait_until

MONITOR = BIN + "/SVR47NM"
MODEL = "TREMONTANE SVR47D"


class PopupInTheBrowser(ProgramTest):
    def install_printer(self):
        self.admin("add-monitor", "SVR47NL")
        self.admin("add-driver", MODEL, "--monitor", "SVR47NL")
        self.admin("add-printer", "Photo", "--driver", MODEL, "--port", "USB001")

    def printer_reports(self, step):
        _, out = self.start("sim", SVR47, "printer-sim", "Photo", "--step", step,
                            "--duration", "120")
        self.assertTrue(wait_until(lambda: "serving Photo" in read(out)), read(out))
        return out

    def submit_printing(self):
        job = self.admin("submit", "Photo").split("\n")[0]
        self.admin("job-status", job, "printing")
        return job

    def popup_is_shown_and_pressed(self, caption, text, button, screenshot):
        self.install_printer()
        sim = self.printer_reports("2003,0,1,0,600000")
        _, url = self.start_with_view("monitor", MONITOR)
        self.open_browser(url)
        job = self.submit_printing()
        self.assertTrue(wait_until(lambda: f"show text=\"{caption}\"" in self.trace()))
        shown = time.monotonic()
        window = self.window(caption, limit=2)
        self.assertIsNotNone(window, "the popup is in the page within 2 s")
        self.assertLess(time.monotonic() - shown, 2.0)
        self.assertTrue(wait_until(lambda: text in window.text))
        cancel = self.control(window, 2)
        self.assertTrue(wait_until(lambda: cancel.text == button))
        self.assertEqual(self.unnamed_controls(), [])
        self.screenshot(window, screenshot)

        cancel.click()
        self.assertTrue(wait_until(
            lambda: f"button pressed: job {job} (press 1)" in read(sim)), read(sim))
        self.assertTrue(wait_until(lambda: self.window(caption, limit=0) is None),
                        "the hidden popup leaves the page")

    def test_paper_empty_popup_appears_and_its_button_reaches_the_printer(self):
        self.popup_is_shown_and_pressed("Error", "Paper empty.", "Cancel", "status-popup")


class PopupInJapanese(PopupInTheBrowser):
    language = "ja_JP.UTF-8"

    def test_paper_empty_popup_appears_and_its_button_reaches_the_printer(self):
        self.popup_is_shown_and_pressed("エラー", "用紙がありません。", "キャンセル",
                                        "status-popup-ja")


if __name__ == "__main__":
    unittest.main()
