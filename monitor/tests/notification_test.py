"""The status popup as a desktop notification, against a private session bus
with a stand-in notification service: the popup's text and button become the
notification, choosing the action presses the button, hiding the popup closes
the notification."""

import os
import subprocess
import unittest

import dbus

from viewtest import BIN, SVR47, ProgramTest, read, wait_until

MONITOR = BIN + "/SVR47NM"
MODEL = "TREMONTANE SVR47D"
NOTIFICATIONS = "org.freedesktop.Notifications"
NOTIFICATIONS_PATH = "/org/freedesktop/Notifications"
MOCK = "org.freedesktop.DBus.Mock"


class PopupAsNotification(ProgramTest):
    def setUp(self):
        super().setUp()
        self.bus_daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, text=True, env=self.env)
        self.processes.append(self.bus_daemon)
        address = self.bus_daemon.stdout.readline().strip()
        self.assertTrue(address.startswith("unix:"), address)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.start("notifications", "/usr/bin/python3", "-m", "dbusmock", "--session",
                   "--template", "notification_daemon")
        self.bus = dbus.bus.BusConnection(address)
        self.assertTrue(wait_until(lambda: self.bus.name_has_owner(NOTIFICATIONS)))
        self.mock = dbus.Interface(self.bus.get_object(NOTIFICATIONS, NOTIFICATIONS_PATH), MOCK)

    def tearDown(self):
        self.bus.close()
        super().tearDown()
        self.bus_daemon.stdout.close()

    def calls(self, method):
        return [list(args) for _, name, args in self.mock.GetCalls() if name == method]

    def test_the_popup_becomes_a_notification_whose_action_presses_its_button(self):
        self.admin("add-monitor", "SVR47NL")
        self.admin("add-driver", MODEL, "--monitor", "SVR47NL")
        self.admin("add-printer", "Photo", "--driver", MODEL, "--port", "USB001")
        _, sim = self.start("sim", SVR47, "printer-sim", "Photo", "--step",
                            "2003,0,1,0,600000", "--duration", "120")
        self.assertTrue(wait_until(lambda: "serving Photo" in read(sim)))
        self.start("monitor", MONITOR)
        self.assertTrue(wait_until(lambda: "StatusPopupWClass" in self.trace()))
        self.assertEqual(self.calls("Notify"), [], "nothing to show while no job prints")

        job = self.admin("submit", "Photo").split("\n")[0]
        self.admin("job-status", job, "printing")
        shown = wait_until(lambda: [c for c in self.calls("Notify") if c[3] == "Error"])
        self.assertTrue(shown, self.trace())
        app, replaces, icon, summary, body, actions, hints, timeout = shown[-1]
        self.assertEqual(body, "Paper empty.")
        self.assertEqual(len(actions), 2)
        key, label = actions
        self.assertEqual(label, "Cancel")
        self.assertEqual(hints["urgency"], 2)
        self.assertEqual(timeout, 0, "stays until answered")

        notification = 1  # the stand-in numbers its notifications from 1
        self.mock.EmitSignal(NOTIFICATIONS, "ActionInvoked", "us",
                             [dbus.UInt32(notification), key])
        self.assertTrue(wait_until(
            lambda: f"button pressed: job {job} (press 1)" in read(sim)), read(sim))
        self.assertIn("notification action id=2", self.trace())
        self.assertTrue(wait_until(lambda: self.calls("CloseNotification")),
                        "the hidden popup closes its notification")
        self.assertEqual(self.calls("CloseNotification")[0][0], notification)


if __name__ == "__main__":
    unittest.main()
