#!/usr/bin/env python3
"""The zorset Ansible role over a fleet of simulated machines.

Each host of the inventory is a machine folder made with `zorsetup machine
new --os ...` and reached with ansible_connection local; deploy/ansible's
site.yml rolls the demo product out over it in batches. Two rollouts:

- without failures: a check-mode run, then install, upgrade and uninstall,
  each run twice (the second changes nothing on any host); a host whose
  run asks for a restart is restarted only when zorset_reboot allows it;
- with a failing batch (a held file that needs a restart the host may not
  make, a damaged machine, a machine another run holds for a while): the
  rollout stops after that batch, names the failing hosts with their log
  lines, and leaves the later batches untouched.

After every run `zorsetup status` and `machine show` of each host are
compared with the play's recap (the json callback's stats) and its task
results. Before the rollouts: the role's exit-code table test, and the
Windows path, which cannot run here, through `ansible-playbook
--syntax-check`, `ansible-lint --offline` and the Windows modules' options
as ansible-doc documents them.

    scripts/fleet-test.py                 # 6 hosts, as the test command runs it
    scripts/fleet-test.py --hosts 30      # the 30-host fleet
    scripts/fleet-test.py --keep --work /tmp/fleet   # keep machines and logs

The last line is `fleet: N passed, N failed, N skipped (S s)`; a check
that the zorsetup at hand cannot take part in (it lacks the machine lock or
the refusal of a damaged machine) is skipped with the reason.
"""
import argparse
import fcntl
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ANSIBLE_DIR = os.path.join(ROOT, "deploy", "ansible")
DEST = "C:\\Program Files\\Zorvik"
HELD_FILE = DEST + "\\ZorAgent.exe"
AGENT = "ZorAgent"
VERSIONS = {"zorvik-1.0": "1.0.0.10", "zorvik-1.1": "1.1.0.20"}
# The systems of the fleet, host after host.
SYSTEMS = ["win10-x64", "win11-x64", "server2019", "win7", "winxp", "win98",
           "win2003-x64", "vista", "win81-x64", "win2000"]
NINE_X = {"win95", "win98", "winme", "9x-5.0"}
# Exit codes as the native zorsetup ends (the low 8 bits of Windows' own).
BUSY, REFUSED, RESTART = 1618 & 0xFF, 1639 & 0xFF, 3010 & 0xFF


class Checks:
    """Counts the checks and says each one that fails or is skipped."""

    def __init__(self, verbose):
        self.passed = self.failed = self.skipped = 0
        self.verbose = verbose

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            if self.verbose:
                print("ok: " + what)
        else:
            self.failed += 1
            print("FAILED: " + what + (": " + detail if detail else ""))
        return ok

    def skip(self, what, why):
        self.skipped += 1
        print("skipped: %s (%s)" % (what, why))


class Host:
    def __init__(self, index, machines):
        self.name = "h%02d" % (index + 1)
        self.os = SYSTEMS[index % len(SYSTEMS)]
        self.nt = self.os not in NINE_X
        # Every other host may be restarted by the role.
        self.reboot = index % 2 == 0
        self.machine = os.path.join(machines, self.name)


