// Driver packages written for x64 on simulated systems: the true version
// the choice of models section rests on, and the whole installation of
// such a pair.
#include <string>
#include <vector>

#include "base/osdetect.h"
#include "base/runstate.h"
#include "files/install_files.h"
#include "imdriver/im_driver.h"
#include "imdriver/im_netcfg.h"
#include "platform/inf_models.h"
#include "platform/sim/sim_machine.h"
#include "support/driver_infs.h"
#include "support/file_records.h"
#include "support/sim_systems.h"
#include "support/utf16.h"

namespace zor::test {
namespace {

using Texts = std::vector<std::string>;

// Asks the simulated system for its version in different ways. The tests change only the system's
// description and the injected faults; no driver is installed here.
class TrueVersionTest : public TestEnv {};

TEST_F(TrueVersionTest, WindowsTenTellsItsTrueVersionOnlyThroughRtlGetVersion) {
    BecomeWindows10X64(sim()->os);
    // A recognisable value, so that the checks at the end can tell that both version calls pass on
    // the suite mask.
    sim()->os.suiteMask = 0x100;
    os::OsVersionInfoEx reported{};
    // GetVersionExA learns from this size which structure it was given, so it must be set before
    // the call. RtlGetVersion below gets a zeroed structure and the size is checked afterwards.
    reported.dwOSVersionInfoSize = os::kOsVersionInfoExSize;
    ASSERT_TRUE(os::System().GetVersionExA(reported, nullptr));
    // Windows answers 6.2.9200 to programs that do not declare support for later versions,
    // whatever the real version is.
    EXPECT_EQ(reported.dwMajorVersion, 6u);
    EXPECT_EQ(reported.dwMinorVersion, 2u);
    EXPECT_EQ(reported.dwBuildNumber, 9200u);
    os::OsVersionInfoEx truth{};
    ASSERT_TRUE(os::System().RtlGetVersion(truth));
    EXPECT_EQ(truth.dwOSVersionInfoSize, os::kOsVersionInfoExSize);
    EXPECT_EQ(truth.dwMajorVersion, 10u);
    EXPECT_EQ(truth.dwMinorVersion, 0u);
    EXPECT_EQ(truth.dwBuildNumber, 19045u);
    EXPECT_EQ(truth.dwPlatformId, os::kVerPlatformWin32Nt);
    EXPECT_EQ(truth.wProductType, os::kVerNtWorkstation);
    EXPECT_EQ(truth.wSuiteMask, 0x100);
    EXPECT_EQ(reported.wSuiteMask, 0x100);
    // Platform detection keeps to what GetVersionExA says.
    uint32_t major = 0, minor = 0;
    uint8_t is64 = 0;
    // The detected kind therefore rests on 6.2, not on 10.0. Code that needs the real version has
    // to use ReadInfTarget, as the next test does.
    EXPECT_EQ(DetectOsKind(&major, &minor, &is64), kOsNt6x64);
    EXPECT_EQ(major, 6u);
    EXPECT_EQ(minor, 2u);
}

TEST_F(TrueVersionTest, TargetFallsBackToWhatTheSystemCanTell) {
    struct Row {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; the machine and
        // the injector come in as arguments.
        void (*set)(sim::SimMachine&, os::FaultInjector&);
        os::DWORD platform, major, minor, build;
        os::BYTE productType;
        os::WORD architecture;
    };
    // The numbers are platform, major, minor, build, product type and architecture, where 9 is
    // x64. Without a working RtlGetVersion the target falls back to the reported 6.2.9200. With
    // only the basic structure the product type is lost and reads 0. The architecture is found
    // separately: it stays 9 without any version, and turns 0 only when GetNativeSystemInfo is
    // missing.
    const Row rows[] = {
        {"true version", [](sim::SimMachine&, os::FaultInjector&) {}, 2, 10, 0, 19045, 1, 9},
        {"no RtlGetVersion",
         [](sim::SimMachine& m, os::FaultInjector&) { m.os.hasRtlGetVersion = false; }, 2, 6, 2,
         9200, 1, 9},
        {"RtlGetVersion fails",
         [](sim::SimMachine&, os::FaultInjector& f) { f.Fail("RtlGetVersion", 0); }, 2, 6, 2, 9200,
         1, 9},
        {"only the basic structure",
         [](sim::SimMachine& m, os::FaultInjector&) {
             m.os.hasRtlGetVersion = false;
             m.os.extendedVersionInfo = false;
         },
         2, 6, 2, 9200, 0, 9},
        {"no version at all",
         [](sim::SimMachine& m, os::FaultInjector&) {
             m.os.hasRtlGetVersion = false;
             m.os.versionQuery = false;
         },
         0, 0, 0, 0, 0, 9},
        {"no GetNativeSystemInfo",
         [](sim::SimMachine& m, os::FaultInjector&) { m.os.hasNativeSystemInfo = false; }, 2, 10, 0,
         19045, 1, 0},
    };
    for (const Row& r : rows) {
        // The order counts: a fresh system, then Windows 10, then no faults, and only then the
        // row's own change. Otherwise a switch turned off by one row would still be off in the
        // next.
        sim()->os = sim::SimOs{};
        BecomeWindows10X64(sim()->os);
        faults().Clear();
        r.set(*sim(), faults());
        const os::InfTarget t = os::ReadInfTarget(os::System());
        EXPECT_EQ(t.platformId, r.platform) << r.what;
        EXPECT_EQ(t.major, r.major) << r.what;
        EXPECT_EQ(t.minor, r.minor) << r.what;
        EXPECT_EQ(t.build, r.build) << r.what;
        EXPECT_EQ(t.productType, r.productType) << r.what;
        EXPECT_EQ(t.architecture, r.architecture) << r.what;
    }
}

// The x64 driver pair installed whole on simulated systems.
class X64DriverPairTest : public LoggedFilesTest {
  protected:
    void SetUp() override {
        LoggedFilesTest::SetUp();
        ASSERT_TRUE(machine().MakeDirs(P("net")));
        protocol_ = P("net\\zorim.inf");
        miniport_ = P("net\\zorimmp.inf");
        ASSERT_TRUE(machine().WriteFile(protocol_, kX64ProtocolInf));
        ASSERT_TRUE(machine().WriteFile(miniport_, kX64MiniportInf));
    }
    sim::SimNetConfig& net() { return sim()->netConfig; }
    std::string Store(const char* name) { return WindowsDir() + "\\inf\\" + name; }
    std::string protocol_;
    std::string miniport_;
};

TEST_F(X64DriverPairTest, InstallsAndUninstallsOnWindowsTenAndSeven) {
    for (bool ten : {true, false}) {
        // A default SimOs plays Windows 7. Only the system is replaced: the INF store keeps its
        // files, so the second pass runs against copies made by the first.
        sim()->os = sim::SimOs{};
        if (ten) {
            BecomeWindows10X64(sim()->os);
        }
        // The engine appends to this list, so the calls of the first pass would otherwise stand
        // before those of the second.
        net().calls.clear();
        EXPECT_EQ(IM_InstallInf(protocol_.c_str(), miniport_.c_str()), 1) << ten;
        // The streamed front() is evaluated only when the expectation fails, that is when there is
        // a text, so it is not called on an empty list.
        EXPECT_TRUE(debugTextsW().empty()) << Narrow(debugTextsW()).front();
        EXPECT_EQ(net().components.count(u"kel_zorim"), 1u) << ten;
        EXPECT_EQ(net().calls, (Texts{"AcquireWriteLock IMInstaller", "Initialize",
                                      "QueryNetCfgClass INetCfgClassSetup", "Install kel_zorim",
                                      "Apply", "Apply", "Uninitialize", "ReleaseWriteLock"}))
            << ten;
        // Both INFs are in the store, once each, whatever the run.
        EXPECT_EQ(sim()->ReadFile(Store("oem0.inf")), std::optional<std::string>(kX64ProtocolInf));
        EXPECT_EQ(sim()->ReadFile(Store("oem1.inf")), std::optional<std::string>(kX64MiniportInf));
        // A third file would mean that the second pass stored an INF again instead of finding it
        // by its content.
        EXPECT_FALSE(machine().Exists(Store("oem2.inf")));
        // Declared inside the loop so that each pass starts with the mixed-case id; the
        // uninstallation may rewrite the buffer in lower case.
        char id[] = "KEL_ZorIm";
        EXPECT_EQ(IM_Uninstall(id), 1) << ten;
        EXPECT_TRUE(net().components.empty()) << ten;
        EXPECT_EQ(net().liveObjects, 0);
        EXPECT_EQ(net().comInitialized, 0);
    }
}

TEST_F(X64DriverPairTest, FileStepInstallsThePairOnWindowsTen) {
    BecomeWindows10X64(sim()->os);
    uint32_t major = 0, minor = 0;
    uint8_t is64 = 0;
    // The file steps read the system kind from the run state, so it is filled from the detection
    // itself. On Windows 10 that gives kOsNt6x64, the kind the step has to work with.
    zor::Run().OsKind = DetectOsKind(&major, &minor, &is64);
    zor::Run().Is64BitWindows = is64;
    ASSERT_EQ(zor::Run().OsKind, kOsNt6x64);
    const std::string dest = P("dest\\");
    ASSERT_TRUE(machine().MakeDirs(dest));
    Put(zor::Run().DestPath, sizeof zor::Run().DestPath, dest);
    std::vector<FileData> records = {InfRecord(protocol_, miniport_, dest)};
    // The record has no custom service name, so the uninstallation below takes the component id
    // from the owner name. It must equal the id in the INF.
    Put(records[0].OwnerName, sizeof records[0].OwnerName, "kel_zorim");
    int32_t result = 0;
    EXPECT_EQ(InstallFiles(1, records.data(), &result), 1);
    EXPECT_EQ(net().components.count(u"kel_zorim"), 1u);
    // Searched as one joined string, so the three lines must follow each other directly and end in
    // [OK], with no error line in between.
    EXPECT_NE(Log().find(Line(4, "[Installing IM through .inf files]") +
                         Line(5, "[Protocol .inf = " + protocol_ + "]") +
                         Line(5, "[Miniport .inf = " + miniport_ + "]") + "[OK]"),
              std::string::npos)
        << Log();
    EXPECT_EQ(UninstallFiles(1, records.data(), &result), 1);
    EXPECT_TRUE(net().components.empty());
}

TEST_F(X64DriverPairTest, StoreOffersTheModelsOfTheRunningSystem) {
    // Windows 10 and earlier systems each have their own component here.
    const std::string protocol = P("net\\zt_versions.inf");
    // Both models sections use the same description and install section and differ only in the
    // component id, so the installed id tells which section was chosen. Windows 10 takes
    // NTamd64.10.0 as the closer match. Windows 7 is below 10.0 and is left with plain NTamd64.
    const std::string text =
        "[Version]\r\nSignature = \"$Windows NT$\"\r\nClass = NetService\r\n"
        "ClassGUID = {4D36E974-E325-11CE-BFC1-08002BE10318}\r\n"
        "[Manufacturer]\r\n%M% = Kellmar,NTamd64,NTamd64.10.0\r\n"
        "[Kellmar.NTamd64]\r\n%D% = ZorIm.ndi, kel_zorim_old\r\n"
        "[Kellmar.NTamd64.10.0]\r\n%D% = ZorIm.ndi, kel_zorim\r\n"
        "[Strings]\r\nM = \"Kellmar\"\r\nD = \"Zorvik\"\r\n";
    ASSERT_TRUE(machine().WriteFile(protocol, text));
    BecomeWindows10X64(sim()->os);
    ASSERT_EQ(IM_InstallInf(protocol.c_str(), miniport_.c_str()), 1);
    EXPECT_EQ(net().components.count(u"kel_zorim"), 1u);

    // On Windows 7 the store's INF offers only the older component.
    sim()->os = sim::SimOs{};
    const os::HRESULT notFound = os::HresultFromWin32(os::kErrorNotFound);
    // Calls the step below IM_InstallInf because that one lets the id be named. Both calls pass
    // the same files, so the different answers come only from the models that this system is
    // offered.
    EXPECT_EQ(InstallNetComponentFromInf(Wide(protocol).c_str(), Wide(miniport_).c_str(),
                                         u"kel_zorim", os::kGuidDevClassNetService),
              notFound);
    EXPECT_EQ(InstallNetComponentFromInf(Wide(protocol).c_str(), Wide(miniport_).c_str(),
                                         u"kel_zorim_old", os::kGuidDevClassNetService),
              os::kSOk);
    EXPECT_EQ(net().components.count(u"kel_zorim_old"), 1u);
}

}  // namespace
}  // namespace zor::test
