"""The property sheet used from the browser: paper and orientation on the
Paper tab, the finish on the Options tab, OK, and the record written."""

import json
import os
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.select import Select

from viewtest import SVR47, ProgramTest, read, wait_until

PAPER_LIST, LANDSCAPE, ABOUT = 1000, 1002, 1003
PRINT_FINISH = 1073
PAPER_5X7, LANDSCAPE_ORIENTATION = 504, 2


class PropertySheetInTheBrowser(ProgramTest):
    def shown(self, window, control_id):
        """The visible control with this id (hidden pages hold others)."""
        def find():
            for element in window.find_elements(By.CSS_SELECTOR, f'[data-id="{control_id}"]'):
                if element.is_displayed():
                    return element
            return None
        return wait_until(find)

    def choose_tab(self, window, text):
        tab = wait_until(lambda: [b for b in window.find_elements(By.CSS_SELECTOR, ".tab button")
                                  if b.text == text])
        self.assertTrue(tab, f"no tab {text}")
        tab[0].click()
        self.assertTrue(wait_until(lambda: "selected" in tab[0].get_attribute("class")))

    def test_choices_in_the_page_are_written_on_ok(self):
        out = os.path.join(self.dir, "chosen.dm")
        sheet_program, url = self.start_with_view("properties", SVR47, "properties", "-o", out)
        self.open_browser(url, 1000, 800)
        sheet = wait_until(lambda: self.browser.find_elements(By.CSS_SELECTOR, "section.frame"))
        self.assertTrue(sheet, read(os.path.join(self.dir, "properties.out")))
        sheet = sheet[-1]

        papers = Select(self.shown(sheet, PAPER_LIST))
        entry = [o.text for o in papers.options if '5x7"' in o.text][0]
        papers.select_by_visible_text(entry)
        self.shown(sheet, LANDSCAPE).click()
        landscape = self.shown(sheet, LANDSCAPE).find_element(By.TAG_NAME, "input")
        self.assertTrue(wait_until(landscape.is_selected))
        self.screenshot(sheet, "properties-paper")

        self.shown(sheet, ABOUT).click()
        frames = lambda: self.browser.find_elements(By.CSS_SELECTOR, "section.frame")
        self.assertTrue(wait_until(lambda: len(frames()) == 2), "About opens over the sheet")
        about = frames()[-1]
        self.screenshot(self.browser.find_element(By.ID, "desktop"), "properties-about")
        self.shown(about, 1).click()
        self.assertTrue(wait_until(lambda: len(frames()) == 1))

        self.choose_tab(sheet, "Options")
        finish = self.shown(sheet, PRINT_FINISH)
        finish.click()
        self.assertTrue(wait_until(finish.find_element(By.TAG_NAME, "input").is_selected))
        self.screenshot(sheet, "properties-options")

        ok = [b for b in sheet.find_elements(By.CSS_SELECTOR, "button.control")
              if b.is_displayed() and b.text == "OK"]
        self.assertTrue(ok)
        ok[0].click()
        self.assertEqual(sheet_program.wait(20), 0, read(os.path.join(self.dir, "properties.out")))
        fields = json.loads(self.run_program(SVR47, "settings", "show", "--json", out))
        self.assertEqual(fields["dmPaperSize"], PAPER_5X7)
        self.assertEqual(fields["dmOrientation"], LANDSCAPE_ORIENTATION)
        self.assertEqual(fields["printFinish"], 1)


if __name__ == "__main__":
    unittest.main()