class Fleet:
    def __init__(self, args, work, checks):
        self.zorsetup = os.path.abspath(args.zorsetup)
        self.discs = os.path.abspath(args.discs)
        self.forks = args.forks
        self.work = work
        self.c = checks
        self.hosts = [Host(i, os.path.join(work, "machines")) for i in range(args.hosts)]
        self.runs = 0

    # -- zorsetup -----------------------------------------------------------
    def zs(self, host, *argv):
        return subprocess.run([self.zorsetup, "--machine", host.machine] + list(argv),
                              capture_output=True, text=True, errors="replace")

    def disc(self, name):
        return os.path.join(self.discs, name)

    def script(self, name):
        return os.path.join(self.discs, name, "zorvik.ini")

    def status(self, host, disc):
        run = self.zs(host, "status", self.script(disc), "--source", self.disc(disc), "--json")
        try:
            report = json.loads(run.stdout)
        except ValueError:
            report = {}
        report["rc"] = run.returncode
        report["stderr"] = run.stderr
        return report

    def show(self, host):
        run = self.zs(host, "machine", "show")
        return "%d\n%s%s" % (run.returncode, run.stdout, run.stderr)

    def new_machines(self):
        shutil.rmtree(os.path.join(self.work, "machines"), ignore_errors=True)
        for h in self.hosts:
            run = subprocess.run([self.zorsetup, "machine", "new", h.machine, "--os", h.os],
                                 capture_output=True, text=True)
            if run.returncode != 0:
                raise SystemExit("cannot make the machine %s: %s" % (h.machine, run.stderr))

    # -- ansible ------------------------------------------------------------
    def inventory(self, log_dir, extra_host_vars=None, group_vars=None):
        hosts = {}
        for h in self.hosts:
            hv = {"zorset_machine": h.machine, "zorset_reboot": h.reboot}
            hv.update((extra_host_vars or {}).get(h.name, {}))
            hosts[h.name] = hv
        inv = {"all": {"children": {"zorset_hosts": {
            "vars": {
                "ansible_connection": "local",
                "ansible_python_interpreter": sys.executable,
                "zorset_target": "sim",
                "zorset_zorsetup": self.zorsetup,
                "zorset_dest": DEST,
                "zorset_log_dir": log_dir,
                "zorset_lock_retries": 10,
                "zorset_lock_delay": 1,
                **(group_vars or {}),
            },
            "hosts": hosts}}}}
        path = os.path.join(self.work, "inventory.json")
        with open(path, "w") as f:
            json.dump(inv, f, indent=1)
        return path

    def playbook(self, action, disc, serial, check=False, extra_host_vars=None, group_vars=None):
        """One run of site.yml: its exit code and the json callback's report."""
        self.runs += 1
        log_dir = os.path.join(self.work, "logs", "run%d" % self.runs)
        inv = self.inventory(log_dir, extra_host_vars, group_vars)
        extra = {"zorset_action": action, "zorset_serial": serial}
        if disc:
            extra.update(zorset_source=self.disc(disc), zorset_script=self.script(disc))
        else:
            extra.update(zorset_script=self.script("zorvik-1.1"))
        argv = ["ansible-playbook", "-i", inv, "site.yml", "-f", str(self.forks),
                "-e", json.dumps(extra)] + (["--check"] if check else [])
        env = dict(os.environ, ANSIBLE_STDOUT_CALLBACK="json", ANSIBLE_NOCOLOR="1",
                   ANSIBLE_CONFIG=os.path.join(ANSIBLE_DIR, "ansible.cfg"),
                   ANSIBLE_LOCAL_TEMP=os.path.join(self.work, "ansible-tmp"),
                   ANSIBLE_REMOTE_TEMP=os.path.join(self.work, "ansible-tmp"))
        started = time.time()
        run = subprocess.run(argv, cwd=ANSIBLE_DIR, env=env, capture_output=True, text=True)
        if self.c.verbose:
            print("run %d: %s%s, %.1f s" % (self.runs, action, " (check)" if check else "", time.time() - started))
        try:
            report = json.loads(run.stdout)
        except ValueError:
            report = {"plays": [], "stats": {}}
            print(run.stdout[-3000:] + run.stderr[-3000:])
        with open(os.path.join(self.work, "run%d.json" % self.runs), "w") as f:
            f.write(run.stdout)
        report["rc"] = run.returncode
        report["stderr"] = run.stderr
        report["log_dir"] = log_dir
        return report


# -- reading the play's report -----------------------------------------------
def results(report, host, prefix):
    """The results of the tasks whose name starts with prefix, for host, in order."""
    found = []
    for play in report["plays"]:
        for task in play["tasks"]:
            name = task["task"]["name"].split(" : ", 1)[-1]  # without "zorset : "
            if name.startswith(prefix) and host in task["hosts"]:
                found.append(task["hosts"][host])
    return found


def ran(report, host, prefix):
    return [r for r in results(report, host, prefix) if not r.get("skipped")]


