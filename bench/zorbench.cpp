// The benchmarks: script reading and the three operations, each measured
// side by side with its baselines through the same backend.
//
//   limit            the bare work: one plain read of the script, a plain
//                    loop of CopyFileA or DeleteFileA;
//   prescribed work  a plain loop of exactly the platform calls the
//                    operation's steps make for each record with the
//                    benchmark's flags (profile reads of every section
//                    variant in both passes, attribute and existence
//                    checks, version and time reads, directory creation and
//                    removal, the log lines, the copy or deletion), without
//                    the engine's own bookkeeping.
//
// Every row is printed as "ROW|backend|benchmark|baseline|value|ratio|goal|
// verdict"; scripts/bench.sh gathers them into one table.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/access.h"
#include "base/kept_script.h"
#include "base/runstate.h"
#include "bench_env.h"
#include "bench_memory.h"
#include "platform/decorators/fault_injector.h"
#include "platform/decorators/fault_platform.h"
#include "platform/platform.h"
#include "script/counting.h"
#include "script/loading.h"
#include "script/section_names.h"
#include "support/pe_fixture.h"
#include "zorset.h"
#ifndef _WIN32
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "platform/sim/sim_backend.h"
#endif

namespace zor::bench {
namespace {

#ifdef _WIN32
constexpr int kRounds = 3;  // each platform call is far dearer under Wine
#else
constexpr int kRounds = 7;
#endif
std::string g_only;  // "small" or "large": one product only

std::string Num(int i, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, i);
    return text;
}

std::string Ms(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f ms", ms);
    return text;
}

// ---- The prescribed profile reads -----------------------------------------

// One section read as the passes read it: a buffer of 1024 bytes, doubled
// while the answer fills it.
void ReadSectionWhole(const char* ini, const std::string& section, std::vector<char>* buffer) {
    os::DWORD size = 1024;
    for (;;) {
        if (buffer->size() < size) {
            buffer->resize(size);
        }
        const os::DWORD n = os::Profile().GetPrivateProfileSectionA(section.c_str(), buffer->data(),
                                                                    size, ini, nullptr);
        if (n < size - 2) {
            return;
        }
        size *= 2;
    }
}

// The layout of a generated script: enabled managers, each with enabled
// plug-ins, and which kinds are gated on.
struct Layout {
    std::vector<std::string> managers;
    std::vector<std::vector<std::string>> plugins;  // per manager
    bool files = true;
    bool services = true;
    bool registry = true;
};

// The sections the driver's sizing, the counting pass and the loading pass
// read, in their order (a list is counted, then read).
std::vector<std::string> PrescribedSections(const Layout& l) {
    std::vector<std::string> out = {"MANAGERS"};  // the driver sizes the name list
    const auto suffixes = SectionSuffixes();
    auto variants = [&](const std::string& prefix, bool gate) {
        if (!gate) {
            return;
        }
        for (const std::string& s : suffixes) {
            out.push_back(prefix + s);
        }
    };
    for (int pass = 0; pass < 2; ++pass) {
        out.push_back("MANAGERS");
        out.push_back("MANAGERS");
        for (size_t m = 0; m < l.managers.size(); ++m) {
            variants("MANAGER_" + l.managers[m] + "_", l.files);
            variants("SERVICE_ENTRY_" + l.managers[m] + "_", l.services);
            out.push_back("MANAGER_PLUGINS_" + l.managers[m]);
            out.push_back("MANAGER_PLUGINS_" + l.managers[m]);
            for (const std::string& p : l.plugins[m]) {
                variants("PLUGIN_" + p + "_", l.files);
                variants("SERVICE_ENTRY_" + p + "_", l.services);
            }
        }
        variants("REGISTRY_ENTRIES_", l.registry);
    }
    return out;
}

void PrescribedReads(const char* ini, const std::vector<std::string>& sections) {
    std::vector<char> buffer;
    for (const std::string& s : sections) {
        ReadSectionWhole(ini, s, &buffer);
    }
}

// ---- Script reading ---------------------------------------------------------

// A product of `managers` managers with four plug-ins each: per manager 11
// sections (files and a service of the manager and of each plug-in, the
// plug-in list), and one registry section.
std::string MakeScript(int managers, Layout* layout) {
    const int plugins = 4;
    const int lines = 4;
    std::string s = "[MANAGERS]\r\n";
    for (int m = 0; m < managers; ++m) {
        s += "M" + std::to_string(m) + "=1\r\n";
    }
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
        layout->managers.push_back(manager);
        layout->plugins.emplace_back();
        component("MANAGER", manager);
        s += "[MANAGER_PLUGINS_" + manager + "]\r\n";
        for (int p = 0; p < plugins; ++p) {
            s += manager + "P" + std::to_string(p) + "=1\r\n";
        }
        for (int p = 0; p < plugins; ++p) {
            const std::string plugin = manager + "P" + std::to_string(p);
            layout->plugins.back().push_back(plugin);
            component("PLUGIN", plugin);
        }
    }
    s += "[REGISTRY_ENTRIES_COMMON]\r\n";
    for (int i = 0; i < 20; ++i) {
        s += "KEY=HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar\\Zorvik\\K" + std::to_string(i) +
             "\r\nMainPath=@REG_SZ@%InstallPath%\r\nCount=@REG_DWORD@5\r\n";
    }
    return s;
}

