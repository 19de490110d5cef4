"""The proof beside the property sheet, in the browser: the person's photo as
it prints with the sheet's settings, redrawn when Apply takes another paper."""

import os
import struct
import unittest
import zlib

from selenium.webdriver.common.by import By
from selenium.webdriver.support.select import Select

from viewtest import SVR47, ProgramTest, read, wait_until

PAPER_LIST, LANDSCAPE, APPLY, OK, PROOF_TEXT = 1000, 1002, 0x3021, 1, 100
SHEET, PROOF = "SVR47D Document Properties", "Proof of photo.png"


def write_photo(path, width, height):
    """A landscape photo of sky, a hill and a red house, as a PNG."""
    rows = bytearray()
    for y in range(height):
        sky = (90 + y * 100 // height, 150 + y * 60 // height, 235)
        ground = (60 + 40 * y // height, 140 - y * 40 // height, 50)
        horizon = int(width * (y / height - 0.35) * 2.5)  # the hill's slope
        left = max(0, min(width, horizon))
        row = bytes(ground) * left + bytes(sky) * (width - left)
        if height * 0.45 < y < height * 0.8:
            start, end = int(width * 0.55), int(width * 0.75)
            row = row[:3 * start] + bytes((200, 40, 35)) * (end - start) + row[3 * end:]
        rows += b"\0" + row
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


class ProofBesideTheSheet(ProgramTest):
    def picture_version(self, window):
        return window.find_element(By.CSS_SELECTOR, "img.bitmap").get_attribute("src") or ""

    def test_the_proof_is_redrawn_on_apply(self):
        photo = os.path.join(self.dir, "photo.png")
        write_photo(photo, 2400, 1600)
        out = os.path.join(self.dir, "chosen.dm")
        program, url = self.start_with_view("properties", SVR47, "properties", "--photo", photo,
                                            "-o", out)
        self.open_browser(url, 1000, 900)
        proof, sheet = self.window(PROOF), self.window(SHEET)
        self.assertIsNotNone(proof, read(os.path.join(self.dir, "properties.out")))
        self.assertIsNotNone(sheet)
        text = self.shown(proof, PROOF_TEXT)
        self.assertTrue(wait_until(lambda: text.text.startswith('10x15 (4x6")')), text.text)
        self.assertTrue(wait_until(lambda: proof.rect["x"] > sheet.rect["x"] + 400),
                        "the proof stands beside the sheet")
        first = wait_until(lambda: self.picture_version(proof))
        self.assertTrue(first)

        papers = Select(self.field(sheet, PAPER_LIST))
        border = [o.text for o in papers.options if '13x18(5x7") white border' in o.text][0]
        papers.select_by_visible_text(border)
        self.shown(sheet, LANDSCAPE).click()
        self.field(sheet, APPLY).click()
        self.assertTrue(wait_until(lambda: text.text.startswith(border + ", landscape")),
                        text.text)
        self.assertTrue(wait_until(lambda: self.picture_version(proof) != first), self.trace())
        self.screenshot(self.browser.find_element(By.ID, "desktop"), "properties-proof")

        self.field(sheet, OK).click()
        self.assertEqual(program.wait(20), 0, read(os.path.join(self.dir, "properties.out")))


if __name__ == "__main__":
    unittest.main()