def failure_lines(report, host):
    """The message of the host's failure (a list of lines), empty when none."""
    for r in ran(report, host, "Fail the host"):
        msg = r.get("msg")
        return msg if isinstance(msg, list) else str(msg).splitlines()
    return []


def batches(report):
    """The hosts of each batch the play ran, in order."""
    out = []
    for play in report["plays"]:
        names = set()
        for task in play["tasks"]:
            names.update(task["hosts"])
        out.append(sorted(names))
    return out


# -- what a host's status says -------------------------------------------------
def in_state(st, action, disc):
    if action == "absent":
        return st["rc"] == 69 and st.get("state") == "not installed"
    files = st.get("files") or []
    return (st["rc"] == 0 and st.get("installed") is True
            and st.get("version") == VERSIONS[disc]
            and st.get("dest", "").rstrip("\\") == DEST
            and all(f.get("compared") != "older than the source" for f in files))


def agent_state(st):
    for s in st.get("services") or []:
        if s.get("name") == AGENT:
            return s.get("state")
    return None


def folder_digest(path):
    h = hashlib.sha256()
    for base, dirs, files in sorted(os.walk(path)):
        dirs.sort()
        for name in sorted(files):
            full = os.path.join(base, name)
            h.update(os.path.relpath(full, path).encode())
            with open(full, "rb") as f:
                h.update(f.read())
    return h.hexdigest()


# -- what the zorsetup at hand can do ----------------------------------------
def damage(machine):
    """Garbage over every state file of a machine folder."""
    for name in os.listdir(machine):
        full = os.path.join(machine, name)
        if os.path.isfile(full):
            with open(full, "wb") as f:
                f.write(b"\x00garbage, not a machine\n")


class LockHolder:
    """Another run on a machine: a process that holds the machine folder's
    lock (the host's flock on the folder, as a run that changes the machine
    holds it) until a while after a marker file appears, at most `limit`
    seconds."""

    CODE = (
        "import fcntl, os, sys, time\n"
        "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
        "fcntl.flock(fd, fcntl.LOCK_EX)\n"
        "print('held', flush=True)\n"
        "end = time.time() + float(sys.argv[4])\n"
        "while not os.path.exists(sys.argv[2]) and time.time() < end:\n"
        "    time.sleep(0.02)\n"
        "time.sleep(float(sys.argv[3]))\n"
    )

    def __init__(self, machine, marker, after, limit=120):
        self.proc = subprocess.Popen([sys.executable, "-c", self.CODE, machine, marker,
                                      str(after), str(limit)], stdout=subprocess.PIPE, text=True)
        self.proc.stdout.readline()

    def wait(self):
        return self.proc.wait(timeout=150)


def probe(fleet, work):
    """Whether this zorsetup refuses a second run on a held machine with
    1618 and a damaged machine with 1639 in one line."""
    scratch = Host(0, os.path.join(work, "probe"))
    subprocess.run([fleet.zorsetup, "machine", "new", scratch.machine], capture_output=True)
    holder = LockHolder(scratch.machine, os.path.join(work, "probe-go"), 0)
    busy = fleet.zs(scratch, "machine", "restart")
    open(os.path.join(work, "probe-go"), "w").close()
    holder.wait()
    damage(scratch.machine)
    damaged = fleet.zs(scratch, "machine", "show")
    shutil.rmtree(os.path.join(work, "probe"), ignore_errors=True)
    lines = [line for line in (damaged.stdout + damaged.stderr).splitlines() if line.strip()]
    return {
        "lock": busy.returncode == BUSY,
        "lock_why": "a run on a machine another process holds ended with %d, not %d"
                    % (busy.returncode, BUSY),
        "damage": damaged.returncode == REFUSED and len(lines) == 1,
        "damage_why": "a damaged machine's show ended with %d and %d line(s), not %d and one"
                      % (damaged.returncode, len(lines), REFUSED),
    }


# -- the checks ---------------------------------------------------------------
def check_filters(c):
    run = subprocess.run([sys.executable, "-m", "unittest", "-q", "tests/test_filters.py"],
                         cwd=ANSIBLE_DIR, capture_output=True, text=True)
    c.check(run.returncode == 0, "the role's exit-code table and state filters", run.stderr[-2000:])


