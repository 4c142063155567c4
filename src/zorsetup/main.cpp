// zorsetup: installs, upgrades and uninstalls a product with the ZORSet
// engine, from the command line.
#include <CLI/CLI.hpp>

#include <cstring>
#include <iostream>
#include <vector>

#include "zorsetup/commands.h"
#include "zorsetup/engine.h"
#include "zorsetup/exit_codes.h"
#include "zorsetup/flag_names.h"
#include "zorsetup/os_names.h"
#include "zorsetup/run_log.h"
#include "zorsetup/status.h"
#ifndef _WIN32
#include "zorsetup/machine/machine_commands.h"
#include "zorsetup/machine/roundtrip.h"
#endif

using namespace zor::setup;

namespace {

// The --log FILE of a command line, found before it is parsed so that a
// refused one is logged too.
std::string LogArgument(int argc, char** argv) {
    // Reads the raw arguments, from 1 to pass over the program's name, and the first match wins. A
    // --log at the very end has no value after it, so it counts as not found here.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            return argv[i + 1];
        }
        if (std::strncmp(argv[i], "--log=", 6) == 0) {
            // The prefix is 6 characters long: --log=run.txt gives run.txt, and --log= alone gives
            // an empty string.
            return argv[i] + 6;
        }
    }
    return std::string();
}

}  // namespace

