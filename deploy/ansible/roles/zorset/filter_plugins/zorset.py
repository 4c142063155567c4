"""Filters of the zorset role: what an exit code of zorsetup means, and
whether a host is already in the state the play asks for.

zorsetup answers with the numbers Windows installers use (0, 3010, 1602,
1603, 1605, 1618, 1639); the native program and a Linux parent of the
Windows program see their low 8 bits. Both spellings are read here, so one
table serves every target.
"""
import json

# code -> (outcome, meaning). Outcomes: ok (success), reboot (success, a
# restart finishes the job), retry (another run holds the machine), absent
# (the product is not installed), failed.
_CODES = {
    0: ("ok", "success"),
    3010: ("reboot", "success; a restart is needed to finish"),
    1602: ("failed", "cancelled"),
    1603: ("failed", "the operation failed"),
    1605: ("absent", "the product is not installed"),
    1618: ("retry", "another installation is running on the machine"),
    1639: ("failed", "refused: bad arguments or a damaged machine"),
}
_BY_LOW_BYTE = {code & 0xFF: code for code in _CODES}


def zorset_code(rc):
    """The Windows number of an exit code seen in either spelling (None when unknown)."""
    try:
        rc = int(rc)
    except (TypeError, ValueError):
        return None
    if rc in _CODES:
        return rc
    if 0 <= rc <= 0xFF and rc in _BY_LOW_BYTE:
        return _BY_LOW_BYTE[rc]
    return None


def zorset_outcome(rc):
    """What a zorsetup exit code means for the play: a dict with `code` (the
    Windows number, or the raw code when unknown), `outcome` (ok, reboot,
    retry, absent, failed), `done` (the run finished its work),
    `reboot`, `retry`, `failed` and `meaning`."""
    code = zorset_code(rc)
    if code is None:
        outcome, meaning, code = "failed", "unknown exit code %s" % rc, rc
    else:
        outcome, meaning = _CODES[code]
    return {
        "code": code,
        "outcome": outcome,
        "done": outcome in ("ok", "reboot"),
        "reboot": outcome == "reboot",
        "retry": outcome == "retry",
        "failed": outcome == "failed",
        "meaning": meaning,
    }


def _status(run):
    """The object `zorsetup status --json` printed in a registered run (an
    empty dict when it printed none)."""
    text = run.get("stdout", "") if isinstance(run, dict) else ""
    try:
        value = json.loads(text)
    except (TypeError, ValueError):
        return {}
    return value if isinstance(value, dict) else {}


def _version(text):
    """A dotted version as a tuple of numbers (None when it is not one)."""
    if not isinstance(text, str) or not text:
        return None
    try:
        return tuple(int(part) for part in text.split("."))
    except ValueError:
        return None


def _older_files(status):
    """The files whose installed version is older than the source's."""
    older = []
    for f in status.get("files") or []:
        have, want = _version(f.get("version")), _version(f.get("source_version"))
        if f.get("present") and have is not None and want is not None and have < want:
            older.append(f.get("path"))
    return older


def _differing_files(status):
    """The files missing, or whose version differs from the source's."""
    bad = []
    for f in status.get("files") or []:
        have, want = _version(f.get("version")), _version(f.get("source_version"))
        if not f.get("present") or (have is not None and want is not None and have != want):
            bad.append(f.get("path"))
    return bad


def _installed(run, status):
    return zorset_code(run.get("rc")) == 0 and status.get("installed") is True


def _absent(run, status):
    return zorset_code(run.get("rc")) == 1605 and status.get("state") == "not installed"


def zorset_in_state(run, action):
    """Whether a registered `zorsetup status --json` run shows the host in
    the state `action` asks for (present, absent, repaired, upgraded)."""
    status = _status(run)
    if action == "absent":
        return _absent(run, status)
    if not _installed(run, status):
        return False
    if action == "present":
        return True
    if action == "repaired":
        return not _differing_files(status) and all(
            s.get("present") for s in status.get("services") or [])
    if action == "upgraded":
        return not _older_files(status)
    raise ValueError("unknown zorset_action %r" % (action,))


def zorset_command(run, action):
    """The zorsetup command that brings the host from the state of a
    registered status run to `action` (None when it is there already)."""
    if zorset_in_state(run, action):
        return None
    status = _status(run)
    if action == "absent":
        return "uninstall"
    if action == "present":
        # A partial installation is made whole; an install would stop at
        # the services that are there.
        return "install" if _absent(run, status) else "repair"
    if action == "repaired":
        return "install" if _absent(run, status) else "repair"
    return "install" if _absent(run, status) else "upgrade"