void SetRunFor(uint32_t flags, const std::string& source, const std::string& dest) {
    ResetRunState();
    Run().SetupFlags = flags;
    Run().OsKind = 12;
    std::snprintf(Run().DestPath, sizeof Run().DestPath, "%s", dest.c_str());
    std::snprintf(Run().SourcePath, sizeof Run().SourcePath, "%s", source.c_str());
}

// The counting and loading passes as the driver and the runner make them,
// over one kept copy of the script.
bool CountAndLoad(const char* ini) {
    const KeptScript kept;
    int32_t names = 0;
    {
        const ScriptReadingPass sizing;
        names = CountSectionEntries(ini, "MANAGERS", "");
    }
    Run().ManagerNames.assign(names > 0 ? names : 0, "");
    int32_t files = 0, keys = 0, services = 0;
    if (!GetNumFileKeySrvStoredInIni(ini, 0, &files, &keys, &services, kMainPass)) {
        return false;
    }
    RecordSet set;
    set.files.assign(files);
    set.keys.assign(keys);
    set.services.assign(services);
    return GetIniFileData(ini, &set, 0, kMainPass) != 0;
}

// withPrescribed false ("script-engine"): the engine against the plain read
// alone, in more rounds, without the prescribed reads that take most of a
// Wine run.
void ScriptReading(BenchMachine& m, bool withPrescribed) {
    const std::string backend = m.Backend();
    const uint32_t flags = ZORSETUP_EXECUTE_COPYFILES_OPERATIONS |
                           ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS |
                           ZORSETUP_EXECUTE_REGISTRY_OPERATIONS;
    SetRunFor(flags, m.Root() + "src\\", m.Root() + "dest\\");
    struct Script {
        int sections;
        std::string path;
        std::vector<std::string> prescribed;
    };
    std::vector<Script> scripts;
    for (int managers : {91, 909}) {
        Layout layout;
        const std::string text = MakeScript(managers, &layout);
        Script s{2 + 11 * managers, m.Root() + "script" + std::to_string(managers) + ".ini",
                 PrescribedSections(layout)};
        m.WriteFile(s.path, text);
        scripts.push_back(s);
    }
    std::vector<double> engine;
    std::vector<double> prescribed;
    for (const Script& s : scripts) {
        const char* ini = s.path.c_str();
        // Each contender starts from a reader that has not seen the file.
        auto cold = [ini] { os::Profile().FlushPrivateProfile(ini); };
        bool ok = true;
        // More rounds where a round is short: the smaller script under Wine
        // takes seconds, the larger one most of a minute.
        const int rounds = !withPrescribed ? 15
                                           : (s.sections > 5000 ? (kRounds > 5 ? 5 : kRounds)
                                                                : (kRounds < 5 ? 5 : kRounds));
        std::vector<Contender> contenders = {
            {"engine", cold, [&] { ok = CountAndLoad(ini) && ok; }},
            {"prescribed", cold, [&] { PrescribedReads(ini, s.prescribed); }},
            {"limit", nullptr, [&] { m.PlainRead(s.path); }}};
        if (!withPrescribed) {
            contenders.erase(contenders.begin() + 1);
        }
        std::vector<double> t = MeasureSideBySide(contenders, rounds);
        if (!withPrescribed) {
            t.insert(t.begin() + 1, 0.0);
        }
        if (!ok) {
            PrintNote("script reading failed on " + s.path);
        }
        engine.push_back(t[0]);
        prescribed.push_back(t[1]);
        const std::string name = "script reading, " + std::to_string(s.sections) + " sections";
        char perRead[64];
        std::snprintf(perRead, sizeof perRead, "%.1f us a read",
                      t[1] * 1000.0 / static_cast<double>(s.prescribed.size()));
        if (withPrescribed) {
            PrintRow(backend, name,
                     "prescribed profile reads (" + std::to_string(s.prescribed.size()) +
                         " sections, " + Ms(t[1]) + ", " + perRead + ")",
                     Ms(t[0]), t[0] / t[1], 1.10);
        }
        // Under Wine, where each section read is a system call, the engine
        // is held to twenty plain reads of the file.
        PrintRow(backend, name, "limit: one plain read of the script (" + Ms(t[2]) + ")", Ms(t[0]),
                 t[0] / t[2], backend == "sim" ? 0 : 20.0);
    }
    PrintRow(backend, "script reading, growth 1,000 to 10,000 sections",
             "1,000 sections (" + Ms(engine[0]) + ") x 10", Ms(engine[1]), engine[1] / engine[0],
             11.0);
    if (!withPrescribed) {
        return;
    }
    // What the platform's own reader does with ten times the sections: the
    // prescribed reads alone, measured in the same rounds.
    PrintRow(backend,
             "script reading, growth 1,000 to 10,000 sections (prescribed reads themselves)",
             "1,000 sections (" + Ms(prescribed[0]) + ") x 10", Ms(prescribed[1]),
             prescribed[1] / prescribed[0], 0);

    // One read of a section of a file the reader keeps (the larger script).
    const char* ini = scripts[1].path.c_str();
    std::vector<char> buffer(4096);
    // count reads of one section from the kept file.
    auto readsOf = [&buffer, ini](const char* section, int count) {
        return [&buffer, ini, section, count] {
            for (int i = 0; i < count; ++i) {
                os::Profile().GetPrivateProfileSectionA(
                    section, buffer.data(), static_cast<os::DWORD>(buffer.size()), ini, nullptr);
            }
        };
    };
    const int reads = 20000;
    const auto cached = readsOf("PLUGIN_M450P2_COMMON", reads);
    cached();  // the file is parsed and kept
    const std::vector<double> t = MeasureSideBySide({{"cached", nullptr, cached}}, kRounds);
    std::printf("CACHED|%s|%.3f\n", backend.c_str(), t[0] * 1000.0 / reads);

    // Where a read's time goes as the file grows: the first and the last
    // section of the larger script, alike in size.
    const std::vector<double> place =
        MeasureSideBySide({{"first", nullptr, readsOf("MANAGER_M0_COMMON", 2000)},
                           {"last", nullptr, readsOf("PLUGIN_M908P3_COMMON", 2000)}},
                          kRounds);
    char first[64];
    char last[64];
    std::snprintf(first, sizeof first, "%.1f us", place[0] * 1000.0 / 2000);
    std::snprintf(last, sizeof last, "%.1f us", place[1] * 1000.0 / 2000);
    PrintRow(backend, "one profile read of the last of 10001 sections (the platform's reader)",
             std::string("the same read of the first section (") + first + ")", last,
             place[1] / place[0], 0);
}