// Starts the log, declares the commands, then parses. Each command binds its options to locals of
// main, and its callback, which captures them by reference, puts the exit code in code. CLI11 runs
// that callback after the whole command line has been read and accepted, so a bad argument is
// refused before a command has acted. Variables of a new command belong in main's own scope, since
// they must still exist at app.parse.
int main(int argc, char** argv) {
    const std::string log = LogArgument(argc, argv);
    // The log gets argv as typed, before the help spellings are replaced below. When it cannot
    // start, main returns directly; each later return goes through RunLog::Finish, which ends the
    // log.
    if (!RunLog::Start(log, argc, argv)) {
        std::cerr << "zorsetup: --log " << log << " cannot be written; nothing was done\n";
        return kExitRefused;
    }
    // "/?" and "-?" ask for the help, as on Windows they do.
    std::vector<char*> args(argv, argv + argc);
    // A writable array, since args holds char* and a string literal cannot be one. Static storage
    // keeps it valid for as long as args points to it. Only the copied pointers change, so argv
    // stays as it was.
    static char help[] = "--help";
    for (char*& a : args) {
        if (std::strcmp(a, "/?") == 0 || std::strcmp(a, "-?") == 0) {
            a = help;
        }
    }
    CLI::App app{
        "zorsetup: installs, repairs, upgrades and uninstalls a product with the ZORSet "
        "engine, and tells whether it is installed."};
    // Exactly one command has to be given, which is what lets the commands below share variables.
    app.require_subcommand(1);
    // Lets an option that a command does not know be matched by the app, so --quiet may stand
    // after the command's name as well as before it. A subcommand takes over this setting and the
    // next one when it is created, so both must be set before the first add_subcommand.
    app.fallthrough();
    // An argument starting with "/" is a path, never an option.
    app.allow_windows_style_options(false);
    app.footer(std::string("\n") + kExitCodeHelp + "\n" + FlagHelp() + "\n" + OsHelp());
    // Passed as a function, so EngineVersion is called only when the version is asked for.
    app.set_version_flag("--version", [] {
        return std::string("zorsetup ") + ZORSET_VERSION + ", engine " + EngineVersion();
    });

    Options o;
#ifndef _WIN32
    app.add_option("--machine", o.machine,
                   "the simulated machine's folder (default ./machine); only install and machine "
                   "new make one; check, plan and roundtrip read a new one when there is none; "
                   "every other command refuses a folder that holds none");
#endif
    app.add_option("--flags", o.flags, "the flags word by names, comma-separated (see below)");
    app.add_option("--flags-hex", o.flagsHex, "the flags word as a hexadecimal number");
    app.add_option("--define", o.defines, "NAME=VALUE: a setup variable (repeatable)");
    app.add_option("--key", o.key, "the access key, 32 hex digits (default: the build's)");
    app.add_flag("--quiet,-q", o.quiet, "no progress");
    // RunLog::Start already has the file by now. The option is declared all the same, or the
    // parser would refuse --log as unknown and the help would not list it.
    app.add_option("--log", o.log,
                   "FILE: this run's part of the engine's log and the program's own lines, as "
                   "UTF-8, written at the end (also for a refusal)");

    // Shared by several commands. As one command runs, a variable it does not declare is still
    // empty when its callback passes it on.
    std::string source, dest, script, osName, path;
    int code = kExitSuccess;

    // An install's three arguments.
    auto sourceDestScript = [&](CLI::App* command) {
        command->add_option("SOURCE", source, "the folder of the product's files")->required();
        command->add_option("DEST", dest, "the installation folder (a Windows path)")->required();
        command->add_option("SCRIPT", script, "the installation script")->required();
    };
    CLI::App* install = app.add_subcommand("install", "install a product: SOURCE DEST SCRIPT");
    sourceDestScript(install);
    install->callback([&] { code = RunOperation(o, Operation::kInstall, source, dest, script); });

    CLI::App* repair = app.add_subcommand(
        "repair", "install again over an installation, converging: SOURCE DEST SCRIPT");
    sourceDestScript(repair);
    repair->callback([&] { code = RunOperation(o, Operation::kRepair, source, dest, script); });

    bool force = false;
    CLI::App* uninstall = app.add_subcommand(
        "uninstall", "uninstall a product: SCRIPT [DEST] (default: MainPath from the registry)");
    // The required SCRIPT comes before the optional DEST, the reverse of install's order: with a
    // single argument, it is the script that is filled.
    uninstall->add_option("SCRIPT", script, "the installation script")->required();
    uninstall->add_option("DEST", dest, "the installation folder (default: MainPath)");
    uninstall->add_flag("--force", force,
                        "uninstall also when DEST does not hold the product (MainPath names "
                        "another folder and DEST has no log of an install)");
    // Uninstall declares no SOURCE, so source is passed empty; dest is empty too unless DEST was
    // given.
    uninstall->callback(
        [&] { code = RunOperation(o, Operation::kUninstall, source, dest, script, force); });

    CLI::App* upgrade = app.add_subcommand(
        "upgrade", "upgrade a product: SOURCE SCRIPT (the installation folder from the registry)");
    upgrade->add_option("SOURCE", source, "the folder of the new files")->required();
    upgrade->add_option("SCRIPT", script, "the installation script")->required();
    // An option rather than a third positional, so that the two positionals are SOURCE and SCRIPT
    // and the folder is named only on purpose.
    upgrade->add_option("--dest", dest, "the installation folder (default: MainPath)");
    upgrade->callback([&] { code = RunOperation(o, Operation::kUpgrade, source, dest, script); });

    // Status keeps its own script, dest and source in this struct and does not touch the shared
    // strings.
    StatusOptions status;
    CLI::App* statusCommand = app.add_subcommand(
        "status",
        "whether the product is installed, where, and its files, services and keys: "
        "SCRIPT (exit 0 installed, 1605 not installed)");
    statusCommand->add_option("SCRIPT", status.script, "the installation script")->required();
    statusCommand->add_option("--dest", status.dest, "the installation folder (default: MainPath)");
    statusCommand->add_option("--source", status.source,
                              "the folder of the product's files, to compare versions");
    statusCommand->add_flag("--json", status.json, "the report as JSON");
    statusCommand->callback([&] { code = RunStatus(o, status); });

    CLI::App* check = app.add_subcommand(
        "check", "report every problem of a script, with its section and line; writes nothing");
    check->add_option("SCRIPT", script, "the installation script")->required();
    check->add_option("--source", source, "the folder of the product's files");
    check->add_option("--dest", dest,
                      "the installation folder (default C:\\Program Files\\Checked)");
    check->add_option("--os", osName, "the system to read it for (default: the machine's)");
    bool checkJson = false;
    check->add_flag("--json", checkJson, "the problems as JSON");
    // An osName or dest left empty reaches RunCheck as it is; the defaults in the help texts are
    // not filled in here.
    check->callback([&] { code = RunCheck(o, script, source, dest, osName, checkJson); });

    std::string initName, initOutput;
    bool initForce = false;
    CLI::App* init = app.add_subcommand("init", "write a starting script for a folder: SOURCE");
    init->add_option("SOURCE", source, "the folder of the product's files")->required();
    init->add_option("--name", initName, "the manager's name (default: the folder's)");
    init->add_option("-o", initOutput, "SCRIPT: the script to write (default SOURCE/NAME.ini)");
    init->add_flag("--force", initForce, "overwrite an existing script");
    // RunInit is not handed the Options: it works from the source folder and its own three
    // settings.
    init->callback([&] { code = RunInit(source, initName, initOutput, initForce); });

#ifndef _WIN32
    CLI::App* plan = app.add_subcommand(
        "plan", "what an install or upgrade would do, run on a copy of the machine");
    // The same three positionals as install, also with --upgrade, so DEST is required for a
    // planned upgrade although the upgrade command itself can do without it.
    sourceDestScript(plan);
    bool planUpgrade = false;
    plan->add_flag("--upgrade", planUpgrade, "plan an upgrade (default: an install)");
    plan->callback([&] { code = RunPlan(o, source, dest, script, planUpgrade); });

    // Filled by the parser and read by the callback. Upgrade fields left empty carry a meaning of
    // their own, described at RoundtripOptions.
    RoundtripOptions trip;
    CLI::App* roundtrip = app.add_subcommand(
        "roundtrip",
        "install, upgrade when asked and uninstall on a copy of the machine, then report what "
        "was removed or left behind");
    roundtrip->add_option("SOURCE", trip.source, "the folder of the product's files")->required();
    roundtrip->add_option("DEST", trip.dest, "the installation folder")->required();
    roundtrip->add_option("SCRIPT", trip.script, "the installation script")->required();
    roundtrip->add_option("--upgrade", trip.upgradeSource, "SOURCE2: upgrade between the two");
    roundtrip->add_option("--upgrade-script", trip.upgradeScript,
                          "SCRIPT2: the upgrade's own script (the uninstall then reads it)");
    roundtrip->add_option("--os", trip.osName, "a new machine of this system instead of a copy");
    roundtrip->add_option("--allow", trip.allow,
                          "PATH-OR-KEY: expected to differ, '*' for any text (repeatable)");
    roundtrip->add_option("--hold", trip.hold,
                          "PATH: a file held open before the uninstall, as a running program "
                          "holds it (repeatable)");
    roundtrip->add_flag("--json", trip.json, "the report as JSON");
    roundtrip->callback([&] { code = RunRoundtrip(o, trip); });

    CLI::App* machine = app.add_subcommand("machine", "make, show and restart a simulated machine");
    // The machine command has no callback of its own, so one of its subcommands must be named; a
    // bare "machine" is a parse error.
    machine->require_subcommand(1);
    CLI::App* made = machine->add_subcommand("new", "make a machine: DIR [--os NAME]");
    std::string folder;
    made->add_option("DIR", folder, "its folder")->required();
    made->add_option("--os", osName, std::string("its system (default ") + kDefaultOs + ")");
    // The folder comes from DIR and not from --machine, and the default system is filled in here
    // because osName is shared with check and starts empty.
    made->callback([&] { code = MachineNew(folder, osName.empty() ? kDefaultOs : osName); });

    ShowOptions show;
    CLI::App* shown = machine->add_subcommand("show", "files, registry, services, restart list");
    shown->add_option("--files", show.files, "the folder to list (default C:\\)");
    shown->add_option("--registry", show.registry, "the key to export (default HKLM\\SOFTWARE)");
    shown->add_flag("--only-files", show.onlyFiles, "files only");
    shown->add_flag("--only-registry", show.onlyRegistry, "registry only");
    shown->add_flag("--only-services", show.onlyServices, "services only");
    shown->add_flag("--only-pending", show.onlyPending, "pending restart operations only");
    shown->callback([&] { code = MachineShow(o, show); });

    CLI::App* restart =
        machine->add_subcommand("restart", "restart: carry out the pending operations");
    // Takes no arguments of its own; the machine to restart comes with the Options, where
    // --machine puts it.
    restart->callback([&] { code = MachineRestart(o); });

    CLI::App* hold = machine->add_subcommand(
        "hold", "keep a file open, as a running program does, until the next restart");
    hold->add_option("PATH", path, "the file (a Windows path)")->required();
    hold->callback([&] { code = MachineHold(o, path); });
#else
    // The commands of the simulated machine, named so that their refusal
    // says where they are.
    for (const char* name : {"plan", "roundtrip", "machine"}) {
        CLI::App* native = app.add_subcommand(name, "a command of the native build");
        // Undoes the inherited fallthrough. Otherwise an option after the name, such as --quiet,
        // would be matched by the app instead of being left over with the rest.
        native->fallthrough(false);
        // With this, "roundtrip A B C --json" reaches the callback and its message, where the
        // parser would otherwise complain about arguments it does not know.
        native->prefix_command();  // whatever follows is this command's
        // name is captured by value because the loop variable is gone when the callback runs; code
        // outlives the parse and is captured by reference.
        native->callback([&code, name] {
            code = Refuse("`" + std::string(name) + "`" +
                          " is a command of the native build (it works on a simulated machine)");
        });
    }
#endif

    try {
        // The program's name is still the first entry of args, as this form of parse expects. The
        // chosen command runs inside this call, which sets code.
        app.parse(static_cast<int>(args.size()), args.data());
    } catch (const CLI::CallForHelp& e) {
        return RunLog::Finish(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        return RunLog::Finish(app.exit(e));
    } catch (const CLI::CallForVersion& e) {
        return RunLog::Finish(app.exit(e));
    } catch (const CLI::ParseError& e) {
        // Refuse supplies the exit code here, so CLI11's own error numbers do not become the
        // program's.
        return RunLog::Finish(Refuse(e.what()));
    }
    // Reached when parsing and the command have both come to an end; code holds what the command
    // returned, be it success or failure.
    return RunLog::Finish(code);
}
