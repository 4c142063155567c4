"""The zorset role's exit-code mapping, read as a table: every code zorsetup
documents, in its Windows and its Linux spelling, and what the role makes
of it; then what the role makes of a status report (in the asked state or
not, the command that brings it there) and the lines a failing host gets."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "roles", "zorset", "filter_plugins"))
import zorset  # noqa: E402

# code (Windows), code (Linux), outcome, done, reboot, retry, failed
TABLE = [
    (0, 0, "ok", True, False, False, False),
    (3010, 194, "reboot", True, True, False, False),
    (1602, 66, "failed", False, False, False, True),
    (1603, 67, "failed", False, False, False, True),
    (1605, 69, "absent", False, False, False, False),
    (1618, 82, "retry", False, False, True, False),
    (1639, 103, "failed", False, False, False, True),
]


class OutcomeTable(unittest.TestCase):
    def test_every_documented_code_in_both_spellings(self):
        for win, linux, outcome, done, reboot, retry, failed in TABLE:
            for rc in (win, linux, str(win)):
                with self.subTest(rc=rc):
                    got = zorset.zorset_outcome(rc)
                    self.assertEqual(got["code"], win)
                    self.assertEqual(got["outcome"], outcome)
                    self.assertEqual(got["done"], done)
                    self.assertEqual(got["reboot"], reboot)
                    self.assertEqual(got["retry"], retry)
                    self.assertEqual(got["failed"], failed)

    def test_an_unknown_code_fails_and_says_so(self):
        for rc in (1, 2, 5, 134, 255, 1000, -1, None, "x"):
            with self.subTest(rc=rc):
                got = zorset.zorset_outcome(rc)
                self.assertTrue(got["failed"])
                self.assertFalse(got["done"] or got["reboot"] or got["retry"])
                self.assertIn("unknown exit code", got["meaning"])

    def test_the_filters_are_registered(self):
        filters = zorset.FilterModule().filters()
        for name in ("zorset_code", "zorset_outcome", "zorset_in_state", "zorset_command",
                     "zorset_dest", "zorset_state_text", "zorset_status_read",
                     "zorset_status_problem", "zorset_run_problem", "zorset_state_problem"):
            self.assertIn(name, filters)


DEST = "C:\\Program Files\\Zorvik\\"
MISSING = "missing"


def status_run(rc, state, files=(), services=(), pending=(), dest=DEST):
    """A registered `zorsetup status --json` run: files are (name, version,
    source version), the version MISSING for a file that is not there and
    None for one without a version resource."""
    report = {
        "installed": state == "installed", "state": state,
        "dest": dest if state != "not installed" else None,
        "version": max((f[1] for f in files if f[1] not in (None, MISSING)), default=None),
        "files": [{"path": DEST + name, "present": have != MISSING,
                   "version": None if have == MISSING else have,
                   "source_version": want} for name, have, want in files],
        "services": [{"name": name, "present": present} for name, present in services],
        "pending": list(pending), "exit": rc,
    }
    return {"rc": rc, "stdout": json.dumps(report), "stdout_lines": [], "stderr_lines": []}


WHOLE = [("ZorAgent.exe", "1.0.0.10", "1.0.0.10"), ("Readme.txt", None, None)]
OLDER = [("ZorAgent.exe", "1.0.0.10", "1.1.0.20"), ("ZorCore.dll", "1.1.0.20", "1.1.0.20")]
NEWER = [("ZorAgent.exe", "1.2.0.0", "1.1.0.20")]
HOLED = [("ZorAgent.exe", MISSING, "1.0.0.10"), ("ZorCore.dll", "1.0.0.10", "1.0.0.10")]
RUNS = {
    "installed": status_run(0, "installed", WHOLE, [("ZorAgent", True)]),
    "older": status_run(0, "installed", OLDER, [("ZorAgent", True)]),
    "newer": status_run(0, "installed", NEWER, [("ZorAgent", True)]),
    "service gone": status_run(0, "installed", WHOLE, [("ZorAgent", False)]),
    "incomplete": status_run(69, "incomplete (run repair)", HOLED, [("ZorAgent", True)]),
    "not installed": status_run(69, "not installed"),
    "refused": {"rc": 103, "stdout": "", "stdout_lines": [],
                "stderr_lines": ["zorsetup: the machine cannot be read whole: m/machine.db"]},
}

# state, then for present, absent, repaired, upgraded: None when the host
# is there already, else the command that brings it there.
STATE_TABLE = [
    ("installed", None, "uninstall", None, None),
    ("older", None, "uninstall", "repair", "upgrade"),
    ("newer", None, "uninstall", "repair", None),
    ("service gone", None, "uninstall", "repair", None),
    ("incomplete", "repair", "uninstall", "repair", "upgrade"),
    ("not installed", "install", None, "install", "install"),
]


class StateTable(unittest.TestCase):
    def test_each_state_against_each_action(self):
        for state, *commands in STATE_TABLE:
            for action, command in zip(("present", "absent", "repaired", "upgraded"), commands):
                with self.subTest(state=state, action=action):
                    run = RUNS[state]
                    self.assertTrue(zorset.zorset_status_read(run))
                    self.assertEqual(zorset.zorset_in_state(run, action), command is None)
                    self.assertEqual(zorset.zorset_command(run, action), command)

    def test_a_status_that_could_not_read_the_machine(self):
        for rc in (103, 1639, 82, 1618, 67, -6):
            run = dict(RUNS["refused"], rc=rc)
            with self.subTest(rc=rc):
                self.assertFalse(zorset.zorset_status_read(run))
                lines = zorset.zorset_status_problem(run)
                self.assertTrue(lines[0].startswith("zorset: status failed with %s" % zorset.zorset_outcome(rc)["code"]))
                self.assertIn("nothing was run", lines[0])
                self.assertEqual(lines[1:], run["stderr_lines"])
        # A code that reads but no report (another program answered) is no reading.
        self.assertFalse(zorset.zorset_status_read({"rc": 0, "stdout": "not json"}))
        self.assertEqual(zorset.zorset_status_problem(RUNS["installed"]), [])

    def test_an_unknown_action_is_refused(self):
        with self.assertRaises(ValueError):
            zorset.zorset_in_state(RUNS["installed"], "installed")

    def test_the_folder_named(self):
        self.assertEqual(zorset.zorset_dest(RUNS["older"], "D:\\Zorvik"), "D:\\Zorvik")
        self.assertEqual(zorset.zorset_dest(RUNS["older"]), DEST)
        self.assertEqual(zorset.zorset_dest(RUNS["not installed"]), "")


class ProblemLines(unittest.TestCase):
    def test_a_failed_action_gets_its_code_log_and_error_lines(self):
        run = {"rc": 67, "stderr_lines": [],
               "stdout_lines": ["Setup disc D: is /discs/zorvik-1.0 (read-only, for this run)",
                                "Result: failed: error -8 (Couldn't install services.)",
                                "Log: C:\\Program Files\\Zorvik\\ZORSetup.log",
                                "Errors of this run in the log:",
                                "  [10:00:00:000] Service already exists. ", ""]}
        lines = zorset.zorset_run_problem(run, "install", "/logs/h01/zorsetup.log")
        self.assertEqual(lines[0], "zorset: install failed with 1603 (the operation failed); "
                                   "log: /logs/h01/zorsetup.log")
        self.assertEqual(lines[1:], run["stdout_lines"][1:5])

    def test_a_host_short_of_the_state_gets_the_log_lines_of_its_files(self):
        run = status_run(0, "installed", OLDER, [("ZorAgent", True)],
                         pending=["replace Temp\\ZorAgent.exe -> ZorAgent.exe"])
        log = "\n".join([
            '[10:00:00:000] Trying to Upgrade. Dest:"C:\\Program Files\\Zorvik\\ZorAgent.exe"',
            '[10:00:00:000] Couldn\u00b4t copy or replace file. Dest:"C:\\PROGRAM FILES\\ZORVIK\\ZORAGENT.EXE"',
            '[10:00:00:000] Trying to Upgrade. Dest:"C:\\Program Files\\Zorvik\\ZorCore.dll"',
        ])
        lines = zorset.zorset_state_problem(run, "upgraded", "upgrade", True, log, "/l/h02.log")
        self.assertEqual(lines[0], "zorset: after upgrade the host is not upgraded: installed, in "
                         + DEST + ", version 1.1.0.20, 1 file(s) older than the source's, "
                         "1 operation(s) waiting for a restart")
        self.assertEqual(lines[1], "zorset: a restart finishes the job, and zorset_reboot is false")
        self.assertEqual(lines[2:4], log.splitlines()[:2])  # the held file's lines, any case
        self.assertEqual(lines[4:], ["zorset: log: /l/h02.log"])
        # Without the restart it may not make, and with no log at hand.
        lines = zorset.zorset_state_problem(run, "upgraded", "upgrade", False, "", "/l/h02.log")
        self.assertEqual(len(lines), 2)
        self.assertEqual(zorset.zorset_state_problem(RUNS["installed"], "present", "install", True, log, "x"), [])


if __name__ == "__main__":
    unittest.main()