def zorset_dest(run, wanted=""):
    """The installation folder to name: the one asked for, else the one the
    status run found (MainPath)."""
    if wanted:
        return wanted
    return _status(run).get("dest") or ""


def zorset_state_text(run):
    """One line about a status run, for messages."""
    status = _status(run)
    outcome = zorset_outcome(run.get("rc") if isinstance(run, dict) else None)
    parts = [status.get("state") or outcome["meaning"]]
    if status.get("dest"):
        parts.append("in " + status["dest"])
    if status.get("version"):
        parts.append("version " + status["version"])
    older = _older_files(status)
    if older:
        parts.append("%d file(s) older than the source's" % len(older))
    missing = [f.get("path") for f in status.get("files") or [] if not f.get("present")]
    if missing and status.get("installed") is not True:
        parts.append("%d file(s) missing" % len(missing))
    pending = status.get("pending") or []
    if pending:
        parts.append("%d operation(s) waiting for a restart" % len(pending))
    return ", ".join(parts)


def zorset_status_read(run):
    """Whether a status run read the product's state: it answered 0
    (installed) or 1605 (not installed) and printed its report."""
    return zorset_code(run.get("rc") if isinstance(run, dict) else None) in (0, 1605) and bool(_status(run))


def _own_lines(run):
    """What zorsetup said about a run that went wrong: its error output, and
    its output from the result line on (the result, the log's place and the
    error lines of the log)."""
    if not isinstance(run, dict):
        return []
    lines = [line for line in run.get("stderr_lines") or [] if line.strip()]
    out = run.get("stdout_lines") or []
    for i, line in enumerate(out):
        if line.startswith("Result:"):
            lines += [line for line in out[i:] if line.strip()]
            break
    return lines


def zorset_status_problem(run):
    """The lines of a host whose state could not be read (an empty list when
    the status run read it): the code and what zorsetup said."""
    if zorset_status_read(run):
        return []
    outcome = zorset_outcome(run.get("rc") if isinstance(run, dict) else None)
    return ["zorset: status failed with %s (%s); nothing was run" % (outcome["code"], outcome["meaning"])] + _own_lines(run)


def zorset_run_problem(run, command, log):
    """The lines of an action that failed: its code, its log on the
    controller and what zorsetup said (the log's error lines)."""
    outcome = zorset_outcome(run.get("rc") if isinstance(run, dict) else None)
    return ["zorset: %s failed with %s (%s); log: %s" % (command, outcome["code"], outcome["meaning"], log)] + _own_lines(run)


# At most this many lines of the log are quoted for the files a host lacks.
_QUOTED_LOG_LINES = 12


def zorset_state_problem(run, action, command, waits_for_restart, log_text, log):
    """The lines of a host that an action left short of the asked state (an
    empty list when it is there): its state, whether a restart it may not
    make would finish the job, and the log's lines about the files that are
    not as asked."""
    if zorset_in_state(run, action):
        return []
    status = _status(run)
    lines = ["zorset: after %s the host is not %s: %s" % (command, action, zorset_state_text(run))]
    if waits_for_restart:
        lines.append("zorset: a restart finishes the job, and zorset_reboot is false")
    if action == "upgraded":
        short = _older_files(status)
    elif action == "absent":
        short = [f.get("path") for f in status.get("files") or [] if f.get("present")]
    else:
        short = _differing_files(status)
    names = [p.lower() for p in short if p]
    quoted = [line.strip() for line in (log_text or "").splitlines()
              if any(name in line.lower() for name in names)]
    lines += quoted[:_QUOTED_LOG_LINES]
    lines.append("zorset: log: %s" % log)
    return lines


class FilterModule(object):
    def filters(self):
        return {
            "zorset_code": zorset_code,
            "zorset_outcome": zorset_outcome,
            "zorset_in_state": zorset_in_state,
            "zorset_command": zorset_command,
            "zorset_dest": zorset_dest,
            "zorset_state_text": zorset_state_text,
            "zorset_status_read": zorset_status_read,
            "zorset_status_problem": zorset_status_problem,
            "zorset_run_problem": zorset_run_problem,
            "zorset_state_problem": zorset_state_problem,
        }
