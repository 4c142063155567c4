// zorsetup: installs, upgrades and uninstalls a product with the ZORSet
// engine, from the command line.
#include <CLI/CLI.hpp>

#include <iostream>
#include <new>

#include "zorsetup/commands.h"
#include "zorsetup/exit_codes.h"
#include "zorsetup/flag_names.h"
#include "zorsetup/os_names.h"
#ifndef _WIN32
#include "zorsetup/machine/machine_commands.h"
#include "zorsetup/machine/roundtrip.h"
#endif

using namespace zor::setup;

int main(int argc, char** argv) {
    CLI::App app{"zorsetup: installs, upgrades and uninstalls a product with the ZORSet engine."};
    app.require_subcommand(1);
    app.fallthrough();
    app.footer(std::string("\n") + kExitCodeHelp + "\n" + FlagHelp() + "\n" + OsHelp());

    Options o;
#ifndef _WIN32
    app.add_option("--machine", o.machine,
                   "the simulated machine's folder (default ./machine, made on first use)");
#endif
    app.add_option("--flags", o.flags, "the flags word by names, comma-separated (see below)");
    app.add_option("--flags-hex", o.flagsHex, "the flags word as a hexadecimal number");
    app.add_option("--define", o.defines, "NAME=VALUE: a setup variable (repeatable)");
    app.add_option("--key", o.key, "the access key, 32 hex digits (default: the build's)");
    app.add_flag("--quiet,-q", o.quiet, "no progress");
    app.add_option("--wait", o.waitSeconds,
                   "SECONDS: wait so long for another run on the same machine to end "
                   "(default: refuse at once)");

    std::string source, dest, script, osName, path;
    int code = kExitSuccess;

    CLI::App* install = app.add_subcommand("install", "install a product: SOURCE DEST SCRIPT");
    install->add_option("SOURCE", source, "the folder of the product's files")->required();
    install->add_option("DEST", dest, "the installation folder (a Windows path)")->required();
    install->add_option("SCRIPT", script, "the installation script")->required();
    install->callback([&] { code = RunOperation(o, Operation::kInstall, source, dest, script); });

    CLI::App* uninstall = app.add_subcommand("uninstall", "uninstall a product: SCRIPT DEST");
    uninstall->add_option("SCRIPT", script, "the installation script")->required();
    uninstall->add_option("DEST", dest, "the installation folder")->required();
    uninstall->callback(
        [&] { code = RunOperation(o, Operation::kUninstall, source, dest, script); });

    CLI::App* upgrade = app.add_subcommand(
        "upgrade", "upgrade a product: SOURCE SCRIPT (the installation folder from the registry)");
    upgrade->add_option("SOURCE", source, "the folder of the new files")->required();
    upgrade->add_option("SCRIPT", script, "the installation script")->required();
    upgrade->add_option("--dest", dest, "the installation folder (default: MainPath)");
    upgrade->callback([&] { code = RunOperation(o, Operation::kUpgrade, source, dest, script); });

    CLI::App* check = app.add_subcommand(
        "check", "report every problem of a script, with its section and line; writes nothing");
    check->add_option("SCRIPT", script, "the installation script")->required();
    check->add_option("--source", source, "the folder of the product's files");
    check->add_option("--dest", dest,
                      "the installation folder (default C:\\Program Files\\Checked)");
    check->add_option("--os", osName, "the system to read it for (default: the machine's)");
    bool checkJson = false;
    check->add_flag("--json", checkJson, "the problems as JSON");
    check->callback([&] { code = RunCheck(o, script, source, dest, osName, checkJson); });

    std::string initName, initOutput;
    bool initForce = false;
    CLI::App* init = app.add_subcommand("init", "write a starting script for a folder: SOURCE");
    init->add_option("SOURCE", source, "the folder of the product's files")->required();
    init->add_option("--name", initName, "the manager's name (default: the folder's)");
    init->add_option("-o", initOutput, "SCRIPT: the script to write (default SOURCE/NAME.ini)");
    init->add_flag("--force", initForce, "overwrite an existing script");
    init->callback([&] { code = RunInit(source, initName, initOutput, initForce); });

#ifndef _WIN32
    CLI::App* plan = app.add_subcommand(
        "plan", "what an install or upgrade would do, run on a copy of the machine");
    plan->add_option("SOURCE", source, "the folder of the product's files")->required();
    plan->add_option("DEST", dest, "the installation folder")->required();
    plan->add_option("SCRIPT", script, "the installation script")->required();
    bool planUpgrade = false;
    plan->add_flag("--upgrade", planUpgrade, "plan an upgrade (default: an install)");
    plan->callback([&] { code = RunPlan(o, source, dest, script, planUpgrade); });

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
    machine->require_subcommand(1);
    CLI::App* made = machine->add_subcommand("new", "make a machine: DIR [--os NAME]");
    std::string folder;
    made->add_option("DIR", folder, "its folder")->required();
    made->add_option("--os", osName, std::string("its system (default ") + kDefaultOs + ")");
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
    restart->callback([&] { code = MachineRestart(o); });

    std::string exportFile;
    CLI::App* exported = machine->add_subcommand(
        "export", "the registry as regedit /E writes it (REGEDIT4): to FILE, or standard output");
    exported->add_option("FILE", exportFile, "the .reg file to write");
    exported->callback([&] { code = MachineExport(o, exportFile); });

    CLI::App* hold = machine->add_subcommand(
        "hold", "keep a file open, as a running program does, until the next restart");
    hold->add_option("PATH", path, "the file (a Windows path)")->required();
    hold->callback([&] { code = MachineHold(o, path); });
#endif

    // Every command ends here: no path leaves the program by an exception,
    // whatever went wrong is one line and a documented code.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return Refuse(e.what());
    } catch (const std::bad_alloc&) {
        std::cerr << "zorsetup: out of memory\n";
        return kExitFailed;
    } catch (const std::exception& e) {
        std::cerr << "zorsetup: " << e.what() << "\n";
        return kExitFailed;
    } catch (...) {
        std::cerr << "zorsetup: an unexpected error\n";
        return kExitFailed;
    }
    return code;
}