def check_windows_path(c, work):
    env = dict(os.environ, ANSIBLE_NOCOLOR="1", ANSIBLE_LOCAL_TEMP=os.path.join(work, "ansible-tmp"),
               ANSIBLE_CONFIG=os.path.join(ANSIBLE_DIR, "ansible.cfg"))
    run = subprocess.run(["ansible-playbook", "-i", "inventory.example.yml", "--syntax-check",
                          "site.yml", "tests/windows-path.yml"],
                         cwd=ANSIBLE_DIR, env=env, capture_output=True, text=True)
    c.check(run.returncode == 0, "ansible-playbook --syntax-check site.yml tests/windows-path.yml",
            (run.stdout + run.stderr)[-2000:])
    lint_home = os.path.join(work, "lint-home")
    os.makedirs(lint_home, exist_ok=True)
    run = subprocess.run(["ansible-lint", "--offline", "--nocolor", "-p",
                          "site.yml", "inventory.example.yml", "tests/windows-path.yml", "roles/zorset"],
                         cwd=ANSIBLE_DIR, env=dict(env, HOME=lint_home, XDG_CACHE_HOME=lint_home),
                         capture_output=True, text=True)
    c.check(run.returncode == 0, "ansible-lint --offline over the role, site.yml and the Windows path",
            (run.stdout + run.stderr)[-3000:])
    # Every option a Windows task gives is one its module documents.
    import yaml  # ansible's own dependency
    tasks_dir = os.path.join(ANSIBLE_DIR, "roles", "zorset", "tasks")
    keywords = {"name", "when", "loop", "register", "check_mode", "changed_when", "failed_when",
                "retries", "delay", "until", "delegate_to", "vars", "become"}
    used = {}
    for name in sorted(os.listdir(tasks_dir)):
        if name.endswith("_windows.yml"):
            with open(os.path.join(tasks_dir, name)) as f:
                for task in yaml.safe_load(f) or []:
                    for key, value in task.items():
                        if key.startswith("ansible.windows."):
                            used.setdefault(key, set()).update(value if isinstance(value, dict) else {})
                        elif not key.startswith("ansible.builtin.") and key not in keywords:
                            c.check(False, "%s: a task keyword or module Ansible knows" % name, key)
    if not any(m.startswith("ansible.windows.") for m in used):
        c.check(False, "the Windows task files use ansible.windows modules", str(sorted(used)))
    run = subprocess.run(["ansible-doc", "-j"] + sorted(used), env=env, capture_output=True, text=True)
    try:
        docs = json.loads(run.stdout)
    except ValueError:
        docs = {}
    for module, options in sorted(used.items()):
        try:
            documented = set(docs[module]["doc"]["options"])
        except (KeyError, TypeError):
            c.check(False, "ansible-doc documents " + module, run.stderr[-500:])
            continue
        unknown = sorted(options - documented)
        c.check(not unknown, "the options given to %s are its own" % module, ", ".join(unknown))


def check_recap_agrees(c, fleet, report, step, before, after, action, disc, expect_change, reached):
    """The general rules: a host the play reached is in its recap and one it
    did not reach is not, and is untouched; a host reported changed was not
    in the asked state before and is now (or failed); one reported ok
    without change was in it already and its machine is as it was; a failed
    host is not in the asked state."""
    stats = report["stats"]
    for h in fleet.hosts:
        what = "%s: %s" % (step, h.name)
        if h.name not in reached:
            c.check(h.name not in stats, what + " is not in the recap (a later batch)")
            c.check(before[h.name]["show"] == after[h.name]["show"], what + " is untouched (machine show)")
            continue
        s = stats.get(h.name)
        if not c.check(s is not None, what + " is in the recap", str(sorted(stats))):
            continue
        now = in_state(after[h.name]["status"], action, disc)
        was = in_state(before[h.name]["status"], action, disc)
        if s["failures"]:
            c.check(not now, what + " failed and its status is not " + action,
                    str(after[h.name]["status"].get("state")))
        elif s["changed"]:
            c.check(not was and now, what + " changed: it was not %s and now is" % action,
                    "before %s, after %s" % (before[h.name]["status"].get("state"),
                                             after[h.name]["status"].get("state")))
        else:
            c.check(was and now, what + " unchanged: it was %s already and still is" % action)
            c.check(before[h.name]["show"] == after[h.name]["show"], what + " unchanged: machine show is the same")
        c.check(bool(s["changed"]) == (h.name in expect_change),
                what + (" reports changed" if h.name in expect_change else " reports no change"),
                str(s))