// ---- The operations ---------------------------------------------------------

struct Product {
    int files;
    size_t size;
    int dirs;
    std::string name;
};

// The file line of file i: "dNN\fNNNNN.dll=dNN\fNNNNN.dll".
std::string RelativeName(const Product& p, int i) {
    return "d" + Num(i % p.dirs, 2) + "\\f" + Num(i, 5) + ".dll";
}

std::string ProductScript(const Product& p) {
    std::string s = "[MANAGERS]\r\nBench=1\r\n[MANAGER_Bench_COMMON]\r\n";
    for (int i = 0; i < p.files; ++i) {
        s += RelativeName(p, i) + "=" + RelativeName(p, i) + "\r\n";
    }
    return s;
}

// A file of the product: a version resource, padded to the size.
std::string ProductFile(const Product& p, int major) {
    std::string bytes = test::MakeVersionedPe(static_cast<uint16_t>(major), 0, 0, 0);
    if (bytes.size() < p.size) {
        bytes.resize(p.size, '\x5A');
    }
    return bytes;
}

// The log as the steps write it: a timestamped line takes the local time.
class PrescribedLog {
  public:
    explicit PrescribedLog(const std::string& dest) {
        os::DWORD error = 0;
        file_ = os::Files().OpenTextForAppend((dest + "ZORSetup.log").c_str(), &error);
    }
    void Line(const char* format, const char* a = "", const char* b = "") {
        char text[1024];
        std::snprintf(text, sizeof text, format, a, b);
        os::SystemTime t{};
        os::Clock().GetLocalTime(&t);
        char line[1100];
        std::snprintf(line, sizeof line, "\n[%02d:%02d:%02d:%03d] \t\t\t\t\xB7%s", t.wHour,
                      t.wMinute, t.wSecond, t.wMilliseconds, text);
        if (file_) {
            file_->Write(line, std::strlen(line));
        }
    }
    void Append(const char* text) {
        if (file_) {
            file_->Write(text, std::strlen(text));
        }
    }
    // The header and closing lines of a run: about forty.
    void Frame() {
        for (int i = 0; i < 40; ++i) {
            Line("%s%s", "Setup header or closing line of the run, ", "calling parameters");
        }
    }

  private:
    std::unique_ptr<os::ITextFile> file_;
};

bool Exists(const std::string& path) {
    os::DWORD a = 0;
    return os::Files().GetFileAttributesA(path.c_str(), &a) == os::kErrorSuccess;
}

// Every missing directory of a path, made one level at a time.
void MakeDirectoryWalk(const std::string& dir) {
    for (size_t p = dir.find('\\'); p != std::string::npos; p = dir.find('\\', p + 1)) {
        const std::string prefix = dir.substr(0, p + 1);
        if (!Exists(prefix)) {
            os::Files().CreateDirectoryA(prefix.c_str());
        }
    }
}

void ReadVersion(const std::string& path) {
    os::DWORD error = 0;
    const os::DWORD size = os::Versions().GetFileVersionInfoSizeA(path.c_str(), &error);
    if (size == 0) {
        return;
    }
    std::vector<unsigned char> block(size);
    if (os::Versions().GetFileVersionInfoA(path.c_str(), size, block.data()) == 0) {
        os::VsFixedFileInfo info{};
        os::Versions().QueryFixedFileInfo(block.data(), &info);
    }
}

void ReadTime(const std::string& path) {
    os::FileAttributeData data{};
    if (os::Files().GetFileAttributesExA(path.c_str(), &data) == os::kErrorSuccess) {
        os::FileTime local{};
        os::SystemTime fields{};
        os::Clock().FileTimeToLocalFileTime(data.ftLastWriteTime, &local);
        os::Clock().FileTimeToSystemTime(local, &fields);
    }
}

// The driver's part of a run: its checks, the destination, the log.
void PrescribedDriver(const std::string& source, const std::string& dest, const std::string& ini,
                      PrescribedLog** log, std::unique_ptr<PrescribedLog>* holder) {
    Exists(source);
    Exists(ini);
    MakeDirectoryWalk(dest);
    *holder = std::make_unique<PrescribedLog>(dest);
    *log = holder->get();
    (*log)->Frame();
}

