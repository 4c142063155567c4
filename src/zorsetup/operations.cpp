// install, uninstall, upgrade and check: the commands every build has.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>

#include "base/osdetect.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/text_case.h"
#include "zorsetup/check.h"
#include "zorsetup/commands.h"
#include "zorsetup/dest_path.h"
#include "zorsetup/engine.h"
#include "zorsetup/exit_codes.h"
#include "zorsetup/flag_names.h"
#include "zorsetup/installation.h"
#include "zorsetup/interrupt.h"
#include "zorsetup/os_names.h"
#include "zorsetup/progress.h"
#include "zorsetup/report.h"
#include "zorsetup/run_log.h"
#include "zorsetup/target.h"

#ifndef _WIN32
#include "zorsetup/machine/machine_session.h"
#endif

namespace zor::setup {

namespace fs = std::filesystem;

// Shared way out for a call that is turned down: the reason goes to stderr with a pointer to the
// help, the run log gets it too, and the returned kExitRefused is meant to be passed on, as in
// return Refuse(error).
int Refuse(const std::string& what) {
    std::cerr << "zorsetup: " << what << " (run zorsetup --help for usage)\n";
    RunLog::Note("refused: " + what);
    return kExitRefused;
}

// Callers without a starting word of their own begin from DefaultFlags(); RunOperation takes the
// longer form so that a repair can begin from RepairFlags().
bool ParseFlags(const Options& o, uint32_t* flags, std::string* error) {
    return ParseFlags(o, DefaultFlags(), flags, error);
}

// Names and number exclude each other. A number replaces the whole word and base plays no part in
// it, a list of names is worked out from base, and with neither option the result is base itself.
// On false, error holds the reason.
bool ParseFlags(const Options& o, uint32_t base, uint32_t* flags, std::string* error) {
    if (!o.flags.empty() && !o.flagsHex.empty()) {
        *error = "give the flags either by names (--flags) or as a number (--flags-hex)";
        return false;
    }
    if (!o.flagsHex.empty()) {
        if (!ParseFlagsHex(o.flagsHex, flags)) {
            *error = "--flags-hex " + o.flagsHex + " is not a hexadecimal word";
            return false;
        }
        return true;
    }
    if (o.flags.empty()) {
        *flags = base;
        return true;
    }
    return ParseFlagList(o.flags, base, flags, error);
}

// An empty text selects the key built into the program. The digits are read in pairs, so a text
// beginning 0a1f gives key[0] = 10 and key[1] = 31. The buffer may be partly written when this
// returns false, so it must not be used then.
bool ParseKey(const std::string& text, unsigned char key[16], std::string* error) {
    const std::string digits = text.empty() ? std::string(ZORSET_ACCESS_KEY) : text;
    uint32_t word = 0;
    // The length is tested before the loop, which keeps each substr(2 * i, 2) inside the text: the
    // last pair starts at 30. The first bad pair clears ok and ends the loop.
    bool ok = digits.size() == 32;
    for (size_t i = 0; ok && i < 16; ++i) {
        ok = ParseFlagsHex(digits.substr(2 * i, 2), &word);
        key[i] = static_cast<unsigned char>(word);
    }
    if (!ok) {
        *error = "--key must be 32 hexadecimal digits";
    }
    return ok;
}

// Stops at the first part that fails, so error describes that one and the later fields of
// arguments stay as they were. The flags are judged before the key, and the key before the
// variables.
bool ParseRunArguments(const Options& o, uint32_t base, RunArguments* arguments,
                       std::string* error) {
    return ParseFlags(o, base, &arguments->flags, error) &&
           ParseKey(o.key, arguments->key, error) &&
           ParseDefines(o.defines, &arguments->defines, error);
}

bool ParseRunArguments(const Options& o, RunArguments* arguments, std::string* error) {
    return ParseRunArguments(o, DefaultFlags(), arguments, error);
}

// Splits at the first equals sign, so A=b=c gives the name A and the value b=c, and A= gives an
// empty value. =x and plain A are rejected. Pairs are appended in order, and those before a bad
// one remain in out.
bool ParseDefines(const std::vector<std::string>& defines,
                  std::vector<std::pair<std::string, std::string>>* out, std::string* error) {
    for (const std::string& d : defines) {
        const size_t eq = d.find('=');
        if (eq == std::string::npos || eq == 0) {
            *error = "--define " + d + " is not NAME=VALUE";
            return false;
        }
        out->emplace_back(d.substr(0, eq), d.substr(eq + 1));
    }
    return true;
}

// Runs one operation on an opened target. False means that the engine's operation was not started
// and error says why. True means just that the call came back: whether it succeeded must be
// decoded from report->returned and report->result. Keeping or discarding the machine is left to
// the caller.
bool Execute(const RunArguments& arguments, const Engine& engine, Operation operation,
             const std::string& source, const std::string& dest, const std::string& script,
             Target& target, Progress& progress, RunReport* report, std::string* error) {
    const unsigned char* key = arguments.key;
    report->flags = arguments.flags;
    std::string sourcePath;
    // An uninstall needs no source, so sourcePath stays empty for it; for the other operations an
    // empty path from the target is a failure.
    if (operation != Operation::kUninstall) {
        sourcePath = target.SourcePath(source, error);
        if (sourcePath.empty()) {
            return false;
        }
    }
    const std::string scriptPath = target.ScriptPath(script, error);
    if (scriptPath.empty()) {
        return false;
    }
    // Both paths are resolved by now. Entering has to come before InstalledMainPath() below, which
    // answers for the target that was entered.
    target.Enter();
    // The variables are set ahead of the operation that will use them, and one refused name ends
    // the run before anything is installed or removed.
    for (const auto& [name, value] : arguments.defines) {
        if (!engine.DefineSetupVariable(name.c_str(), value.c_str(), 1)) {
            *error = "the engine refuses the variable " + name;
            return false;
        }
    }
    // An upgrade may come without a destination; its log is then looked for in the folder recorded
    // as the main path. This is set before the engine starts because the interrupt handler in
    // RunOperation reads report.logPath while the engine is running.
    report->logPath =
        LogPathOf(operation == Operation::kUpgrade && dest.empty() ? InstalledMainPath() : dest);
    // Snapshot of the log before the run, needed afterwards to tell this run's lines from older
    // ones.
    std::string before;
    if (!report->logPath.empty()) {
        target.ReadFile(report->logPath, &before);
    }
    // A marker put in place so that a result the engine did not write can be told from one it did;
    // it is tested after the call.
    report->result = kResultUnwritten;
    engine.RegisterProgressCallback(&Progress::Callback, &progress);
    switch (operation) {
        case Operation::kInstall:
        case Operation::kRepair:
            // Install and repair make the same engine call. What sets them apart is the flag word,
            // which RunOperation starts from RepairFlags() for a repair.
            report->returned = engine.Install(sourcePath.c_str(), dest.c_str(), scriptPath.c_str(),
                                              report->flags, &report->result, key);
            break;
        case Operation::kUninstall:
            // The argument order differs from the other two calls: the script comes first, then
            // the destination, and there is no source.
            report->returned = engine.Uninstall(scriptPath.c_str(), dest.c_str(), report->flags,
                                                &report->result, key);
            break;
        case Operation::kUpgrade:
            // A missing destination is passed as a null pointer, not as an empty string.
            report->returned =
                engine.Upgrade(sourcePath.c_str(), dest.empty() ? nullptr : dest.c_str(),
                               scriptPath.c_str(), report->flags, &report->result, key);
            break;
    }
    // The engine holds a pointer to the caller's progress object, so it is taken back before that
    // object can go out of scope.
    engine.RegisterProgressCallback(nullptr, nullptr);
    progress.Finish();
    std::string after;
    // With no result written, no log path or no readable log there is nothing to show for this
    // run. Clearing the path also keeps RunOperation from printing a Log line.
    if (report->result == kResultUnwritten || report->logPath.empty() ||
        !target.ReadFile(report->logPath, &after)) {
        report->logPath.clear();
    } else {
        // If the old text is still the beginning of the new one, just the added tail is kept: AB
        // before and ABCD after gives CD. If the log was rewritten, the whole of it counts as this
        // run's. A log that did not exist before has an empty snapshot, which also yields the
        // whole text.
        report->logPart =
            after.compare(0, before.size(), before) == 0 ? after.substr(before.size()) : after;
    }
    return true;
}

namespace {

// A line on stdout that --log keeps too.
void Say(const std::string& line) {
    std::cout << line << "\n";
    RunLog::Note(line);
}

// For a script the engine could not read: the first problem check finds,
// or the hint to run it.
std::vector<std::string> CheckHint(Target& target, const std::string& script,
                                   const std::string& scriptPath, const std::string& sourcePath) {
    // Rebuilds the input for the checker from the paths and the system the process sees now, so
    // the caller must still be inside the target. The result holds one or two lines, and the last
    // is the advice to run the full check.
    CheckInput in;
    in.scriptPath = scriptPath;
    in.sourceDir = sourcePath.empty() ? std::string() : WithBackslash(sourcePath);
    target.ReadFile(scriptPath, &in.scriptText);
    uint32_t major = 0, minor = 0;
    uint8_t is64 = 0;
    in.osKind = DetectOsKind(&major, &minor, &is64);
    in.is64 = is64 != 0;
    std::vector<std::string> out;
    // The checker is asked for system kinds 2 to 12, the same range RunCheck accepts; outside it
    // the problem list stays empty and the advice stands alone.
    const std::vector<Problem> problems =
        in.osKind >= 2 && in.osKind <= 12 ? CheckScript(in) : std::vector<Problem>();
    if (!problems.empty()) {
        const Problem& p = problems.front();
        out.push_back("zorsetup check reports: " + script + ":" + std::to_string(p.line) + ": [" +
                      p.section + "] " + p.text);
    }
    out.push_back("run zorsetup check " + script + " for every problem with its line");
    return out;
}

}  // namespace

// Goes from cheap checks to costly ones: arguments, engine, target, then Execute, and last the
// report to the user. Once Execute has been called, the target is discarded if the operation was
// not started or the engine refused it, and kept otherwise, even after a failed operation.
int RunOperation(const Options& o, Operation operation, const std::string& source,
                 const std::string& destArgument, const std::string& script, bool force) {
    // What can be judged without the machine is judged before it is made.
    std::string error, why;
    RunArguments arguments;
    if (!ParseRunArguments(o, operation == Operation::kRepair ? RepairFlags() : DefaultFlags(),
                           &arguments, &error)) {
        return Refuse(error);
    }
    // An empty destination passes here. An uninstall fills it in from the recorded main path
    // further down, and an upgrade hands the gap on to the engine.
    if (!destArgument.empty() && !IsUsableDest(destArgument, &why)) {
        return Refuse(
            DestRefusal(operation == Operation::kUpgrade ? "--dest" : "DEST", destArgument, why));
    }
    // From here Ctrl-C stops between two records; the commands that change
    // no machine end at it as programs do.
    WatchInterrupts();
    Engine engine;
    if (!LoadEngine(&engine, &error)) {
        std::cerr << "zorsetup: " << error << "\n";  // not the caller's fault: a failure
        RunLog::Note(error);
        return kExitFailed;
    }
    // Only an install makes a machine; the others need the product's.
    std::unique_ptr<Target> target =
        OpenTarget(o.machine, operation == Operation::kInstall, &error);
    if (!target) {
        return Refuse(error);
    }
    std::string dest = destArgument;
    if (operation == Operation::kUninstall) {
        // The installation the machine records, and whether DEST holds it.
        target->Enter();
        const std::string mainPath = InstalledMainPath();
        // Neither the caller nor the machine names a folder. This has its own exit code, so a
        // script can tell not installed from a refused call.
        if (dest.empty() && mainPath.empty()) {
            const std::string line = "not installed: no MainPath in " + std::string(kProductKey) +
                                     " names the installation folder (give DEST)";
            std::cerr << "zorsetup: " << line << "\n";
            RunLog::Note(line);
            return kExitNotInstalled;
        }
        dest = dest.empty() ? mainPath : dest;
        // Judged again because dest may now come from the machine's record, which the first test
        // could not see.
        if (!IsUsableDest(dest, &why)) {
            return Refuse(DestRefusal("MainPath", dest, why));
        }
        // Any one of three things lets the uninstall go on: the folder is the recorded one, its
        // log shows an install, or force is set. With MainPath C:\A and DEST C:\B, a C:\B without
        // such a log ends here unchanged.
        if (!SameFolder(dest, mainPath) && !LogShowsInstall(*target, dest) && !force) {
            const std::string line =
                dest + " does not hold the product: " +
                (mainPath.empty() ? std::string("no MainPath names a folder")
                                  : "MainPath names " + mainPath) +
                " and it has no ZORSetup.log of an install; nothing changed (--force uninstalls "
                "all the same)";
            std::cerr << "zorsetup: " << line << "\n";
            RunLog::Note(line);
            return kExitNotInstalled;
        }
    }
    // The callback below captures these locals by reference, so they must outlive the engine call
    // inside Execute.
    RunReport report;
    Progress progress(stdout, Progress::StyleFor(stdout, o.quiet));
    std::string before;  // the log as it was, for the part an interrupt keeps
    std::string logAtStart = LogPathOf(dest);
    if (operation == Operation::kUpgrade && dest.empty()) {
        target->Enter();
        logAtStart = LogPathOf(InstalledMainPath());
    }
    // Runs as progress is reported and returns at once unless an interrupt is pending. When one
    // is, it does the closing work that the normal path does after Execute, because control will
    // not come back there.
    progress.AfterRecord([&](int32_t total, int32_t done, const std::string& step) {
        if (!Interrupted()) {
            return;
        }
        // Between two records: the machine is kept as it is now, and the
        // process ends, since the engine has no way to stop.
        progress.Finish();
        // With done 3 and total 10 the text reads after record 3 of 10, followed by the step in
        // brackets; zero or less means that no record was finished.
        const std::string where = done <= 0 ? std::string("before the first record")
                                            : "after record " + std::to_string(done) + " of " +
                                                  std::to_string(total) + " (" + step + ")";
        const std::string line = "cancelled " + where +
                                 ": zorsetup repair SOURCE DEST SCRIPT finishes the job, "
                                 "zorsetup uninstall SCRIPT DEST removes what is there";
        std::cerr << "zorsetup: " << line << "\n";
        RunLog::Note(line);
        std::fflush(nullptr);  // the engine's log too, where it shares this C runtime
        std::string after;
        // Execute fills report.logPath before the engine starts; the path worked out at the start
        // serves as the fallback when it is empty.
        const std::string logPath = report.logPath.empty() ? logAtStart : report.logPath;
        if (!logPath.empty() && target->ReadFile(logPath, &after)) {
            RunLog::Engine(
                after.compare(0, before.size(), before) == 0 ? after.substr(before.size()) : after);
        }
        std::string keepError;
        // A failure to keep the machine is reported, but the exit code remains that of a cancelled
        // run.
        if (!target->Keep(&keepError)) {
            std::cerr << "zorsetup: " << keepError << "\n";
            RunLog::Note(keepError);
        }
        // Finishing the run log comes first since nothing after EndProcess runs; its return value
        // becomes the exit code.
        EndProcess(RunLog::Finish(kExitCancelled));
    });
    // Must be read before Execute. With an empty snapshot the callback would record the whole old
    // log as part of the interrupted run.
    if (!logAtStart.empty()) {
        target->Enter();
        target->ReadFile(logAtStart, &before);
    }
    if (!Execute(arguments, engine, operation, source, dest, script, *target, progress, &report,
                 &error)) {
        target->Discard();
        return Refuse(error);
    }
    const Outcome outcome = DecodeResult(report.returned, report.result);
    // Noted ahead of the refusal test, so that the run log has the engine's own lines in that case
    // as well.
    RunLog::Engine(report.logPart);
    if (outcome.exitCode == kExitRefused) {
        target->Discard();  // a machine made for this call goes again
        return Refuse("the engine " + outcome.summary);
    }
    // If the machine cannot be kept the run counts as failed whatever the engine returned, and no
    // result line is printed.
    if (!target->Keep(&error)) {
        std::cerr << "zorsetup: " << error << "\n";
        RunLog::Note(error);
        return kExitFailed;
    }
    if (target->Created()) {
        std::cout << "New machine " << o.machine << " (" << kDefaultOs << ")\n";
    }
    Say("Result: " + outcome.summary);
    if (!report.logPath.empty()) {
        std::cout << "Log: " << target->Describe(report.logPath) << "\n";
    }
    if (outcome.exitCode == kExitFailed) {
        const std::vector<std::string> lines = SummaryLines(report.logPart);
        if (!lines.empty()) {
            std::cout << "Errors of this run in the log:\n";
            for (const std::string& line : lines) {
                std::cout << "  " << line << "\n";
            }
        }
        // For these two results the script itself could not be read, so the checker is asked for a
        // line number. The paths are resolved again because Execute kept its own copies local.
        if (report.result == ZOR_ERROR_READ_INI_FILE ||
            report.result == ZOR_ERROR_ACCESS_INI_FILE) {
            const std::string scriptPath = target->ScriptPath(script, &error);
            const std::string sourcePath =
                source.empty() ? std::string() : target->SourcePath(source, &error);
            for (const std::string& line : CheckHint(*target, script, scriptPath, sourcePath)) {
                Say(line);
            }
        }
    }
    return outcome.exitCode;
}

// Checks a script without running the engine's operations. The first half settles which system to
// judge for and which services exist there, in two platform versions; the second half is common to
// both and needs target, kind, is64 and systemName from either.
int RunCheck(const Options& o, const std::string& script, const std::string& source,
             const std::string& dest, const std::string& osName, bool json) {
    std::string error;
    std::vector<std::pair<std::string, std::string>> defines;
    if (!ParseDefines(o.defines, &defines, &error)) {
        return Refuse(error);
    }
    const OsPreset* preset = nullptr;
    if (!osName.empty()) {
        preset = FindOsPreset(osName);
        if (preset == nullptr) {
            return Refuse("unknown system \"" + osName + "\" for --os");
        }
    }
    CheckInput in;
    in.destDir = dest;
    // When a name is given twice, the later value replaces the earlier one.
    for (const auto& [name, value] : defines) {
        in.defined[name] = value;
    }
#ifdef _WIN32
    // Without --os: the running system, as the engine classifies it.
    int32_t kind = 0;
    bool is64 = false;
    // Here a preset changes the kind, the word size and the name shown; the target opened below is
    // still the one named by o.machine.
    if (preset == nullptr) {
        uint32_t major = 0, minor = 0;
        uint8_t wide = 0;
        kind = DetectOsKind(&major, &minor, &wide);
        is64 = wide != 0;
    } else {
        kind = preset->kind;
        is64 = preset->is64;
    }
    const std::string systemName = preset ? preset->name : "this system";
    std::unique_ptr<Target> target = OpenTarget(o.machine, false, &error);
    // An open that fails for whatever reason reads as no such service. The handles are closed
    // before the return, which merely compares the pointer with null.
    in.machineHasService = [](const std::string& name) {
        os::DWORD e = 0;
        os::SC_HANDLE manager = os::Services().OpenSCManagerA(nullptr, nullptr, 0x0001, &e);
        os::SC_HANDLE service =
            manager ? os::Services().OpenServiceA(manager, name.c_str(), 0x0004, &e) : nullptr;
        if (service != nullptr) {
            os::Services().CloseServiceHandle(service);
        }
        if (manager != nullptr) {
            os::Services().CloseServiceHandle(manager);
        }
        return service != nullptr;  // SC_MANAGER_CONNECT, SERVICE_QUERY_STATUS
    };
#else
    // A machine made for the reading alone, of the system asked for or of
    // the user's machine; the user's machine is never written.
    if (preset == nullptr) {
        // Reached without --os. An existing machine supplies both the system and the services; if
        // it cannot be opened or matches no preset, the default system is used below.
        if (MachineSession::Exists(o.machine)) {
            std::unique_ptr<MachineSession> user = MachineSession::Open(o.machine, &error);
            preset = user ? PresetOf(*user) : nullptr;
            // The services an install there meets.
            std::set<std::string> names;
            for (const sim::SimService* s :
                 user ? user->machine().services().List() : std::vector<const sim::SimService*>()) {
                names.insert(ToLower(s->name));
                in.machineDisplayNames.push_back(s->displayName);
            }
            // The set is captured by value, as it goes out of scope before the checker asks. Both
            // sides are lowercased, so Spooler finds SPOOLER.
            in.machineHasService = [names](const std::string& name) {
                return names.count(ToLower(name)) > 0;
            };
        }
        if (preset == nullptr) {
            preset = FindOsPreset(kDefaultOs);
        }
    }
    std::error_code ec;
    std::string folder = (fs::temp_directory_path() / "zorsetup-check-XXXXXX").string();
    // mkdtemp replaces the X characters inside folder itself, so from here the string holds the
    // real path.
    if (mkdtemp(folder.data()) == nullptr) {
        return Refuse("cannot make a scratch machine");
    }
    // Declared ahead of scratch and target, so it is destroyed after them and the folder goes once
    // both are closed, on the early returns too.
    struct Cleanup {
        std::string folder;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } cleanup{folder};
    // mkdtemp was needed for a unique name; the empty folder is removed so that Create starts from
    // a path where nothing exists.
    fs::remove(folder, ec);
    std::unique_ptr<MachineSession> scratch = MachineSession::Create(folder, *preset, &error);
    if (!scratch) {
        return Refuse(error);
    }
    std::unique_ptr<Target> target = OpenTarget(folder, false, &error);
    scratch.reset();
    const int32_t kind = preset->kind;
    const bool is64 = preset->is64;
    const std::string systemName = preset->name;
#endif
    if (!target) {
        return Refuse(error);
    }
    target->Quiet();
    in.scriptPath = target->ScriptPath(script, &error);
    if (in.scriptPath.empty()) {
        return Refuse(error);
    }
    if (!source.empty()) {
        in.sourceDir = target->SourcePath(source, &error);
        if (in.sourceDir.empty()) {
            return Refuse(error);
        }
        // The path is known not to be empty here, so back() is valid. C:\SRC becomes C:\SRC\, and
        // a path already ending in a backslash is left alone.
        if (in.sourceDir.back() != '\\') {
            in.sourceDir += '\\';
        }
    }
    target->ReadFile(in.scriptPath, &in.scriptText);
    in.osKind = kind;
    in.is64 = is64;
    target->Enter();
    std::vector<Problem> problems;
    if (kind < 2 || kind > 12) {
        problems.push_back({0, "",
                            "the engine refuses " + systemName +
                                " (not a system it knows): every run ends with -17"});
    } else {
        problems = CheckScript(in);
    }
    // Errors alone decide the exit code, in the JSON form as in the plain one; a script with
    // nothing but warnings succeeds.
    const size_t errors = static_cast<size_t>(
        std::count_if(problems.begin(), problems.end(), [](const Problem& p) { return p.error; }));
    if (json) {
        std::cout << ProblemsJson(script, systemName, problems);
        return errors == 0 ? kExitSuccess : kExitFailed;
    }
    for (const Problem& p : problems) {
        std::cout << script << ":" << p.line << ": " << (p.error ? "error" : "warning") << ": "
                  << (p.section.empty() ? "" : "[" + Cp1252ToUtf8(p.section) + "] ") << p.text
                  << "\n";
    }
    // Three problems of which one is an error print as 1 error, 2 warnings.
    const size_t warnings = problems.size() - errors;
    std::cout << script << ": " << errors << (errors == 1 ? " error, " : " errors, ") << warnings
              << (warnings == 1 ? " warning" : " warnings") << " for " << systemName << "\n";
    return errors == 0 ? kExitSuccess : kExitFailed;
}

}  // namespace zor::setup
