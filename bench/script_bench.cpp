// Reading an installation script: the counting and loading passes beside
// their natural baseline, one plain read of every section the passes visit.
// Compare the two as a ratio (the baseline is the I/O any reader must do).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/runstate.h"
#include "platform/sim/sim_backend.h"
#include "script/counting.h"
#include "script/loading.h"
#include "script/section_names.h"
#include "zorset.h"

namespace {

namespace fs = std::filesystem;

// A product of `managers` managers with `plugins` plug-ins each; every
// component has `lines` file lines, a registry section and a service.
std::string MakeScript(int managers, int plugins, int lines) {
    // One manager with 4 plug-ins and 20 lines gives 5 components, so 100 file lines and 5
    // services; 8 managers give 800 and 40. The registry section depends on the line count alone
    // and stays at 20 keys.
    std::string s = "[MANAGERS]\r\n";
    for (int m = 0; m < managers; ++m) {
        s += "M" + std::to_string(m) + "=1\r\n";
    }
    // Appends a file section and a service section to s. The service section's name leaves out the
    // kind, so component names must differ between managers and plug-ins, as "M1" and "M1P0" do.
    auto component = [&](const std::string& kind, const std::string& name) {
        s += "[" + kind + "_" + name + "_COMMON]\r\n";
        for (int i = 0; i < lines; ++i) {
            s += name + "_" + std::to_string(i) + ".dll=%InstallPath%bin\\" + name + "_" +
                 std::to_string(i) + ".dll\r\n";
        }
        s += "[SERVICE_ENTRY_" + name +
             "_NT]\r\nStart=2\r\nType=16\r\nErrorControl=1\r\n"
             "DisplayName=" +
             name + " service\r\nImagePath=%InstallPath%" + name + ".exe\r\n";
    };
    for (int m = 0; m < managers; ++m) {
        const std::string manager = "M" + std::to_string(m);
        component("MANAGER", manager);
        s += "[MANAGER_PLUGINS_" + manager + "]\r\n";
        for (int p = 0; p < plugins; ++p) {
            // These names must equal those given to component below, and PlainSectionReads builds
            // them once more by hand; a change to the pattern has to be made in all three places.
            s += manager + "P" + std::to_string(p) + "=1\r\n";
        }
        for (int p = 0; p < plugins; ++p) {
            component("PLUGIN", manager + "P" + std::to_string(p));
        }
    }
    s += "[REGISTRY_ENTRIES_COMMON]\r\n";
    for (int i = 0; i < lines; ++i) {
        s += "KEY=HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar\\Zorvik\\K" + std::to_string(i) +
             "\r\nMainPath=@REG_SZ@%InstallPath%\r\nCount=@REG_DWORD@5\r\n"
             "Groups=@REG_MULTI_SZ@first;second;\r\n";
    }
    return s;
}

// A simulated machine holding one script, with the run state set for reading it. The platform and
// the run state are shared by the process, so a benchmark keeps one such object for its whole run.
struct Machine {
    explicit Machine(const std::string& script) {
        std::string tmpl = (fs::temp_directory_path() / "zorbench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) {
            std::abort();
        }
        root = tmpl;
        machine = std::make_unique<zor::sim::SimMachine>(root);
        backend = std::make_unique<zor::sim::SimBackend>(*machine);
        scope = std::make_unique<zor::os::ScopedPlatform>(backend->platform());
        machine->MakeDirectories("C:\\Setup");
        machine->WriteFile(path, script);
        // Reset first, so that the flags and paths set below are not wiped again.
        zor::ResetRunState();
        // One flag for each kind of record the script contains: files, services and registry
        // entries.
        zor::Run().SetupFlags = ZORSETUP_EXECUTE_COPYFILES_OPERATIONS |
                                ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS |
                                ZORSETUP_EXECUTE_REGISTRY_OPERATIONS;
        zor::Run().OsKind = 12;
        std::snprintf(zor::Run().DestPath, sizeof zor::Run().DestPath, "C:\\Prog\\Zorvik\\");
        std::snprintf(zor::Run().SourcePath, sizeof zor::Run().SourcePath, "C:\\Setup\\");
    }
    ~Machine() {
        // The scope, backend and machine go before the folder they work on is removed.
        scope.reset();
        backend.reset();
        machine.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string root;
    const std::string path = "C:\\Setup\\zorvik.ini";
    std::unique_ptr<zor::sim::SimMachine> machine;
    std::unique_ptr<zor::sim::SimBackend> backend;
    std::unique_ptr<zor::os::ScopedPlatform> scope;
};

void CountAndLoad(benchmark::State& state) {
    // The argument is the number of managers. The machine and the script are made outside the
    // loop, so their cost is not timed.
    Machine m(MakeScript(static_cast<int>(state.range(0)), 4, 20));
    int64_t records = 0;
    for (auto _ : state) {
        const int32_t names = zor::CountSectionEntries(m.path.c_str(), "MANAGERS", "");
        // A count of zero or less leaves the list empty rather than becoming a huge unsigned size.
        zor::Run().ManagerNames.assign(names > 0 ? names : 0, "MANAGER");
        int32_t files = 0, keys = 0, services = 0;
        // The counting pass supplies the sizes of the arrays that the loading pass fills below, so
        // it has to run first and with the same pass and flags.
        if (!zor::GetNumFileKeySrvStoredInIni(m.path.c_str(), 0, &files, &keys, &services,
                                              zor::kMainPass)) {
            state.SkipWithError("count failed");
            // SkipWithError only marks the run as failed; the loop must be left by hand.
            break;
        }
        // Made anew in each iteration, so allocating and freeing the records is part of the
        // measured time.
        zor::RecordSet set;
        set.files.assign(files, zor::FileData{});
        set.keys.assign(keys, zor::KeyData{});
        set.services.assign(services, zor::ServiceData{});
        if (!zor::GetIniFileData(m.path.c_str(), &set, 0, zor::kMainPass)) {
            state.SkipWithError("load failed");
            break;
        }
        // Summed over all iterations; kIsRate then divides by the measured time, so 1,200 records
        // in 0.5 s show as 2,400 a second.
        records += set.fileCount + set.keyCount + set.serviceCount;
        benchmark::DoNotOptimize(set.files.data());
    }
    state.counters["records"] =
        benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

// The baseline: every section the two passes visit, read once each through
// the same platform reader.
void PlainSectionReads(benchmark::State& state) {
    const int managers = static_cast<int>(state.range(0));
    // The same shape of script as in CountAndLoad; with other numbers the two times could not be
    // compared.
    Machine m(MakeScript(managers, 4, 20));
    std::vector<std::string> sections = {"MANAGERS"};
    // The list is built before timing. With s suffixes, one manager gives 2 + 11s names: the
    // manager list, the plug-in list, s registry sections, and 2s for each of five components.
    for (const std::string& suffix : zor::SectionSuffixes()) {
        sections.push_back("REGISTRY_ENTRIES_" + suffix);
    }
    for (int i = 0; i < managers; ++i) {
        const std::string manager = "M" + std::to_string(i);
        std::vector<std::string> names = {manager};
        sections.push_back("MANAGER_PLUGINS_" + manager);
        // The 4 must match the plug-in count given to MakeScript above, or the baseline would read
        // missing sections or pass over existing ones.
        for (int p = 0; p < 4; ++p) {
            names.push_back(manager + "P" + std::to_string(p));
        }
        for (size_t n = 0; n < names.size(); ++n) {
            // Entry 0 is the manager itself and the rest are its plug-ins, so the position selects
            // the prefix.
            const std::string kind = n == 0 ? "MANAGER_" : "PLUGIN_";
            for (const std::string& suffix : zor::SectionSuffixes()) {
                sections.push_back(kind + names[n] + "_" + suffix);
                sections.push_back("SERVICE_ENTRY_" + names[n] + "_" + suffix);
            }
        }
    }
    // The largest section, the registry one, stays below 4 KB at 20 keys, so a single call reads
    // any section whole and the buffer never has to grow.
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        for (const std::string& section : sections) {
            zor::os::DWORD error = 0;
            // The answer is not used otherwise, so it is handed to DoNotOptimize to keep the read
            // from being dropped.
            benchmark::DoNotOptimize(zor::os::Profile().GetPrivateProfileSectionA(
                section.c_str(), buffer.data(), static_cast<zor::os::DWORD>(buffer.size()),
                m.path.c_str(), &error));
        }
    }
}

// Both benchmarks take the same arguments, so their rows pair up: 5 components at 1 manager and 40
// at 8.
BENCHMARK(CountAndLoad)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainSectionReads)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
