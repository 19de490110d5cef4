"""The property sheet used from the browser: paper and orientation on the
Paper tab, the finish on the Options tab, OK, and the record written."""

import json
import os
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.select import Select

from viewtest import SVR47, ProgramTest, read, wait_until

PAPER_LIST, LANDSCAPE, ABOUT = 1000, 1002, 1003
PRINT_FINISH = 1073
SHEET, FINE = "SVR47D Document Properties", "Fine Adjust"
COLOR_ADJUST_TAB, ADJUST, FINE_ADJUST = 2, 1091, 1076
FINE_ON, EACH_COLOR, POINT_OUTPUT = 1013, 1014, 1028
# Input 128 of the red curve, pressed at output 128 and dragged up to 180,
# in the Fine Adjust dialog's client pixels (the editor sits at 19, 36).
DRAG_FROM, DRAG_TO = (147, 163), (147, 111)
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


    def drag(self, window, start, end):
        """Presses, moves and releases the mouse at client pixels of a window."""
        client = window.find_element(By.CSS_SELECTOR, ".client").rect
        actions = ActionChains(self.browser)
        pointer = actions.w3c_actions.pointer_action
        pointer.move_to_location(int(client["x"]) + start[0], int(client["y"]) + start[1])
        pointer.pointer_down()
        pointer.move_to_location(int(client["x"]) + end[0], int(client["y"]) + end[1])
        pointer.pointer_up()
        actions.perform()

    def fine_curve_by_browser(self, out):
        program, url = self.start_with_view("browser", SVR47, "properties", "-o", out)
        self.open_browser(url, 1000, 800)
        sheet = self.window(SHEET)
        self.assertIsNotNone(sheet)
        tabs = wait_until(lambda: sheet.find_elements(By.CSS_SELECTOR, ".tab button"))
        tabs[COLOR_ADJUST_TAB].click()
        self.shown(sheet, ADJUST).click()
        self.shown(sheet, FINE_ADJUST).click()
        fine = self.window(FINE)
        self.assertIsNotNone(fine, self.trace())
        self.shown(fine, FINE_ON).click()
        self.shown(fine, EACH_COLOR).click()
        each = self.shown(fine, EACH_COLOR).find_element(By.TAG_NAME, "input")
        self.assertTrue(wait_until(each.is_selected))
        self.drag(fine, DRAG_FROM, DRAG_TO)
        output = self.shown(fine, POINT_OUTPUT)
        self.assertTrue(wait_until(lambda: output.text == "180" or
                                   output.get_attribute("value") == "180"), self.trace())
        self.screenshot(self.browser.find_element(By.ID, "desktop"), "fine-adjust")
        self.shown(fine, 1).click()
        self.assertTrue(wait_until(lambda: self.window(FINE, limit=0) is None))
        self.screenshot(sheet, "properties-color-adjust")
        self.shown(sheet, 1).click()
        self.assertEqual(program.wait(20), 0, read(os.path.join(self.dir, "browser.out")))

    def fine_curve_by_requests(self, out):
        control = os.path.join(self.dir, "control")
        os.makedirs(control)
        self.env["SVR47_UI_CONTROL"] = control
        self.env["SVR47_UI_TRACE"] = os.path.join(self.dir, "requests.trace")
        program, _ = self.start("requests", SVR47, "properties", "-o", out)
        count = 0

        def send(line):
            nonlocal count
            count += 1
            temporary = os.path.join(control, f".request{count}")
            with open(temporary, "w") as file:
                file.write(line + "\n")
            os.rename(temporary, os.path.join(control, f"request{count}"))

        def request(line):
            # A control of a page that is still being made is not there yet:
            # the request is answered "unmatched" and sent again.
            unmatched = f"control unmatched {json.dumps(line)}"
            for _ in range(50):
                misses = self.trace().count(unmatched)
                send(line)
                taken = wait_until(lambda: f"control {line}" in self.trace() or
                                   self.trace().count(unmatched) > misses)
                if taken and f"control {line}" in self.trace():
                    return
                time.sleep(0.1)
            self.fail(line)

        sheet, fine = json.dumps(SHEET), json.dumps(FINE)
        self.assertTrue(wait_until(lambda: f"show text={sheet}" in self.trace()))
        request(f"tab {COLOR_ADJUST_TAB} {sheet}")
        request(f"check {ADJUST} 1 {sheet}")
        # A press reaches only an enabled button: Adjust enables Fine adjust.
        self.assertTrue(wait_until(lambda: f"id={FINE_ADJUST} enable 1" in self.trace()))
        request(f"press {FINE_ADJUST} {sheet}")
        self.assertTrue(wait_until(lambda: f"show text={fine}" in self.trace()))
        request(f"check {FINE_ON} 1 {fine}")
        self.assertTrue(wait_until(lambda: f"id={EACH_COLOR} enable 1" in self.trace()))
        request(f"check {EACH_COLOR} 1 {fine}")
        request(f"drag {DRAG_FROM[0]} {DRAG_FROM[1]} {DRAG_TO[0]} {DRAG_TO[1]} {fine}")
        self.assertTrue(wait_until(lambda: f"id={POINT_OUTPUT} text \"180\"" in self.trace()))
        request(f"press 1 {fine}")
        request(f"press 1 {sheet}")
        self.assertEqual(program.wait(20), 0)

    def test_a_drag_on_the_curve_editor_changes_the_record_as_a_requested_drag_does(self):
        by_browser = os.path.join(self.dir, "browser.dm")
        by_requests = os.path.join(self.dir, "requests.dm")
        self.fine_curve_by_browser(by_browser)
        self.fine_curve_by_requests(by_requests)
        default = os.path.join(self.dir, "default.dm")
        self.run_program(SVR47, "settings", "defaults", "-o", default)
        show = lambda path: json.loads(self.run_program(SVR47, "settings", "show", "--json", path))
        self.assertEqual(show(by_browser), show(by_requests))
        with open(by_browser, "rb") as a, open(by_requests, "rb") as b, open(default, "rb") as c:
            browser, requested, plain = a.read(), b.read(), c.read()
        self.assertEqual(browser, requested)
        self.assertNotEqual(browser, plain, "the drag changed the fine curve")


if __name__ == "__main__":
    unittest.main()