Layout ProductLayout() {
    Layout l;
    l.managers = {"Bench"};
    l.plugins = {{}};
    l.services = false;
    l.registry = false;
    return l;
}

// Install, version checking on, nothing installed yet: per record the
// source and directory checks, the version policy (source version read,
// destination missing), the time policy (destination missing), the copy,
// and the dozen log lines these steps write.
void PrescribedInstall(const Product& p, const std::string& source, const std::string& dest,
                       const std::string& ini) {
    PrescribedLog* log = nullptr;
    std::unique_ptr<PrescribedLog> holder;
    PrescribedDriver(source, dest, ini, &log, &holder);
    PrescribedReads(ini.c_str(), PrescribedSections(ProductLayout()));
    for (int i = 0; i < p.files; ++i) {
        const std::string src = source + RelativeName(p, i);
        const std::string dst = dest + RelativeName(p, i);
        const std::string dir = dst.substr(0, dst.rfind('\\') + 1);
        log->Line("Checking for install file: Source=\"%s\" Dest=\"%s\"", src.c_str(), dst.c_str());
        Exists(src);
        if (!Exists(dir)) {
            MakeDirectoryWalk(dir);
        }
        log->Line("%s", "Comparing files version.");
        Exists(src);
        ReadVersion(src);
        log->Line("[%s File version:%s]", src.c_str(), "1.0.0.0");
        Exists(dst);
        log->Line("[File doesn\xB4t exist: %s]", dst.c_str());
        log->Line("%s",
                  "One of the files doesn\xB4t exist, can\xB4t be find or doesn\xB4t have "
                  "version information. ");
        log->Line("%s", "The file will be replaced. ZORSETUP_REPLACE_IF_CANTGETFILEVERSION=TRUE.");
        log->Line("%s", "Comparing files last write time.");
        Exists(src);
        Exists(dst);
        log->Line("[File doesn\xB4t exist: %s]", dst.c_str());
        log->Line("%s",
                  "One of the files doesn\xB4t exist or can\xB4t be find. Couldn\xB4t get "
                  "time. ");
        log->Line("%s", "The file will be replaced. ZORSETUP_REPLACE_IF_CANTGETFILETIME=TRUE.");
        log->Line("Checking for install file finished: InstallFile=\"%s\"", "TRUE");
    }
    for (int i = 0; i < p.files; ++i) {
        const std::string src = source + RelativeName(p, i);
        const std::string dst = dest + RelativeName(p, i);
        log->Line("<CopyOrReplaceFile> Src:\"%s\" Dest:\"%s\"", src.c_str(), dst.c_str());
        os::Files().CopyFileA(src.c_str(), dst.c_str(), false);
        log->Append("[OK]");
    }
}

// Upgrade, version checking on, every file installed at 1.0, half the
// sources at 2.0: per record the checks, both versions read; for the newer
// half the time policy (both times read) and the copy.
void PrescribedUpgrade(const Product& p, const std::string& source, const std::string& dest,
                       const std::string& ini) {
    PrescribedLog* log = nullptr;
    std::unique_ptr<PrescribedLog> holder;
    PrescribedDriver(source, dest, ini, &log, &holder);
    PrescribedReads(ini.c_str(), PrescribedSections(ProductLayout()));
    // The alternate pass: the upgrade's removal sections, all missing.
    std::vector<std::string> alternate;
    for (int pass = 0; pass < 2; ++pass) {
        for (const char* prefix : {"UPGRADE_DELETE_FILES_"}) {
            for (const std::string& s : SectionSuffixes()) {
                alternate.push_back(prefix + s);
            }
        }
    }
    PrescribedReads(ini.c_str(), alternate);
    for (int i = 0; i < p.files; ++i) {
        const std::string src = source + RelativeName(p, i);
        const std::string dst = dest + RelativeName(p, i);
        const std::string dir = dst.substr(0, dst.rfind('\\') + 1);
        const bool newer = i % 2 == 0;
        log->Line("Checking for install file: Source=\"%s\" Dest=\"%s\"", src.c_str(), dst.c_str());
        Exists(src);
        Exists(dir);
        log->Line("%s", "Comparing files version.");
        Exists(src);
        ReadVersion(src);
        log->Line("[%s File version:%s]", src.c_str(), newer ? "2.0.0.0" : "1.0.0.0");
        Exists(dst);
        ReadVersion(dst);
        log->Line("[%s File version:%s]", dst.c_str(), "1.0.0.0");
        if (newer) {
            log->Line("%s", "Src file\xB4s version is newer than dest file\xB4s version.");
            log->Line("%s", "Comparing files last write time.");
            Exists(src);
            Exists(dst);
            ReadTime(src);
            log->Line("[File1 LastWriteTime=%s%s]", "04/01/2026-15:10:00:000");
            ReadTime(dst);
            log->Line("[File2 LastWriteTime=%s%s]", "04/01/2026-15:10:00:000");
            log->Line("%s", "Dest file\xB4s time is equal than Source file\xB4s time. ");
            log->Line("%s", "The file will be replaced. ZORSETUP_REPLACE_IF_SAMETIME=TRUE.");
        } else {
            log->Line("%s", "Dest file\xB4s version is equal than Source file\xB4s version. ");
            log->Line("%s",
                      "The file will be ignored. ZORSETUP_REPLACE_IF_SAMEVERSION=FALSE, "
                      "ZORSETUP_IGNORE_IF_SAMEVERSION=TRUE.");
        }
        log->Line("Checking for install file finished: InstallFile=\"%s\"",
                  newer ? "TRUE" : "FALSE");
    }
    for (int i = 0; i < p.files; ++i) {
        const std::string src = source + RelativeName(p, i);
        const std::string dst = dest + RelativeName(p, i);
        if (i % 2 != 0) {
            log->Line("File is not checked to install: Src:\"%s\" Dest:\"%s\"", src.c_str(),
                      dst.c_str());
            continue;
        }
        log->Line("Trying to Upgrade. Src:\"%s\" Dest:\"%s\"", src.c_str(), dst.c_str());
        log->Append("The file not depends of a service or installation needs to reboot.");
        log->Line("<CopyOrReplaceFile> Src:\"%s\" Dest:\"%s\"", src.c_str(), dst.c_str());
        os::Files().CopyFileA(src.c_str(), dst.c_str(), false);
        log->Append("[OK]");
    }
}

