// Check and the install side by side on a script made from the input (the
// generator of the agreement test, drawing its choices from the bytes): on
// a new simulated machine holding every source file the script names, an
// install that fails had an error from check, and a script in which check
// finds no error installs. The machine is the simulator's own system.
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "api/driver.h"
#include "base/osdetect.h"
#include "base/runstate.h"
#include "fuzz_support.h"
#include "platform/sim/sim_service_db.h"
#include "platform/text_case.h"
#include "support/script_generator.h"
#include "zorsetup/check.h"
#include "zorsetup/exit_codes.h"
#include "zorsetup/flag_names.h"
#include "zorsetup/machine/machine_session.h"
#include "zorsetup/os_names.h"
#include "zorsetup/report.h"

namespace {

using namespace zor;

constexpr char kSource[] = "C:\\disc\\";
constexpr char kDest[] = "C:\\Acme\\";
constexpr char kScript[] = "C:\\disc\\acme.ini";

// The access key of the build, from its hexadecimal text.
void AccessKey(unsigned char key[16]) {
    const std::string text = ZORSET_ACCESS_KEY;
    for (size_t i = 0; i < 16; ++i) {
        key[i] = static_cast<unsigned char>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    }
}

// Whether check reported an error an install meets: the sections only an
// uninstall or an upgrade reads are none of the install's.
bool InstallError(const std::vector<setup::Problem>& problems) {
    for (const setup::Problem& p : problems) {
        if (p.error && p.section.compare(0, 10, "UNINSTALL_") != 0 &&
            p.section.compare(0, 15, "UPGRADE_DELETE_") != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    test::Choices choices(data, size);
    static const char* const kSystems[] = {"win10-x64", "win10-x64", "winxp", "win98"};
    const setup::OsPreset* preset = setup::FindOsPreset(choices.Pick(kSystems));
    const std::string script = test::GenerateScript(choices);

    // A new machine for every input: what one install leaves never meets
    // the next.
    std::string tmpl = (std::filesystem::temp_directory_path() / "zorset-agree-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        return 0;
    }
    int exitCode = 0;
    std::string summary;
    std::vector<setup::Problem> problems;
    {
        std::string why;
        std::unique_ptr<setup::MachineSession> session =
            setup::MachineSession::Create(tmpl, *preset, &why);
        ZOR_FUZZ_CHECK(session != nullptr);
        sim::SimMachine& machine = session->machine();
        const os::ScopedPlatform platform(session->platform());
        machine.MakeDirectories(kSource);
        machine.WriteFile(kScript, script);
        for (const std::string& source : test::SourcesOf(script)) {
            const std::string path = kSource + source;
            machine.MakeDirectories(path.substr(0, path.rfind('\\')));
            machine.WriteFile(path, "the file " + source + "\r\n");
        }
        uint32_t major = 0, minor = 0;
        uint8_t is64 = 0;
        setup::CheckInput in;
        in.scriptPath = kScript;
        in.scriptText = script;
        in.sourceDir = kSource;
        in.destDir = kDest;
        in.osKind = DetectOsKind(&major, &minor, &is64);
        in.is64 = is64 != 0;
        std::set<std::string> services;
        for (const sim::SimService* s : machine.services().List()) {
            services.insert(ToLower(s->name));
            in.machineDisplayNames.push_back(s->displayName);
        }
        in.machineHasService = [&services](const std::string& name) {
            return services.count(ToLower(name)) > 0;
        };
        problems = setup::CheckScript(in);

        unsigned char key[16];
        AccessKey(key);
        int32_t word = 0;
        const int32_t returned = InstallUninstallUpgrade(
            kSource, kDest, kScript, setup::DefaultFlags(), &word, kModeInstall, key);
        const setup::Outcome outcome = setup::DecodeResult(returned, word);
        exitCode = outcome.exitCode;
        summary = outcome.summary;
    }
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);

    const bool failed = exitCode != setup::kExitSuccess && exitCode != setup::kExitRestartNeeded;
    const bool error = InstallError(problems);
    if (failed != error) {
        std::fprintf(stderr, "%s--- on %s the install %s (%s), check: %s\n", script.c_str(),
                     preset->name, failed ? "fails" : "goes through", summary.c_str(),
                     error ? "an error" : "no error");
        for (const setup::Problem& p : problems) {
            std::fprintf(stderr, "%d: %s: [%s] %s\n", p.line, p.error ? "error" : "warning",
                         p.section.c_str(), p.text.c_str());
        }
    }
    ZOR_FUZZ_CHECK(failed == error);
    return 0;
}
