"""The property sheet used from the browser: paper and orientation on the
Paper tab, the finish on the Options tab, OK, and the record written."""

import json
import os
import re
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.select import Select

from viewtest import SVR47, ProgramTest, read, wait_until

PAPER_LIST, PORTRAIT, LANDSCAPE, ABOUT = 1000, 1001, 1002, 1003
COPIES, SCALING, COPIES_SPINNER, SHEET_TAB, CANCEL, APPLY = 1004, 1005, 1009, 0x3020, 2, 0x3021
COLOR_CORRECTION, RED_EDIT, RED_SLIDER = 1056, 1058, 1066
PRINT_FINISH = 1073
SHEET, FINE = "SVR47D Document Properties", "Fine Adjust"
LOAD, SAVE, FILE_NAME = 1078, 1079, 1152
COLOR_ADJUST_TAB, ADJUST, FINE_ADJUST = 2, 1091, 1076
FINE_ON, EACH_COLOR, POINT_OUTPUT = 1013, 1014, 1028
# Input 128 of the red curve, pressed at output 128 and dragged up to 180,
# in the Fine Adjust dialog's client pixels (the editor sits at 19, 36).
DRAG_FROM, DRAG_TO = (147, 163), (147, 111)
PAPER_5X7, LANDSCAPE_ORIENTATION = 504, 2