// Uninstall: per record the existence check, the deletion, the attempt to
// remove the directory, and the record's log line.
void PrescribedUninstall(const Product& p, const std::string& dest, const std::string& ini) {
    PrescribedLog* log = nullptr;
    std::unique_ptr<PrescribedLog> holder;
    PrescribedDriver(dest, dest, ini, &log, &holder);
    PrescribedReads(ini.c_str(), PrescribedSections(ProductLayout()));
    for (int i = 0; i < p.files; ++i) {
        const std::string dst = dest + RelativeName(p, i);
        const std::string dir = dst.substr(0, dst.rfind('\\') + 1);
        log->Line("[Deleting file: %s%s]", dst.c_str());
        Exists(dst);
        os::Files().DeleteFileA(dst.c_str());
        log->Append("[OK]");
        os::Files().RemoveDirectoryA(dir.c_str());
    }
}

// The installed state an upgrade or an uninstall starts from: every file
// at version 1.0 in place (plain copies), nothing else.
void PlaceInstalled(BenchMachine& m, const Product& p, const std::string& v1,
                    const std::string& dest) {
    m.RemoveTree(dest);
    for (int d = 0; d < p.dirs; ++d) {
        m.MakeDirs(dest + "d" + Num(d, 2) + "\\");
    }
    for (int i = 0; i < p.files; ++i) {
        os::Files().CopyFileA((v1 + RelativeName(p, i)).c_str(),
                              (dest + RelativeName(p, i)).c_str(), false);
    }
}

// ---- Peak memory -------------------------------------------------------------

std::string Kib(size_t bytes) {
    return std::to_string(bytes / 1024) + " KiB";
}

// Debug output marked as a call to the backend, as the decorators mark
// every other service.
class MarkedDebug : public os::IDebug {
  public:
    explicit MarkedDebug(os::IDebug& inner) : inner_(inner) {}
    void OutputDebugStringA(const char* text) override {
        const os::BackendScope scope;
        inner_.OutputDebugStringA(text);
    }
    void OutputDebugStringW(const char16_t* text) override {
        const os::BackendScope scope;
        inner_.OutputDebugStringW(text);
    }

  private:
    os::IDebug& inner_;
};

// Peaks of heap use above the bytes in use before a run: the process's,
// the engine's own (allocations outside the backend) and the machine's
// (allocations made inside a call to it). The three need not fall at the
// same moment.
struct Peaks {
    size_t process = 0;
    size_t engine = 0;
    size_t machine = 0;
    // The two shares at the moment of the process's peak.
    size_t engineAtPeak = 0;
    size_t machineAtPeak = 0;
};

// Runs work with every call into the backend marked: the fault decorators,
// told no fault, open a BackendScope around each call.
Peaks MeasurePeaks(const std::function<void()>& work) {
    os::FaultInjector none;
    const os::FaultPlatform marked(os::Current(), none);
    MarkedDebug debug(*os::Current().debug);
    os::Platform platform = marked.platform();
    platform.debug = &debug;
    const os::ScopedPlatform scope(platform);
    const size_t process = HeapInUse();
    const size_t engine = HeapInUse(HeapOwner::kEngine);
    const size_t machine = HeapInUse(HeapOwner::kMachine);
    ResetHeapPeak();
    work();
    Peaks peaks;
    peaks.process = HeapPeak() - process;
    peaks.engine = HeapPeak(HeapOwner::kEngine) - engine;
    peaks.machine = HeapPeak(HeapOwner::kMachine) - machine;
    // A share can be below its start there (the machine drops what it kept).
    const auto above = [](size_t now, size_t start) { return now > start ? now - start : 0; };
    peaks.engineAtPeak = above(HeapAtProcessPeak(HeapOwner::kEngine), engine);
    peaks.machineAtPeak = above(HeapAtProcessPeak(HeapOwner::kMachine), machine);
    return peaks;
}

