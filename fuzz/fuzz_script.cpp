// A whole script held by the simulated machine, counted and loaded as a run
// does: the loader stores exactly what was counted or fails, and every text
// field stays terminated.
#include <string>

#include "base/osdetect.h"
#include "fuzz_support.h"
#include "script/counting.h"
#include "script/loading.h"
#include "services/custom_installer_paths.h"
#include "zorset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zor;
    if (size < 2) {
        return 0;
    }
    fuzz::PrepareRun();
    CustomInstallerPaths().clear();
    RunState& run = zor::Run();
    // First byte: the system (kinds 2 to 12) and whether the machine reads
    // as the 9x family; second byte: the gates, the uninstall and the pass.
    run.OsKind = 2 + data[0] % 11;
    fuzz::Machine::Get().sim().os.platformId =
        Is9xFamily(run.OsKind) ? os::kVerPlatformWin32Windows : os::kVerPlatformWin32Nt;
    run.SetupFlags =
        (data[1] & 7u) | ((data[1] & 8u) ? ZORSETUP_DELETE_TEMP_FILESANDREGENTRIES : 0);
    const int32_t uninstall = (data[1] >> 4) & 1;
    const int32_t pass = (data[1] >> 5) & 1 ? kAlternatePass : kMainPass;
    const std::string path = "C:\\setup.ini";
    fuzz::Machine::Get().sim().WriteFile(
        path, std::string(reinterpret_cast<const char*>(data) + 2, size - 2));

    if (pass == kMainPass) {
        const int32_t names = CountSectionEntries(path.c_str(), "MANAGERS", "");
        run.ManagerNames.assign(names > 0 ? names : 0, "MANAGER");
    }
    int32_t files = 0, keys = 0, services = 0;
    if (!GetNumFileKeySrvStoredInIni(path.c_str(), uninstall, &files, &keys, &services, pass)) {
        return 0;
    }
    ZOR_FUZZ_CHECK(files >= 0 && keys >= 0 && services >= 0);
    if (files > 100000 || keys > 20000 || services > 100000) {
        return 0;  // a script the runner would not allocate in a fuzz run
    }
    ZOR_FUZZ_CHECK(!Is9xFamily(run.OsKind) || services == 0);
    RecordSet set;
    set.files.assign(files);
    set.keys.assign(keys);
    set.services.assign(services);
    const int32_t loaded = GetIniFileData(path.c_str(), &set, uninstall, pass);
    ZOR_FUZZ_CHECK(set.fileCount >= 0 && set.fileCount <= files);
    ZOR_FUZZ_CHECK(set.keyCount >= 0 && set.keyCount <= keys);
    ZOR_FUZZ_CHECK(set.serviceCount >= 0 && set.serviceCount <= services);
    if (loaded) {
        ZOR_FUZZ_CHECK(set.fileCount == files && set.keyCount == keys &&
                       set.serviceCount == services);
    }
    for (const FileData& r : set.files) {
        ZOR_FUZZ_CHECK(fuzz::Terminated(r.SourceDir) && fuzz::Terminated(r.SourceName) &&
                       fuzz::Terminated(r.DestDir) && fuzz::Terminated(r.DestName) &&
                       fuzz::Terminated(r.OwnerName) && fuzz::Terminated(r.CustomServiceName) &&
                       fuzz::Terminated(r.ProtocolInf) && fuzz::Terminated(r.MiniportInf));
    }
    for (const KeyData& k : set.keys) {
        ZOR_FUZZ_CHECK(fuzz::Terminated(k.keyPath) && k.fieldCount >= 0 &&
                       k.fieldCount <= kMaxKeyFields);
        for (int32_t i = 0; i < k.fieldCount; ++i) {
            ZOR_FUZZ_CHECK(fuzz::Terminated(k.fields[i].name) &&
                           k.fields[i].valueLength <= kKeyValueSize);
        }
    }
    for (const ServiceData& r : set.services) {
        ZOR_FUZZ_CHECK(fuzz::Terminated(r.SrvName) && fuzz::Terminated(r.ImagePath) &&
                       fuzz::Terminated(r.DisplayName) && fuzz::Terminated(r.CustomInstallerPath));
    }
    for (const std::string& name : run.ManagerNames) {
        ZOR_FUZZ_CHECK(name.size() <= 254);
    }
    return 0;
}