def snapshot(fleet, disc):
    return {h.name: {"status": fleet.status(h, disc), "show": fleet.show(h)} for h in fleet.hosts}


def run_step(fleet, action, disc, serial, check=False, group_vars=None):
    status_disc = disc or "zorvik-1.1"
    before = snapshot(fleet, status_disc)
    report = fleet.playbook(action, disc, serial, check, group_vars=group_vars)
    after = snapshot(fleet, status_disc)
    return report, before, after


def clean_rollout(c, fleet, serial):
    names = [h.name for h in fleet.hosts]
    fleet.new_machines()

    # Check mode: every host would change, none does.
    report, before, after = run_step(fleet, "present", "zorvik-1.0", serial, check=True)
    c.check(report["rc"] == 0, "check mode: the play succeeds", report["stderr"][-2000:])
    for h in fleet.hosts:
        s = report["stats"].get(h.name, {})
        said = [r.get("msg", "") for r in ran(report, h.name, "Say what the action would change")]
        c.check(s.get("changed", 0) > 0 and not s.get("failures"), "check: %s reports a change" % h.name, str(s))
        c.check(any("would run install" in m for m in said), "check: %s says it would install" % h.name, str(said))
        c.check(before[h.name]["show"] == after[h.name]["show"], "check: %s is untouched" % h.name)

    # Install (with flags and setup variables), upgrade (a reboot-allowed
    # host has its agent held open) and uninstall, each twice.
    held_host = next((h for h in fleet.hosts if h.reboot and h.nt and h is not fleet.hosts[0]), None)
    options = {"zorset_flags": "+debug-output", "zorset_defines": {"Fleet": "yes", "Poll": 45}}
    for action, disc, first, group_vars in (("present", "zorvik-1.0", "install", options),
                                            ("upgraded", "zorvik-1.1", "upgrade", None),
                                            ("absent", None, "uninstall", None)):
        if action == "upgraded" and held_host:
            held = fleet.zs(held_host, "machine", "hold", HELD_FILE)
            c.check(held.returncode == 0, "hold %s on %s" % (HELD_FILE, held_host.name), held.stderr)
        status_disc = disc or "zorvik-1.1"
        report, before, after = run_step(fleet, action, disc, serial, group_vars=group_vars)
        step = "%s (first run)" % action
        c.check(report["rc"] == 0, step + ": the play succeeds", report["stderr"][-2000:])
        c.check(sum(len(b) for b in batches(report)) == len(names) and len(batches(report)) == len(
            expected_batches(len(names), serial)), step + ": every batch ran", str(batches(report)))
        check_recap_agrees(c, fleet, report, step, before, after, action, status_disc,
                           set(names), set(names))
        for h in fleet.hosts:
            check_restart(c, report, h, step, first, after[h.name]["status"],
                          held=(action == "upgraded" and h is held_host))
            runs = ran(report, h.name, "Run zorsetup " + first)
            log = os.path.join(report["log_dir"], h.name, "zorsetup.log")
            text = open(log, errors="replace").read() if os.path.isfile(log) else ""
            c.check("exit code" in text, "%s: %s's log is on the controller" % (step, h.name), log)
            if group_vars:
                c.check(" --flags=+debug-output --define=Fleet=yes --define=Poll=45 --quiet " in text.split("\n")[0],
                        "%s: %s ran with the flags and setup variables" % (step, h.name), text.split("\n")[0])
            c.check(len(runs) == 1, "%s: %s ran %s once" % (step, h.name, first), str(len(runs)))

        report, before, after = run_step(fleet, action, disc, serial, group_vars=group_vars)
        step = "%s (second run)" % action
        c.check(report["rc"] == 0, step + ": the play succeeds", report["stderr"][-2000:])
        check_recap_agrees(c, fleet, report, step, before, after, action, status_disc, set(), set(names))
        for h in fleet.hosts:
            c.check(not ran(report, h.name, "Run zorsetup " + first), "%s: %s runs no %s" % (step, h.name, first))