void Operations(BenchMachine& m, bool memoryOnly) {
    const std::string backend = m.Backend();
    uint8_t key[16];
    std::memcpy(key, LibraryAccessKey, sizeof key);
    // The product in one folder shows what a folder of many names costs
    // each lookup of a missing name (under Wine a walk of the folder).
    const std::vector<Product> products = {
        {2000, 64 * 1024, 20, "2,000 files of 64 KiB"},
        {2000, 64 * 1024, 1, "2,000 files of 64 KiB in one folder"},
        {50, 8 * 1024 * 1024, 5, "50 files of 8 MiB"}};
    const uint32_t installFlags =
        ZORSETUP_EXECUTE_COPYFILES_OPERATIONS | ZORSETUP_CHECK_FILES_VERSION_AND_TIME |
        ZORSETUP_REPLACE_IF_CANTGETFILEVERSION | ZORSETUP_REPLACE_IF_CANTGETFILETIME;
    const uint32_t upgradeFlags = ZORSETUP_EXECUTE_COPYFILES_OPERATIONS |
                                  ZORSETUP_CHECK_FILES_VERSION_AND_TIME |
                                  ZORSETUP_IGNORE_IF_SAMEVERSION | ZORSETUP_REPLACE_IF_SAMETIME |
                                  ZORSETUP_REPLACE_IF_DESTFILETIMENEWER;
    const uint32_t uninstallFlags = ZORSETUP_EXECUTE_COPYFILES_OPERATIONS;
    if (!memoryOnly) {
        char note[400];
        std::snprintf(note, sizeof note,
                      "install flags %#x (copy files, check version and time, replace if the "
                      "version or the time cannot be got); upgrade flags %#x (copy files, check "
                      "version and time, ignore the same version, replace on the same or a newer "
                      "time); uninstall flags %#x (copy files)",
                      installFlags, upgradeFlags, uninstallFlags);
        PrintNote(note);
    }
    for (const Product& p : products) {
        const bool profileLarge = g_only.find("-large") != std::string::npos;
        if ((memoryOnly || g_only == "small" ||
             (g_only.rfind("profile", 0) == 0 && !profileLarge)) &&
            p.files != 2000) {
            continue;
        }
        if (profileLarge && p.files == 2000) {
            continue;
        }
        if (g_only == "large" && p.files == 2000) {
            continue;
        }
        const bool flat = p.dirs == 1;
        if (flat && (memoryOnly || g_only.rfind("profile", 0) == 0)) {
            continue;
        }
        const std::string base =
            m.Root() + (p.files == 2000 ? (flat ? "flat\\" : "small\\") : "large\\");
        const std::string v1 = base + "v1\\";
        const std::string v2 = base + "v2\\";
        const std::string dest = base + "dest\\";
        const std::string ini = base + "product.ini";
        const std::string script = ProductScript(p);
        m.MakeDirs(base);
        m.WriteFile(ini, script);
        const std::string one = ProductFile(p, 1);
        const std::string two = ProductFile(p, 2);
        for (int d = 0; d < p.dirs; ++d) {
            m.MakeDirs(v1 + "d" + Num(d, 2) + "\\");
            m.MakeDirs(v2 + "d" + Num(d, 2) + "\\");
        }
        for (int i = 0; i < p.files; ++i) {
            m.WriteFile(v1 + RelativeName(p, i), one);
            m.WriteFile(v2 + RelativeName(p, i), i % 2 == 0 ? two : one);
        }
        auto fresh = [&] {
            m.RemoveTree(dest);
            os::Profile().FlushPrivateProfile(ini.c_str());
        };
        auto installed = [&] {
            PlaceInstalled(m, p, v1, dest);
            os::Profile().FlushPrivateProfile(ini.c_str());
        };
        int32_t result = 0;
        bool ok = true;
        auto install = [&] {
            ok = ZOR_Install(v1.c_str(), dest.c_str(), ini.c_str(), installFlags, &result, key) &&
                 ok;
        };

        if (memoryOnly) {
            // Each run into a destination the machine has never seen, so
            // that both make the machine's records of new files.
            os::Profile().FlushPrivateProfile(ini.c_str());
            const Peaks engine = MeasurePeaks([&] {
                ok = ZOR_Install(v1.c_str(), (base + "mem-engine\\").c_str(), ini.c_str(),
                                 installFlags, &result, key) != 0;
            });
            // The same machine changes made by the prescribed work: what the
            // simulated machine itself keeps for 2,000 new files and the
            // parsed script (on Windows the system's, outside the process).
            os::Profile().FlushPrivateProfile(ini.c_str());
            const Peaks prescribed =
                MeasurePeaks([&] { PrescribedInstall(p, v1, base + "mem-prescribed\\", ini); });
            if (!ok) {
                PrintNote("ZOR_Install failed, result " + std::to_string(result));
            }
            const size_t records = static_cast<size_t>(p.files) * sizeof(FileData);
            const size_t budget = records + script.size();
            const std::string baseline =
                "records (" + Kib(records) + ") and script (" + Kib(script.size()) + ")";
            PrintRow(backend, "peak memory, ZOR_Install of " + p.name, baseline,
                     Kib(engine.process), static_cast<double>(engine.process) / budget, 1.10);
            PrintRow(backend,
                     "peak memory, ZOR_Install of " + p.name +
                         ", the engine's own (allocations outside the simulated machine; the "
                         "machine's own peak " +
                         Kib(engine.machine) + ")",
                     baseline, Kib(engine.engine), static_cast<double>(engine.engine) / budget,
                     1.10);
            PrintNote("peak memory of ZOR_Install of " + p.name + ": the process " +
                      Kib(engine.process) + ", the engine's own " + Kib(engine.engine) +
                      ", the simulated machine's " + Kib(engine.machine) +
                      " (at the process's peak: the engine " + Kib(engine.engineAtPeak) +
                      ", the machine " + Kib(engine.machineAtPeak) +
                      "); of the prescribed work: the process " + Kib(prescribed.process) +
                      ", the loop's own " + Kib(prescribed.engine) + ", the machine's " +
                      Kib(prescribed.machine));
            continue;
        }

        if (g_only.rfind("profile", 0) == 0) {
            // The engine's install, or its prescribed work, alone for a profiler.
            for (int i = 0; i < 5; ++i) {
                fresh();
                if (g_only == "profile") {
                    install();
                } else if (g_only.rfind("profile-upgrade", 0) == 0) {
                    installed();
                    ZOR_Upgrade(v2.c_str(), dest.c_str(), ini.c_str(), upgradeFlags, &result, key);
                } else {
                    PrescribedInstall(p, v1, dest, ini);
                }
            }
            return;
        }
        auto copyLoop = [&] {
            for (int i = 0; i < p.files; ++i) {
                os::Files().CopyFileA((v1 + RelativeName(p, i)).c_str(),
                                      (dest + RelativeName(p, i)).c_str(), false);
            }
        };
        auto emptyDirs = [&] {
            fresh();
            for (int d = 0; d < p.dirs; ++d) {
                m.MakeDirs(dest + "d" + Num(d, 2) + "\\");
            }
        };
        // The least a whole copy costs: each file copied into its folder's
        // copying folder and moved over its destination, as the engine's
        // copying loop does.
        auto wholeDirs = [&] {
            emptyDirs();
            for (int d = 0; d < p.dirs; ++d) {
                m.MakeDirs(dest + "d" + Num(d, 2) + "\\~zset.tmp\\");
            }
        };
        auto wholeLoop = [&] {
            for (int i = 0; i < p.files; ++i) {
                const std::string relative = RelativeName(p, i);
                const size_t cut = relative.find('\\') + 1;
                const std::string copying =
                    dest + relative.substr(0, cut) + "~zset.tmp\\" + relative.substr(cut);
                os::Files().CopyFileA((v1 + relative).c_str(), copying.c_str(), false);
                os::Files().MoveFileExA(copying.c_str(), (dest + relative).c_str(),
                                        os::kMoveFileReplaceExisting);
            }
        };
        const int rounds = kRounds > 5 ? 7 : 3;
        std::vector<double> t;
        if (flat) {
            t = MeasureSideBySide({{"engine", fresh, install},
                                   {"limit", emptyDirs, copyLoop},
                                   {"whole", wholeDirs, wholeLoop}},
                                  rounds);
            PrintRow(backend, "ZOR_Install, " + p.name, "limit: CopyFileA loop (" + Ms(t[1]) + ")",
                     Ms(t[0]), t[0] / t[1], 0);
            PrintRow(backend, "ZOR_Install, " + p.name + " (the whole copies themselves)",
                     "limit: CopyFileA loop (" + Ms(t[1]) + ")", Ms(t[2]), t[2] / t[1], 0);
            m.RemoveTree(base);
            continue;
        }
        t = MeasureSideBySide({{"engine", fresh, install},
                               {"prescribed", fresh, [&] { PrescribedInstall(p, v1, dest, ini); }},
                               {"limit", emptyDirs, copyLoop},
                               {"whole", wholeDirs, wholeLoop}},
                              rounds);
        if (!ok) {
            PrintNote("ZOR_Install failed, result " + std::to_string(result));
        }
        const std::string name = "ZOR_Install, " + p.name;
        PrintRow(backend, name, "prescribed work (" + Ms(t[1]) + ")", Ms(t[0]), t[0] / t[1], 1.10);
        PrintRow(
            backend, name, "limit: CopyFileA loop (" + Ms(t[2]) + ")", Ms(t[0]), t[0] / t[2],
            backend == "sim" ? (p.files == 2000 ? 1.5 : 1.10) : (p.files == 2000 ? 1.3 : 1.10));
        PrintRow(backend, name + " (prescribed work itself)",
                 "limit: CopyFileA loop (" + Ms(t[2]) + ")", Ms(t[1]), t[1] / t[2], 0);
        PrintRow(backend, name + " (the whole copies themselves: CopyFileA and MoveFileExA)",
                 "limit: CopyFileA loop (" + Ms(t[2]) + ")", Ms(t[3]), t[3] / t[2], 0);

        if (backend != "sim") {
            continue;  // under Wine: install and script reading
        }
        t = MeasureSideBySide(
            {{"engine", installed,
              [&] {
                  ok = ZOR_Upgrade(v2.c_str(), dest.c_str(), ini.c_str(), upgradeFlags, &result,
                                   key) &&
                       ok;
              }},
             {"prescribed", installed, [&] { PrescribedUpgrade(p, v2, dest, ini); }}},
            rounds);
        if (!ok) {
            PrintNote("ZOR_Upgrade failed, result " + std::to_string(result));
        }
        PrintRow(backend, "ZOR_Upgrade, " + p.name + ", half newer",
                 "prescribed work (" + Ms(t[1]) + ")", Ms(t[0]), t[0] / t[1], 1.10);

        t = MeasureSideBySide(
            {{"engine", installed,
              [&] {
                  ok = ZOR_Uninstall(ini.c_str(), dest.c_str(), uninstallFlags, &result, key) && ok;
              }},
             {"prescribed", installed, [&] { PrescribedUninstall(p, dest, ini); }},
             {"limit", installed,
              [&] {
                  for (int i = 0; i < p.files; ++i) {
                      os::Files().DeleteFileA((dest + RelativeName(p, i)).c_str());
                  }
              }}},
            rounds);
        if (!ok) {
            PrintNote("ZOR_Uninstall failed, result " + std::to_string(result));
        }
        PrintRow(backend, "ZOR_Uninstall, " + p.name, "prescribed work (" + Ms(t[1]) + ")",
                 Ms(t[0]), t[0] / t[1], 1.10);
        PrintRow(backend, "ZOR_Uninstall, " + p.name, "limit: DeleteFileA loop (" + Ms(t[2]) + ")",
                 Ms(t[0]), t[0] / t[2], 0);
        m.RemoveTree(base);
    }
}

}  // namespace
}  // namespace zor::bench

