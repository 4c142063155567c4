"""The zorset role's exit-code mapping, read as a table: every code zorsetup
documents, in its Windows and its Linux spelling, and what the role makes
of it."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "roles", "zorset", "filter_plugins"))
import zorset  # noqa: E402

# code (Windows), code (Linux), outcome, changed_ok, reboot, retry, failed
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
        for win, linux, outcome, changed_ok, reboot, retry, failed in TABLE:
            for rc in (win, linux, str(win)):
                with self.subTest(rc=rc):
                    got = zorset.zorset_outcome(rc)
                    self.assertEqual(got["code"], win)
                    self.assertEqual(got["outcome"], outcome)
                    self.assertEqual(got["changed_ok"], changed_ok)
                    self.assertEqual(got["reboot"], reboot)
                    self.assertEqual(got["retry"], retry)
                    self.assertEqual(got["failed"], failed)

    def test_an_unknown_code_fails_and_says_so(self):
        for rc in (1, 2, 5, 134, 255, 1000, -1, None, "x"):
            with self.subTest(rc=rc):
                got = zorset.zorset_outcome(rc)
                self.assertTrue(got["failed"])
                self.assertFalse(got["changed_ok"] or got["reboot"] or got["retry"])
                self.assertIn("unknown exit code", got["meaning"])

    def test_the_filters_are_registered(self):
        filters = zorset.FilterModule().filters()
        for name in ("zorset_code", "zorset_outcome", "zorset_in_state", "zorset_command"):
            self.assertIn(name, filters)


if __name__ == "__main__":
    unittest.main()