def expected_batches(n, serial):
    out, left, i = [], n, 0
    while left > 0:
        size = serial[min(i, len(serial) - 1)]
        if isinstance(size, str):
            size = max(1, int(n * int(size.rstrip("%")) / 100))
        out.append(min(size, left))
        left -= out[-1]
        i += 1
    return out


def check_restart(c, report, h, step, command, st, held=False):
    """A host is restarted when its run asked for it and zorset_reboot
    allows it, and only then; the machine shows which (the automatic agent
    service runs after a restart; a held file is replaced by it)."""
    runs = ran(report, h.name, "Run zorsetup " + command)
    asked = bool(runs) and runs[0].get("rc") == RESTART
    c.check(asked == h.nt, "%s: %s's %s asks for a restart only on NT" % (step, h.name, command),
            str([r.get("rc") for r in runs]))
    restarted = bool(ran(report, h.name, "Restart the simulated machine"))
    c.check(restarted == (asked and h.reboot), "%s: %s is restarted only when asked and allowed"
            % (step, h.name), "restarted %s, asked %s, allowed %s" % (restarted, asked, h.reboot))
    if command != "uninstall" and h.nt:
        c.check((agent_state(st) == "running") == restarted,
                "%s: %s's agent runs only after a restart" % (step, h.name), str(agent_state(st)))
    if held:
        c.check(restarted and not st.get("pending"),
                "%s: %s's held file was replaced by the restart" % (step, h.name), str(st.get("pending")))