#ifndef _WIN32
namespace zor::bench {
namespace {

// The cost of a registry change against the size of the machine: 600
// values, each written by its own call that commits it to the machine's
// database, into a machine of 100,000 values and into an empty one.
void RegistryGrowth() {
    namespace fs = std::filesystem;
    struct Machine {
        fs::path host;
        std::unique_ptr<sim::SimMachine> machine;
        std::unique_ptr<sim::SimBackend> backend;
        ~Machine() {
            backend.reset();
            machine.reset();
            std::error_code ec;
            fs::remove_all(host, ec);
        }
    };
    const auto make = [](int values) {
        auto m = std::make_unique<Machine>();
        std::string tmpl = (fs::temp_directory_path() / "zorbench-registry-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) {
            std::abort();
        }
        m->host = tmpl;
        m->machine = std::make_unique<sim::SimMachine>(m->host);
        {
            // Filled through the registry as it is, written in one go.
            sim::SimRegistry filler(*m->machine);
            for (int k = 0; k < values / 100; ++k) {
                os::HKEY key = nullptr;
                const std::string name = "SOFTWARE\\Filler\\Key" + Num(k, 5);
                if (filler.RegCreateKeyExA(os::kHkeyLocalMachine, name.c_str(), os::kKeyAllAccess,
                                           &key, nullptr) != 0) {
                    std::abort();
                }
                for (int v = 0; v < 100; ++v) {
                    const std::string value = "value " + Num(v, 3) + " of " + name;
                    if (filler.RegSetValueExA(key, ("V" + Num(v, 3)).c_str(), 1,
                                              reinterpret_cast<const os::BYTE*>(value.c_str()),
                                              static_cast<os::DWORD>(value.size() + 1)) != 0) {
                        std::abort();
                    }
                }
                filler.RegCloseKey(key);
            }
        }
        if (!m->machine->SaveState()) {
            std::abort();
        }
        m->backend = std::make_unique<sim::SimBackend>(*m->machine);
        return m;
    };
    std::unique_ptr<Machine> empty = make(0);
    std::unique_ptr<Machine> large = make(100000);
    const auto contender = [](const char* name, Machine& m) {
        auto key = std::make_shared<os::HKEY>(nullptr);
        sim::SimRegistry& reg = m.backend->registry();
        return Contender{
            name,
            [&reg, key] {
                reg.RegDeleteKeyA(os::kHkeyLocalMachine, "SOFTWARE\\Bench");
                if (reg.RegCreateKeyExA(os::kHkeyLocalMachine, "SOFTWARE\\Bench", os::kKeyAllAccess,
                                        key.get(), nullptr) != 0) {
                    std::abort();
                }
            },
            [&reg, key] {
                for (int i = 0; i < 600; ++i) {
                    const std::string v = "C:\\Program Files\\Zorvik\\" + Num(i, 4);
                    if (reg.RegSetValueExA(*key, ("Value" + Num(i, 4)).c_str(), 1,
                                           reinterpret_cast<const os::BYTE*>(v.c_str()),
                                           static_cast<os::DWORD>(v.size() + 1)) != 0) {
                        std::abort();
                    }
                }
                reg.RegCloseKey(*key);
            }};
    };
    const std::vector<double> t =
        MeasureSideBySide({contender("empty", *empty), contender("large", *large)}, kRounds);
    PrintRow("sim", "600 registry values written, each committed, into 100,000 values",
             "the same into an empty machine (" + Ms(t[0]) + ")", Ms(t[1]), t[1] / t[0], 1.5);
}

}  // namespace
}  // namespace zor::bench
#endif

int main(int argc, char** argv) {
    using namespace zor::bench;
    const std::string only = argc > 1 ? argv[1] : "";
    std::unique_ptr<BenchMachine> m = MakeBenchMachine();
    if (only.empty() || only == "script") {
        ScriptReading(*m, true);
    }
    if (only == "script-engine") {
        ScriptReading(*m, false);
    }
    if (only.empty() || only == "ops") {
        Operations(*m, false);
    }
    if (only == "small" || only == "large" || only.rfind("profile", 0) == 0) {
        g_only = only;
        Operations(*m, false);
    }
    if (only == "memory") {
        Operations(*m, true);
    }
#ifndef _WIN32
    if (only.empty() || only == "registry") {
        RegistryGrowth();
    }
#endif
    return 0;
}
