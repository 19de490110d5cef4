"""The uninstaller used from the browser: the dialog, the uninstall, its
question as a message box, and the end of the program."""

import unittest

from selenium.webdriver.common.by import By

from viewtest import BIN, ProgramTest, read, wait_until

PURGE47 = BIN + "/Purge47"
DIALOG = "Uninstaller for TREMONTANE Printer"
ID_UNINSTALL, ID_EXIT, ID_NO = 1, 2, 7


class UninstallFromTheBrowser(ProgramTest):
    def test_the_page_runs_the_uninstall_and_answers_its_question(self):
        self.admin("install", "--printer", "Photo A")
        self.assertIn("Photo A", self.admin("list"))
        purge, url = self.start_with_view("purge", PURGE47)
        self.open_browser(url)

        dialog = self.window(DIALOG)
        self.assertIsNotNone(dialog)
        driver = self.control(dialog, 1000)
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


if __name__ == "__main__":
    unittest.main()
