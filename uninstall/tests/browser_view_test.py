"""The uninstaller used from the browser: the dialog, the uninstall, its
question as a message box, and the end of the program."""

import time
import unittest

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


if __name__ == "__main__":
    unittest.main()