class PropertySheetInTheBrowser(ProgramTest):
    def open_sheet(self, name):
        """Starts the document sheet with its view (in the browser this test
        has) and returns the program, its output record and the sheet."""
        out = os.path.join(self.dir, name + ".dm")
        program, url = self.start_with_view(name, SVR47, "properties", "-o", out)
        self.open_browser(url, 1000, 800)
        sheet = self.window(SHEET)
        self.assertIsNotNone(sheet, read(os.path.join(self.dir, name + ".out")))
        return program, out, sheet

    def record(self, path):
        return json.loads(self.run_program(SVR47, "settings", "show", "--json", path))

    def written(self, program, out):
        self.assertEqual(program.wait(20), 0, self.trace())
        return self.record(out)

    def type_copies(self, sheet, text):
        copies = self.field(sheet, COPIES)
        copies.click()
        self.chord(Keys.CONTROL, "a")
        self.keys(text)
        return copies

    def selected_tab(self, sheet):
        return sheet.find_element(By.CSS_SELECTOR, '[role="tab"][aria-selected="true"]').text

    def test_enter_in_a_field_writes_the_value_just_typed(self):
        for run in range(10):
            program, out, sheet = self.open_sheet(f"enter{run}")
            self.type_copies(sheet, "5")
            self.keys(Keys.ENTER)
            self.assertEqual(self.written(program, out)["dmCopies"], 5, f"run {run}")
            status = self.browser.find_element(By.ID, "status")
            self.assertTrue(wait_until(lambda: status.text == "The program has ended."))

    def test_the_program_ends_at_once_after_ok_with_the_page_open(self):
        program, out, sheet = self.open_sheet("end")
        self.shown(sheet, 1).click()
        self.assertTrue(wait_until(lambda: "hwnd=" in self.trace() and " destroy" in self.trace()))
        closed = time.monotonic()
        self.assertEqual(program.wait(5), 0)
        self.assertLess(time.monotonic() - closed, 0.5)

    def test_a_click_on_ok_right_after_typing_keeps_the_value(self):
        for run in range(20):
            program, out, sheet = self.open_sheet(f"ok{run}")
            copies = str(2 + run)
            self.type_copies(sheet, copies)
            self.shown(sheet, 1).click()
            self.assertEqual(self.written(program, out)["dmCopies"], int(copies), f"run {run}")

    def test_leaving_the_page_with_no_copies_keeps_it_and_beeps(self):
        program, out, sheet = self.open_sheet("zero")
        bell = self.browser.find_element(By.ID, "bell")
        self.type_copies(sheet, "0")
        self.choose_tab_at_once(sheet, "Options")
        self.assertTrue(wait_until(lambda: self.shown_text(sheet, COPIES) == "1"), self.trace())
        self.assertEqual(self.selected_tab(sheet), "Paper")
        self.assertTrue(wait_until(lambda: bell.get_attribute("data-count") == "1"),
                        "the page shows the beep")
        self.assertTrue(wait_until(lambda: self.focused_id() == COPIES))
        selected = self.browser.execute_script(
            "const f = document.activeElement; return [f.selectionStart, f.selectionEnd];")
        self.assertEqual(selected, [0, 1], "the corrected number is selected")
        self.assertTrue(self.shown(sheet, PAPER_LIST).is_displayed())
        self.keys(Keys.ESCAPE)
        self.assertEqual(program.wait(20), 2, self.trace())

    def test_a_slider_reaches_the_program_while_it_is_dragged(self):
        program, out, sheet = self.open_sheet("slide")
        self.choose_tab(sheet, "Options")
        self.shown(sheet, COLOR_CORRECTION).click()
        slider = self.field(sheet, RED_SLIDER)
        self.assertTrue(wait_until(slider.is_enabled))
        box = slider.rect
        middle = (int(box["x"] + box["width"] / 2), int(box["y"] + box["height"] / 2))
        drag = ActionChains(self.browser)
        pointer = drag.w3c_actions.pointer_action
        pointer.move_to_location(*middle)
        pointer.pointer_down()
        for step in range(1, 5):
            pointer.move_to_location(middle[0] + 10 * step, middle[1])
            pointer.pause(0.2)
        pointer.pointer_up()
        drag.perform()
        end = int(self.shown_text(sheet, RED_EDIT))
        self.assertGreater(end, 0)
        # The field followed the slider while the button was still down.
        slides = re.findall(r"control slide 1066 (-?\d+)", self.trace())
        self.assertGreaterEqual(len(set(slides)), 3, slides)
        for value in set(slides) - {str(end)}:
            self.assertIn(f'id={RED_EDIT} text "{value}"', self.trace())
        self.assertEqual(self.field(sheet, RED_SLIDER).get_attribute("value"), str(end))
        self.shown(sheet, 1).click()
        self.assertEqual(self.written(program, out)["correctionRed"], end)

    def choose_tab_at_once(self, sheet, text):
        [tab] = [b for b in sheet.find_elements(By.CSS_SELECTOR, ".tab button") if b.text == text]
        tab.click()

    def test_the_keyboard_works_the_sheet_as_in_windows(self):
        program, out, sheet = self.open_sheet("keys")
        self.assertTrue(wait_until(lambda: self.focused_id() == PAPER_LIST),
                        "the sheet opens with the keyboard on the page's first control")
        # Tab follows the template's order through the page and the sheet.
        order = []
        for _ in range(8):
            self.keys(Keys.TAB)
            before = order[-1] if order else PAPER_LIST
            wait_until(lambda: self.focused_id() not in (None, before))
            order.append(self.focused_id())
        self.assertEqual(order, [PORTRAIT, COPIES, SCALING, ABOUT, 1, CANCEL, APPLY, SHEET_TAB])
        self.chord(Keys.SHIFT, Keys.TAB)
        self.assertTrue(wait_until(lambda: self.focused_id() == APPLY))

        # A mnemonic chooses its radio button; Up in a spinner's field steps it.
        self.chord(Keys.ALT, "l")
        landscape = self.shown(sheet, LANDSCAPE).find_element(By.TAG_NAME, "input")
        self.assertTrue(wait_until(landscape.is_selected))
        self.chord(Keys.ALT, "c")
        self.assertTrue(wait_until(lambda: self.focused_id() == COPIES), "a label's mnemonic")
        self.keys(Keys.ARROW_UP, Keys.ARROW_UP)
        self.assertTrue(wait_until(lambda: self.shown_text(sheet, COPIES) == "3"), self.trace())

        # Ctrl+Tab and Ctrl+Shift+Tab go through the pages.
        self.chord(Keys.CONTROL, Keys.TAB)
        self.assertTrue(wait_until(lambda: self.selected_tab(sheet) == "Options"))
        ActionChains(self.browser).key_down(Keys.CONTROL).key_down(Keys.SHIFT).send_keys(
            Keys.TAB).key_up(Keys.SHIFT).key_up(Keys.CONTROL).perform()
        self.assertTrue(wait_until(lambda: self.selected_tab(sheet) == "Paper"))

        # About takes the keyboard; Escape closes it and gives it back.
        self.shown(sheet, ABOUT).click()
        self.assertTrue(wait_until(lambda: len(self.frames()) == 2))
        about = self.frames()[-1]
        self.assertTrue(wait_until(lambda: self.focused_id() == 1 and self.browser.execute_script(
            "return arguments[0].contains(document.activeElement)", about)))
        self.keys(Keys.ESCAPE)
        self.assertTrue(wait_until(lambda: len(self.frames()) == 1))
        self.assertTrue(wait_until(lambda: self.focused_id() == ABOUT))

        # Enter after a click on a spinner arrow presses the default button:
        # the arrow leaves the focus on its field.
        self.field(sheet, COPIES).click()
        self.shown(sheet, COPIES_SPINNER).find_element(By.CSS_SELECTOR, "button.up").click()
        self.assertTrue(wait_until(lambda: self.shown_text(sheet, COPIES) == "4"))
        self.keys(Keys.ENTER)
        fields = self.written(program, out)
        self.assertEqual((fields["dmCopies"], fields["dmOrientation"]), (4, 2))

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

        papers = Select(self.field(sheet, PAPER_LIST))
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

        ok = [b for b in sheet.find_elements(By.CSS_SELECTOR, ".control.button")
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
        self.assertTrue(wait_until(lambda: self.shown_text(fine, POINT_OUTPUT) == "180"),
                        self.trace())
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


class TheSheetFitsTheScreen(ProgramTest):
    """On a phone and on a laptop the whole sheet shows at once, texts no
    smaller than 11 pixels, and on the phone every target is 24 pixels."""

    def open_sheet(self, width, height, phone):
        self.program, url = self.start_with_view("sheet", SVR47, "properties", "-o",
                                                 os.path.join(self.dir, "out.dm"))
        self.open_browser(url, 1000, 800)
        self.emulate_screen(width, height, phone)
        sheet = self.window(SHEET)
        self.assertIsNotNone(sheet)
        return sheet

    def measure(self):
        return self.browser.execute_script("""
            const desktop = document.getElementById('desktop');
            const scale = desktop.getBoundingClientRect().width / desktop.offsetWidth;
            const page = document.documentElement;
            const shown = (e) => e.offsetParent !== null && e.getClientRects().length;
            const small = [];
            for (const e of document.querySelectorAll(
                     '.frame .label, .frame input[type=text], .frame select, .titlebar .caption')) {
              if (!shown(e) || !e.textContent && !e.value) continue;
              const size = parseFloat(getComputedStyle(e).fontSize) * scale;
              if (size < 11 - 0.01) small.push([e.textContent || e.value, size]);
            }
            const tiny = [];
            for (const e of document.querySelectorAll(
                     '.frame .control.button > button, .frame .control.choice, .frame .tab button,'
                     + '.frame .updown button, .frame .control.edit, .frame .control.combobox,'
                     + '.titlebar button')) {
              if (!shown(e) || e.hidden) continue;
              const r = e.getBoundingClientRect(), after = getComputedStyle(e, '::after');
              const w = Math.max(r.width, (parseFloat(after.width) || 0) * scale);
              const h = Math.max(r.height, (parseFloat(after.height) || 0) * scale);
              if (w < 23.5 || h < 23.5) tiny.push([e.textContent || e.className, w, h]);
            }
            const frame = document.querySelector('section.frame').getBoundingClientRect();
            const ok = [...document.querySelectorAll('.control.button')]
                .find((b) => b.textContent === 'OK').getBoundingClientRect();
            return {scale, small, tiny,
                    scrolls: page.scrollWidth > page.clientWidth || page.scrollHeight > page.clientHeight,
                    frame: [frame.left, frame.top, frame.right, frame.bottom],
                    ok: [ok.left, ok.top, ok.right, ok.bottom],
                    room: [page.clientWidth, page.clientHeight]};""")

    def whole_sheet_shows(self, width, height, phone, name):
        sheet = self.open_sheet(width, height, phone)
        tabs = [t.text for t in sheet.find_elements(By.CSS_SELECTOR, ".tab button")]
        for index, tab in enumerate(tabs):
            [button] = [b for b in sheet.find_elements(By.CSS_SELECTOR, ".tab button")
                        if b.text == tab]
            button.click()
            self.assertTrue(wait_until(lambda: "selected" in button.get_attribute("class")))
            facts = wait_until(lambda: (lambda m: m if m["room"] == [width, height] else None)(
                self.measure()))
            self.assertIsNotNone(facts, self.measure())
            self.assertFalse(facts["scrolls"], facts)
            for box in (facts["frame"], facts["ok"]):
                self.assertGreaterEqual(min(box[0], box[1]), 0, facts)
                self.assertLessEqual(box[2], width, facts)
                self.assertLessEqual(box[3], height, facts)
            self.assertEqual(facts["small"], [], f"{tab}: texts under 11 pixels")
            if phone:
                self.assertLess(facts["scale"], 1)
                self.assertEqual(facts["tiny"], [], f"{tab}: targets under 24 pixels")
            if index == 0:
                self.page_screenshot(name)
        return sheet

    def test_on_a_phone(self):
        self.whole_sheet_shows(390, 844, True, "properties-phone")

    def test_on_a_laptop(self):
        self.whole_sheet_shows(1280, 720, False, "properties-laptop")

    def test_a_touch_drag_moves_the_point_and_one_the_browser_cancels_nothing(self):
        sheet = self.open_sheet(1000, 800, False)
        self.browser.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                                     {"enabled": True, "maxTouchPoints": 5})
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
        client = fine.find_element(By.CSS_SELECTOR, ".client").rect
        at = lambda p: (client["x"] + p[0], client["y"] + p[1])
        # The browser takes the gesture over (a scroll, a second finger):
        # nothing reaches the program, and the next tap is a tap, which
        # picks the point without moving it.
        self.touch("touchStart", *at(DRAG_FROM))
        self.touch("touchMove", *at(DRAG_TO))
        self.touch("touchCancel", 0, 0)
        self.touch("touchStart", *at(DRAG_FROM))
        self.touch("touchEnd", 0, 0)
        self.assertTrue(wait_until(lambda: "control click" in self.trace()))
        self.assertNotIn("control drag", self.trace())
        self.assertTrue(wait_until(lambda: self.shown_text(fine, POINT_OUTPUT) == "128"))
        # A whole drag moves the point as the mouse does.
        self.touch("touchStart", *at(DRAG_FROM))
        self.touch("touchMove", *at(DRAG_TO))
        self.touch("touchEnd", 0, 0)
        self.assertTrue(wait_until(lambda: self.shown_text(fine, POINT_OUTPUT) == "180"),
                        self.trace())
        self.assertIn(f"control drag {DRAG_FROM[0]} {DRAG_FROM[1]} {DRAG_TO[0]} {DRAG_TO[1]}",
                      self.trace())


