"""The printer application's "Driver Settings": the link on the printer's
page, the driver's property sheet opened from it in the browser, the record
chosen there printed by the application's jobs (also after a restart), and
the rules for opening it."""

import base64
import http.client
import json
import os
import pwd
import re
import signal
import socket
import struct
import subprocess
import unittest
import urllib.parse
import zlib

from selenium.webdriver.common.by import By
from selenium.webdriver.support.select import Select

from viewtest import BIN, SVR47, ProgramTest, read, wait_until

APP = os.path.join(BIN, "svr47-printer-app")
SHEET = "svr47 Document Properties"
PAPER_LIST, PRINT_FINISH, OK_BUTTON, CANCEL_BUTTON = 1000, 1073, 1, 2
PAGE = "/svr47/driver-settings"

PRINT_TEST = """{{
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name $user
  ATTR name job-name "{name}"
  ATTR mimeMediaType document-format image/png
  GROUP job-attributes-tag
{attributes}
  FILE $filename
  STATUS successful-ok
  DISPLAY job-id
}}"""

# The requests this test shares with the server test.
IPP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ipp")
JOB_STATE_TEST = os.path.join(IPP, "job-state.test")
DEFAULTS_TEST = os.path.join(IPP, "printer-defaults.test")
SET_DEFAULTS_TEST = os.path.join(IPP, "set-printer-defaults.test")


OWNER = pwd.getpwuid(os.getuid()).pw_name
OWNER_PASSWORD = "owner-secret"


def write_owner_credentials(folder):
    """A PAM service of the test's own for the application: pam_unix checks
    the owner's password against a shadow file of the test's. The server sees
    both in a mount namespace of its own; the machine's accounts stay as they
    are. Returns the folder of the two."""
    pam_d = os.path.join(folder, "pam.d")
    os.makedirs(pam_d)
    hashed = subprocess.run(["openssl", "passwd", "-6", "-salt", "svr47test", OWNER_PASSWORD],
                            check=True, capture_output=True, text=True).stdout.strip()
    shadow = os.path.join(folder, "shadow")
    with open(shadow, "w") as file:
        file.write(f"{OWNER}:{hashed}:19000:0:99999:7:::\n")
    os.chmod(shadow, 0o600)
    with open(os.path.join(pam_d, "svr47-printer-app"), "w") as file:
        file.write("auth required pam_unix.so nodelay\n"
                   "account required pam_permit.so\n")
    return folder


def with_pam(folder, *command):
    return ("/usr/bin/unshare", "--mount", "--", "/bin/sh", "-c",
            'mount --bind "$0/pam.d" /etc/pam.d && mount --bind "$0/shadow" /etc/shadow && '
            'exec "$@"', folder, *command)


def accepts_connections(port):
    try:
        socket.create_connection(("localhost", port), timeout=1).close()
        return True
    except OSError:
        return False


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_png(path, width, height, grain=False):
    """An RGB photo of gradients, written with zlib alone; with grain, as
    large a file as a camera's."""
    rows = b"".join(
        b"\0" + bytes(v for x in range(width)
                      for v in ((x * 7 + y) & 255, (y * 3) & 255, (x ^ y) & 255))
        for y in range(height))
    if grain:
        noise = os.urandom(len(rows))
        rows = b"".join(b"\0" + bytes((a & 0xF0) | (b & 0x0F) for a, b in
                                       zip(rows[1 + y * (3 * width + 1):(y + 1) * (3 * width + 1)],
                                           noise[y * 3 * width:(y + 1) * 3 * width]))
                        for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))

    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n"
                   + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                   + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