def failing_rollout(c, fleet, caps):
    """A batch with a held file on a host that may not restart, a damaged
    machine and a machine held by another run for a while; the later
    batches untouched."""
    n = len(fleet.hosts)
    serial = [1, 3] if n < 10 else [1, "20%"]
    fleet.new_machines()
    # Installed and not restarted since: no program of the product runs,
    # so only the held host's file is in use.
    for h in fleet.hosts:
        fleet.zs(h, "--quiet", "install", fleet.disc("zorvik-1.0"), DEST, fleet.script("zorvik-1.0"))
    canary, held, damaged, busy = fleet.hosts[0], fleet.hosts[1], fleet.hosts[2], fleet.hosts[3]
    assert not held.reboot and held.nt and busy.nt
    fleet.zs(held, "machine", "hold", HELD_FILE)
    damage(damaged.machine)
    damaged_digest = folder_digest(damaged.machine)
    # The busy host's zorsetup leaves a mark at its first call; the other
    # run lets the machine go 2.5 s after it, within the role's retries.
    marker = os.path.join(fleet.work, "busy-first-call")
    watched = os.path.join(fleet.work, "zorsetup-watched")
    with open(watched, "w") as f:
        f.write('#!/bin/sh\n[ -e "%s" ] || : > "%s"\nexec "%s" "$@"\n' % (marker, marker, fleet.zorsetup))
    os.chmod(watched, 0o755)
    holder = LockHolder(busy.machine, marker, 2.5)

    before = snapshot(fleet, "zorvik-1.1")
    report = fleet.playbook("upgraded", "zorvik-1.1", serial,
                            extra_host_vars={busy.name: {"zorset_zorsetup": watched}})
    holder.wait()
    after = snapshot(fleet, "zorvik-1.1")
    step = "failing batch"
    sizes = expected_batches(n, serial)
    reached = set(h.name for h in fleet.hosts[:sizes[0] + sizes[1]])
    c.check(report["rc"] == 2, step + ": the play fails", "exit %s" % report["rc"])
    c.check(len(batches(report)) == 2, step + ": the rollout stops after the second batch",
            str(batches(report)))
    failing = {held.name, damaged.name}
    c.check(set(h for h, s in report["stats"].items() if s["failures"]) == failing,
            step + ": the failing hosts are the held and the damaged one",
            str({h: s["failures"] for h, s in report["stats"].items()}))
    # The held host's upgrade ran (and changed it), the damaged one's did not.
    check_recap_agrees(c, fleet, report, step, before, after, "upgraded", "zorvik-1.1",
                       reached - {damaged.name}, reached)

    lines = failure_lines(report, held.name)
    c.check(any("not upgraded" in line for line in lines) and any("zorset_reboot is false" in line for line in lines),
            step + ": the held host's failure says it waits for a restart", str(lines))
    c.check(any("ZorAgent.exe" in line and "Couldn" in line for line in lines),
            step + ": the held host's failure quotes its log line about the held file", str(lines))
    st = after[held.name]["status"]
    c.check(bool(st.get("pending")) and not ran(report, held.name, "Restart the simulated machine"),
            step + ": the held host waits for a restart it may not make", str(st.get("pending")))

    lines = failure_lines(report, damaged.name)
    c.check(bool(lines) and "status failed" in lines[0] and not ran(report, damaged.name, "Run zorsetup upgrade"),
            step + ": the damaged host fails at its status and runs nothing", str(lines))
    c.check(folder_digest(damaged.machine) == damaged_digest, step + ": the damaged machine is left as it was")
    if caps["damage"]:
        c.check(lines[0].startswith("zorset: status failed with 1639") and len(lines) == 2
                and damaged.machine in lines[1],
                step + ": the damaged host's failure is the refusal's one line", str(lines))
    else:
        c.skip(step + ": the damaged host refused in one line with 1639", caps["damage_why"])

    attempts = [r.get("attempts", 1) for r in ran(report, busy.name, "Run zorsetup")]
    if caps["lock"]:
        c.check(max(attempts or [0]) > 1 and after[busy.name]["status"].get("version") == VERSIONS["zorvik-1.1"],
                step + ": the busy host is asked again until the other run lets go, then upgraded",
                "attempts %s" % attempts)
    else:
        c.skip(step + ": the busy host retried after 1618", caps["lock_why"])


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--hosts", type=int, default=6, help="how many simulated machines (at least 6)")
    p.add_argument("--zorsetup", default=os.path.join(ROOT, "build", "native", "zorsetup"))
    p.add_argument("--discs", default=os.path.join(ROOT, "build", "native", "demo"),
                   help="the folder of the demo's discs zorvik-1.0 and zorvik-1.1")
    p.add_argument("--forks", type=int, default=0, help="Ansible's forks (default: the batch's size)")
    p.add_argument("--work", help="the folder for machines and logs (default: a temporary one)")
    p.add_argument("--keep", action="store_true", help="keep the work folder")
    p.add_argument("-v", "--verbose", action="store_true", help="name every check that passes")
    args = p.parse_args()
    if args.hosts < 6:
        p.error("--hosts must be at least 6")
    start = time.time()
    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="zorset-fleet-")
    os.makedirs(work, exist_ok=True)
    args.forks = args.forks or max(3, -(-args.hosts // 5))
    c = Checks(args.verbose)
    try:
        for tool in ("ansible-playbook", "ansible-lint", "ansible-doc"):
            if not shutil.which(tool):
                raise SystemExit("fleet: FAILED (%s is not installed)" % tool)
        for path in (args.zorsetup, os.path.join(args.discs, "zorvik-1.1", "zorvik.ini")):
            if not os.path.exists(path):
                raise SystemExit("fleet: FAILED (%s is missing: build the native preset first)" % path)
        check_filters(c)
        check_windows_path(c, work)
        fleet = Fleet(args, work, c)
        caps = probe(fleet, work)
        # Six hosts roll out in one batch (the failing rollout shows the
        # batches); a larger fleet as site.yml rolls it.
        serial = [args.hosts] if args.hosts < 10 else [1, "20%"]
        clean_rollout(c, fleet, serial)
        failing_rollout(c, fleet, caps)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("machines, inventory and logs kept in " + work)
    print("fleet: %d passed, %d failed, %d skipped (%d hosts, %.0f s)"
          % (c.passed, c.failed, c.skipped, args.hosts, time.time() - start))
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main())