class TextsShowWhole(ProgramTest):
    """Every text of the sheet inside its control, every message box of the
    sheet whole with its icon; disabled texts look disabled."""

    sheet, tabs = SHEET, ["Paper", "Options", "Color Adjust"]
    caption = {"open": "Load Color Adjust file", "save": "Save Color Adjust file"}
    texts = {"unread": "Could not read an adjusted file correctly.",
             "unsaved": "Could not save an adjusted file correctly.",
             "missing": "File not found.", "exists": "Do you want to replace it?"}
    suffix = ""

    def open_sheet(self):
        self.program, url = self.start_with_view("sheet", SVR47, "properties", "-o",
                                                 os.path.join(self.dir, "out.dm"))
        self.open_browser(url, 1000, 800)
        sheet = self.window(self.sheet)
        self.assertIsNotNone(sheet, read(os.path.join(self.dir, "sheet.out")))
        return sheet

    def cut_texts(self, window):
        """The texts of visible controls that run out of their boxes."""
        return self.browser.execute_script("""
            const cut = [];
            for (const box of arguments[0].querySelectorAll(
                     '.control.text, .control.button, .control.choice, .control.group')) {
              const label = box.querySelector('.label');
              if (!label || !label.textContent || !box.offsetParent) continue;
              const b = box.getBoundingClientRect(), l = label.getBoundingClientRect();
              const inside = box.classList.contains('group') ? b.right - 4 : b.right;
              if (l.right > inside + 0.5 || l.left < b.left - 0.5 ||
                  (box.classList.contains('text') && l.bottom > b.bottom + 0.5))
                cut.push(label.textContent);
            }
            return cut;""", window)

    def test_every_text_fits_its_control(self):
        sheet = self.open_sheet()
        for tab in self.tabs:
            [button] = [b for b in sheet.find_elements(By.CSS_SELECTOR, ".tab button")
                        if b.text == tab]
            button.click()
            self.assertTrue(wait_until(lambda: "selected" in button.get_attribute("class")))
            self.assertTrue(wait_until(lambda: not self.cut_texts(sheet)),
                            f"{tab}: {self.cut_texts(sheet)}")
            if tab == "Paper":
                # No media information: the remaining paper reads as disabled.
                pages = self.shown(sheet, 1034)
                self.assertIn("disabled", pages.get_attribute("class"))
                colour = pages.find_element(By.CSS_SELECTOR, ".label").value_of_css_property(
                    "color")
                self.assertNotIn(colour, ("rgba(0, 0, 0, 1)", "rgb(0, 0, 0)"))
                # The marks of the gauge are drawn, the spinners sit at their fields.
                for mark in (1075, 1046, 1048):
                    self.assertEqual(self.shown(sheet, mark).value_of_css_property(
                        "background-color"), "rgba(0, 0, 0, 1)")
                field = self.shown(sheet, COPIES).rect
                spinner = self.shown(sheet, COPIES_SPINNER).rect
                self.assertEqual((spinner["x"], spinner["y"], spinner["height"]),
                                 (field["x"] + field["width"], field["y"], field["height"]))
            if tab == "Options":
                ticks = sheet.find_elements(By.CSS_SELECTOR, ".control.trackbar .ticks span")
                self.assertGreaterEqual(len(ticks), 3 * 3)
        self.choose(sheet, "Paper")
        self.shown(sheet, ABOUT).click()
        self.assertTrue(wait_until(lambda: len(self.frames()) == 2))
        self.assertTrue(wait_until(lambda: not self.cut_texts(self.frames()[-1])),
                        self.cut_texts(self.frames()[-1]))
        self.keys(Keys.ESCAPE)

    def test_every_control_has_a_name(self):
        sheet = self.open_sheet()
        for tab in self.tabs:
            self.choose(sheet, tab)
            self.assertEqual(self.unnamed_controls(), [], tab)
        names = self.browser.execute_script(
            "return [...document.querySelectorAll('[aria-label]')].map(e => e.getAttribute('aria-label'))")
        self.assertIn(self.copies_name, names, "a field is named by its label")
        self.assertIn(self.copies_name + ": up", names, "a spinner's arrows are named")

    copies_name = "Copies"

    def choose(self, sheet, tab):
        [button] = [b for b in sheet.find_elements(By.CSS_SELECTOR, ".tab button")
                    if b.text == tab]
        button.click()
        self.assertTrue(wait_until(lambda: "selected" in button.get_attribute("class")))

    def file_dialog(self, sheet, button, caption, path):
        self.shown(sheet, button).click()
        dialog = self.window(caption)
        self.assertIsNotNone(dialog, self.trace())
        field = self.field(dialog, FILE_NAME)
        field.send_keys(path)
        self.field(dialog, 1).click()
        return dialog

    def box(self, text, owner):
        box = wait_until(lambda: [f for f in self.frames() if text in f.text])
        self.assertTrue(box, self.trace())
        self.assert_whole_box(box[0], owner)
        return box[0]

    def test_every_message_box_of_the_sheet_is_whole_with_its_icon(self):
        sheet = self.open_sheet()
        self.choose(sheet, self.tabs[2])
        bad = os.path.join(self.dir, "bad.svr")
        with open(bad, "wb") as file:
            file.write(b"not an adjust file")
        # Open: a missing file, then one that is no adjust file.
        dialog = self.file_dialog(sheet, LOAD, self.caption["open"],
                                  os.path.join(self.dir, "missing.svr"))
        missing = self.box(self.texts["missing"], None)
        self.field(missing, 1).click()
        self.assertTrue(wait_until(lambda: len(self.frames()) == 2))
        field = self.field(dialog, FILE_NAME)
        field.clear()
        field.send_keys(bad)
        self.field(dialog, 1).click()
        unread = self.box(self.texts["unread"], sheet)
        if self.suffix:
            self.screenshot(self.browser.find_element(By.ID, "desktop"), "sheet-message" + self.suffix)
        self.field(unread, 1).click()
        self.assertTrue(wait_until(lambda: len(self.frames()) == 1))
        # Save: over an existing file (asked), then where no folder is.
        dialog = self.file_dialog(sheet, SAVE, self.caption["save"], bad)
        exists = self.box(self.texts["exists"], None)
        self.field(exists, 7).click()
        self.assertTrue(wait_until(lambda: len(self.frames()) == 2))
        field = self.field(dialog, FILE_NAME)
        field.clear()
        field.send_keys(os.path.join(self.dir, "no-such-folder", "x.svr"))
        self.field(dialog, 1).click()
        unsaved = self.box(self.texts["unsaved"], sheet)
        self.field(unsaved, 1).click()
        self.assertTrue(wait_until(lambda: len(self.frames()) == 1))

    def test_the_device_sheets_message_is_whole(self):
        program, url = self.start_with_view("device", SVR47, "properties", "--device")
        self.open_browser(url, 1000, 800)
        box = self.window("DrvDevicePropertySheets")
        self.assertIsNotNone(box, self.trace())
        self.assertIn("ReasonGetInfo", box.text)
        self.assert_whole_box(box, icon=False)
        self.field(box, 1).click()
        self.assertTrue(wait_until(lambda: self.window("DrvDevicePropertySheets", limit=0) is None))


class TextsShowWholeInJapanese(TextsShowWhole):
    language = "ja_JP.UTF-8"
    sheet, tabs = "SVR47D Documentのプロパティ", ["用紙", "オプション", "色調整"]
    caption = {"open": "色調整ファイルの読み込み", "save": "色調整ファイルの保存"}
    texts = {"unread": "調整ファイルを正しく読み込めませんでした。",
             "unsaved": "調整ファイルを正しく保存できませんでした。",
             "missing": "File not found.", "exists": "Do you want to replace it?"}
    suffix = "-ja"
    copies_name = "部数(C)"

    def choose(self, sheet, tab):
        super().choose(sheet, {"Paper": "用紙"}.get(tab, tab))


if __name__ == "__main__":
    unittest.main()