@unittest.skipUnless(os.geteuid() == 0, "the server runs in a mount namespace of its own")
class DriverSettingsFromTheWebInterface(ProgramTest):
    def setUp(self):
        super().setUp()
        self.state = os.path.join(self.dir, "state")
        # The sub-commands reach the server of this state folder.
        self.env["SVR47_PRINTER_APP_STATE"] = self.state
        self.pam_d = write_owner_credentials(self.dir)
        self.devices = os.path.join(self.dir, "devices")
        self.control_dir = os.path.join(self.dir, "control")
        for folder in (self.devices, self.control_dir):
            os.makedirs(folder)
        # The sheet's program is the server's child and takes its environment.
        self.env["SVR47_UI_CONTROL"] = self.control_dir
        self.port = free_port()
        self.uri = f"ipp://localhost:{self.port}/ipp/print/svr47"
        self.owner_uri = f"ipp://{OWNER}:{OWNER_PASSWORD}@localhost:{self.port}/ipp/print/svr47"
        self.stored = os.path.join(self.state, "driver-settings", "printer-1.dm")
        try:
            self.start_server()
            self.run_program(APP, "add", "-d", "svr47", "-m", "svr47d",
                             "-v", "file://" + self.devices)
        except BaseException:
            self.tearDown()  # unittest skips it when setUp fails: no server left behind
            raise

    def start_server(self):
        self.server, self.server_out = self.start(
            "server", *with_pam(self.pam_d, APP, "server", "-o", "state-folder=" + self.state,
                                "-o", f"server-port={self.port}", "-o", "log-level=info"))
        up = wait_until(lambda: subprocess.run([APP, "status"], env=self.env,
                                               capture_output=True).returncode == 0, step=0.2)
        # The local socket may answer before the IPP port listens.
        up = up and wait_until(lambda: accepts_connections(self.port), step=0.1)
        self.assertTrue(up, read(self.server_out))

    def stop_server(self):
        self.server.send_signal(signal.SIGTERM)
        self.assertEqual(self.server.wait(20), 0, read(self.server_out))

    def request(self, method, path, form=None):
        """A request of the owner's, with its password."""
        connection = http.client.HTTPConnection("localhost", self.port, timeout=30)
        body = urllib.parse.urlencode(form) if form is not None else None
        headers = {"Content-Type": "application/x-www-form-urlencoded"} if body else {}
        credentials = base64.b64encode(f"{OWNER}:{OWNER_PASSWORD}".encode()).decode()
        headers["Authorization"] = "Basic " + credentials
        connection.request(method, path, body, headers)
        response = connection.getresponse()
        answer = (response.status, response.read().decode(), response.getheader("Location"))
        connection.close()
        return answer

    def control_request(self, line):
        temporary = os.path.join(self.control_dir, ".request")
        with open(temporary, "w") as file:
            file.write(line + "\n")
        os.rename(temporary, os.path.join(self.control_dir, f"r{os.getpid()}"))

    def page_saying(self, text):
        page = self.request("GET", PAGE)[1]
        return page if text in page else None

    def printer_defaults(self):
        return subprocess.run(["ipptool", "-tv", self.uri, DEFAULTS_TEST],
                              env=self.env, capture_output=True, text=True).stdout

    def print_and_wait(self, photo, name, attributes=""):
        test = os.path.join(self.dir, "print.test")
        with open(test, "w") as file:
            file.write(PRINT_TEST.format(name=name, attributes=attributes))
        out = self.run_program("ipptool", "-t", "-f", photo, self.uri, test)
        job = re.search(r"job-id \(integer\) = (\d+)", out).group(1)
        ended = wait_until(lambda: re.search(
            r"job-state \(enum\) = (completed|aborted|canceled)",
            self.run_program("ipptool", "-t", "-d", "job-id=" + job, self.uri, JOB_STATE_TEST)),
            limit=120, step=0.2)
        self.assertTrue(ended and ended.group(1) == "completed", read(self.server_out))
        # The file device names each job's file after the job's id and name.
        with open(os.path.join(self.devices, "%05d-%s.prn" % (int(job), name)), "rb") as file:
            return file.read()

    def printed_directly(self, photo, *options):
        out = os.path.join(self.dir, "direct.prn")
        self.run_program(SVR47, "print", photo, "--devmode", self.stored, *options, "-o", out)
        with open(out, "rb") as file:
            return file.read()

    def test_settings_chosen_in_the_sheet_are_what_the_printer_prints(self):
        # The owner signs in as the page asks (a browser keeps the password
        # for the site), then opens the printer's page.
        browser = self.open_browser(
            f"http://{OWNER}:{OWNER_PASSWORD}@localhost:{self.port}{PAGE}", 1100, 900)
        browser.get(f"http://localhost:{self.port}/svr47")
        link = wait_until(lambda: [a for a in browser.find_elements(By.TAG_NAME, "a")
                                   if a.text == "Driver Settings"])
        self.assertTrue(link, browser.page_source)
        self.screenshot(browser.find_element(By.TAG_NAME, "body"), "printer-app-settings-link")
        link[0].click()
        button = wait_until(lambda: browser.find_elements(
            By.CSS_SELECTOR, 'input[type="submit"][value="Open Driver Settings"]'))
        self.assertTrue(button, browser.page_source)
        button[0].click()
        sheet = self.window(SHEET)
        self.assertTrue(sheet, browser.page_source)
        self.assertTrue(browser.current_url.startswith("http://127.0.0.1:"))

        papers = Select(self.field(sheet, PAPER_LIST))
        papers.select_by_visible_text([o.text for o in papers.options if '5x7"' in o.text][0])
        tab = [b for b in sheet.find_elements(By.CSS_SELECTOR, ".tab button")
               if b.text == "Options"]
        tab[0].click()
        finish = self.shown(sheet, PRINT_FINISH)
        finish.click()
        self.assertTrue(wait_until(finish.find_element(By.TAG_NAME, "input").is_selected))
        self.screenshot(sheet, "printer-app-driver-settings")
        self.shown(sheet, OK_BUTTON).click()

        self.assertTrue(wait_until(lambda: os.path.exists(self.stored)), read(self.server_out))
        # The printer's defaults follow: a job naming nothing prints the record.
        self.assertTrue(wait_until(
            lambda: "svr47-finish-default (keyword) = matte" in self.printer_defaults()),
            self.printer_defaults())
        self.assertIn("media-default (keyword) = na_5x7_5x7in", self.printer_defaults())
        photo = os.path.join(self.dir, "photo.png")
        write_png(photo, 600, 400)
        plain = self.print_and_wait(photo, "plain")
        self.assertEqual(plain, self.printed_directly(photo, "--orientation", "auto"))
        # What a job names still counts.
        self.assertEqual(self.print_and_wait(photo, "copies", "  ATTR integer copies 2"),
                         self.printed_directly(photo, "--orientation", "auto", "--copies", "2"))

        self.stop_server()
        self.start_server()
        self.assertEqual(self.print_and_wait(photo, "restarted"), plain)

    def test_the_sheet_opens_from_a_form_of_the_page_and_once_per_printer(self):
        # Defaults set over IPP are the printer's stored record at once.
        self.run_program("ipptool", "-t", self.owner_uri, SET_DEFAULTS_TEST)
        with open(self.stored, "rb") as file:
            stored = file.read()
        status, page, _ = self.request("GET", PAGE)
        self.assertEqual(status, 200)
        self.assertIn('value="Open Driver Settings"', page)
        form = dict(re.findall(r'<input type="hidden" name="([^"]+)" value="([^"]*)"', page))
        self.assertTrue(form, page)

        status, page, where = self.request("POST", PAGE, {"x": "1"})
        self.assertEqual((status, where), (200, None))
        self.assertIn("Invalid form data.", page)
        self.assertIn('value="Open Driver Settings"', self.request("GET", PAGE)[1])

        first = self.request("POST", PAGE, form)
        again = self.request("POST", PAGE, form)
        self.assertEqual(first[0], 303, first[1] + read(self.server_out))
        self.assertEqual(again[0], 303)
        self.assertEqual(first[2], again[2])
        self.assertRegex(first[2], r"^http://127\.0\.0\.1:\d+/#token=[0-9a-f]{64}$")
        token = first[2].split("token=")[1]
        self.assertNotIn(token, read(self.server_out))
        self.assertNotIn(token, read(os.path.join(self.state, "server.log")))
        self.assertIn("Return to the Open Driver Settings", self.request("GET", PAGE)[1])
        # The sheet starts from the printer's defaults.
        start = self.stored.replace(".dm", ".start.dm")
        fields = json.loads(self.run_program(SVR47, "settings", "show", "--json", start))
        self.assertEqual((fields["sharpness"], fields["printSpeed"]), (6, 2))

        # Cancel closes the sheet: its program and view end, nothing new is
        # stored.
        self.assertTrue(wait_until(lambda: SHEET in self.trace()), self.trace())
        self.control_request(f'press {CANCEL_BUTTON} "{SHEET}"')
        self.assertTrue(wait_until(lambda: self.view_gone(first[2])))
        self.assertTrue(wait_until(
            lambda: 'value="Open Driver Settings"' in self.request("GET", PAGE)[1]))
        with open(self.stored, "rb") as file:
            self.assertEqual(file.read(), stored)

        # An OK whose record cannot be stored says so on the page, and the
        # printer keeps its settings.
        traced = len(self.trace())
        status, _, url = self.request("POST", PAGE, form)
        self.assertEqual(status, 303)
        self.assertTrue(wait_until(lambda: SHEET in self.trace()[traced:]), self.trace())
        os.remove(self.stored)
        os.mkdir(self.stored)
        self.control_request(f'press {OK_BUTTON} "{SHEET}"')
        self.assertTrue(wait_until(lambda: self.view_gone(url)))
        # The page says it once, when the sheet's program has ended.
        page = wait_until(lambda: self.page_saying("are not the printer"), step=0.1)
        self.assertTrue(page, read(self.server_out))
        self.assertIn("The driver settings chosen are not the printer", page)
        self.assertIn("could not be stored: " + self.stored, page)
        self.assertIn("svr47-sharpness-default (integer) = 6", self.printer_defaults())
        os.rmdir(self.stored)

        # A sheet left open ends with the server.
        status, _, url = self.request("POST", PAGE, form)
        self.assertEqual(status, 303)
        self.assertNotEqual(url, first[2])
        self.stop_server()
        self.assertTrue(wait_until(lambda: self.view_gone(url), limit=5))

    def test_a_photo_chosen_on_the_page_is_proved_beside_the_sheet(self):
        # As large as a camera's photo: more than a form's file may be.
        photo = os.path.join(self.dir, "beach party.png")
        write_png(photo, 1500, 1000, grain=True)
        browser = self.open_browser(
            f"http://{OWNER}:{OWNER_PASSWORD}@localhost:{self.port}{PAGE}", 1500, 950)
        browser.get(f"http://localhost:{self.port}{PAGE}")  # signed in, as a person is
        field = wait_until(lambda: browser.find_elements(By.ID, "proof-photo"))
        self.assertTrue(field, browser.page_source)
        field[0].send_keys(photo)
        self.screenshot(browser.find_element(By.TAG_NAME, "body"), "printer-app-proof-photo")
        browser.find_element(
            By.CSS_SELECTOR, 'input[type="submit"][value="Open Driver Settings"]').click()
        sheet, proof = self.window(SHEET), self.window("Proof of beach party.png")
        self.assertTrue(sheet and proof, read(self.server_out) + str(self.trace()))
        self.assertTrue(wait_until(lambda: proof.rect["x"] > sheet.rect["x"] + 400))
        self.assertTrue(wait_until(lambda: proof.find_elements(By.CSS_SELECTOR, "img.bitmap")))
        self.screenshot(self.browser.find_element(By.ID, "desktop"), "printer-app-proof")
        kept = self.stored.replace(".dm", ".proof-photo")
        with open(photo, "rb") as sent, open(kept, "rb") as held:
            self.assertEqual(sent.read(), held.read())
        self.control_request(f'press {CANCEL_BUTTON} "{SHEET}"')

        # Another's page cannot leave a photo: the page's session is needed.
        status, said, _ = self.request("POST", "/svr47/driver-settings-photo?session=0&name=x")
        self.assertEqual((status, said.strip()), (403, "Invalid form data."))

    @staticmethod
    def view_gone(url):
        view = urllib.parse.urlsplit(url)
        try:
            socket.create_connection((view.hostname, view.port), timeout=1).close()
            return False
        except OSError:
            return True


if __name__ == "__main__":
    unittest.main()
