// The custom installer host with the test modules, on both backends.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "custominst/custom_installer.h"
#include "platform/platform.h"
#include "support/custom_module.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

using Lines = std::vector<std::string>;

// The fields are fixed arrays, so snprintf cuts a text that is too long and still ends it with a
// zero. The dependency is the same for every record.
ServiceData Service(const std::string& name, uint32_t start, const std::string& image,
                    const std::string& display) {
    ServiceData s{};
    s.Start = start;
    std::snprintf(s.SrvName, sizeof s.SrvName, "%s", name.c_str());
    std::snprintf(s.ImagePath, sizeof s.ImagePath, "%s", image.c_str());
    std::snprintf(s.DisplayName, sizeof s.DisplayName, "%s", display.c_str());
    std::snprintf(s.DependOnService, sizeof s.DependOnService, "%s", "Tcpip");
    return s;
}

// Fills the host's description directly, without the conversion from a service record. Its strings
// have no fixed size, so tests can pass texts longer than the module's record can hold.
CustomInstallerSrvData SrvData(uint32_t start, const std::string& name = "ZorSvc",
                               const std::string& image = "C:\\Zor\\zorsvc.exe",
                               const std::string& display = "Zor Service") {
    CustomInstallerSrvData d;
    d.Start = start;
    d.SrvName = name;
    d.ImagePath = image;
    d.DisplayName = display;
    return d;
}

// The host keeps one installer instance for the whole process, bound to a module on its first
// operation. The test module writes down its load, its unload and each entry call, and the tests
// judge the host by that list. Since the instance outlives a test, both SetUp and TearDown release
// it.
class CustomInstallerTest : public TestEnv {
  protected:
    void SetUp() override {
        TestEnv::SetUp();
        // An instance left from elsewhere would be returned again with its old path, and the
        // module placed below would never be loaded.
        ReleaseCustomInstaller();
        path_ = Scratch() + "inst\\zorcim_a.dll";
        ASSERT_TRUE(PlaceTestModule(machine(), path_));
    }
    void TearDown() override {
        // This comes before the base class teardown because releasing unloads the module, which
        // still needs the test environment.
        ReleaseCustomInstaller();
        TestEnv::TearDown();
    }

    const std::string& path() const { return path_; }
    Lines Calls() { return ModuleCalls(machine(), path_); }
    // A result can be changed while the module is loaded and counts from the next call of that
    // entry; no release is needed in between.
    void SetResult(const std::string& entry, uint32_t value) {
        ASSERT_TRUE(SetModuleResult(machine(), path_, entry, value));
    }
    // Returns the existing instance if there is one, whatever path it was made with. The null
    // check is an EXPECT because the ASSERT macros work only in functions that return void.
    CustomInstaller& Installer() {
        CustomInstaller* ci = GetCustomInstaller(path_);
        EXPECT_NE(ci, nullptr);
        return *ci;
    }

  private:
    std::string path_;
};

TEST_F(CustomInstallerTest, ServiceRecordBecomesTheHostsDescription) {
    ServiceData s = Service("ZorSvc", 3, "C:\\Zor\\zorsvc.exe", "Zor Service");
    CustomInstallerSrvData d;
    // Seeded with a value other than 0 so that the check below proves the conversion clears the
    // field and doesn't just leave it alone.
    d.reserved = 7;
    ASSERT_EQ(ServiceDataToCustomInstallerSrvData(s, &d), 1);
    EXPECT_EQ(d.reserved, 0u);
    EXPECT_EQ(d.Start, 3u);
    EXPECT_EQ(d.SrvName, "ZorSvc");
    EXPECT_EQ(d.ImagePath, "C:\\Zor\\zorsvc.exe");
    EXPECT_EQ(d.DisplayName, "Zor Service");
    EXPECT_EQ(d.DependOnService, "Tcpip");
}

TEST_F(CustomInstallerTest, OneLeadingAndOneTrailingQuoteLeaveTheImagePath) {
    struct Case {
        const char* image;
        const char* expected;
    };
    // At most one quote goes from each end, and the two ends are handled separately. With
    // arguments after the path the last character is no quote, so the inner one stays. A lone
    // quote is used up by the first step, and the second must then cope with an empty text.
    const Case cases[] = {
        {"\"C:\\Zor\\zorsvc.exe\"", "C:\\Zor\\zorsvc.exe"},
        {"\"C:\\Zor\\zorsvc.exe\" -service", "C:\\Zor\\zorsvc.exe\" -service"},
        {"C:\\Zor\\zorsvc.exe\"", "C:\\Zor\\zorsvc.exe"},
        {"\"\"C:\\Zor\\zorsvc.exe\"\"", "\"C:\\Zor\\zorsvc.exe\""},
        {"C:\\Zor\\zorsvc.exe", "C:\\Zor\\zorsvc.exe"},
        {"\"\"", ""},
        {"\"", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        CustomInstallerSrvData d;
        ASSERT_EQ(ServiceDataToCustomInstallerSrvData(Service("S", 2, c.image, "D"), &d), 1);
        EXPECT_EQ(d.ImagePath, c.expected) << c.image;
    }
}

TEST_F(CustomInstallerTest, InstallHandsTheRecordBytesAtTheirOffsets) {
    CustomInstallerSrvData d;
    ASSERT_EQ(ServiceDataToCustomInstallerSrvData(
                  Service("ZorSvc", 2, "\"C:\\Zor\\zorsvc.exe\"", "Zor Service"), &d),
              1);
    ASSERT_EQ(Installer().Install(d), 1);

    // The whole record is compared, so all bytes outside the texts and the head must be zero. The
    // fields follow each other without gaps: the name at 12 takes 255 bytes up to 267, the image
    // path takes 260 up to 527, and the display name has the remaining 267.
    std::string expected(794, '\0');
    const unsigned char head[] = {0x1A, 0x03, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
    std::memcpy(&expected[0], head, sizeof head);
    // Each replacement is as long as the range it covers, which keeps the string at 794 bytes and
    // the later offsets valid.
    expected.replace(12, 6, "ZorSvc");
    expected.replace(267, 17, "C:\\Zor\\zorsvc.exe");
    expected.replace(527, 11, "Zor Service");

    Lines installs = CallsOf(Calls(), "_0002_");
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_EQ(RecordBytes(installs[0]), expected);
}

TEST_F(CustomInstallerTest, StartTypesGiveStartModesOrNoCall) {
    struct Case {
        uint32_t start;
        int32_t result;
        int mode;  // -1: the module is not called
    };
    // The accepted start types 2, 3 and 4 become modes 3, 2 and 1, so the order is reversed. Any
    // other type tried here fails before the module is called.
    const Case cases[] = {{2, 1, 3}, {3, 1, 2}, {4, 1, 1}, {0, 0, -1}, {1, 0, -1}, {5, 0, -1}};
    for (const Case& c : cases) {
        // Without this the calls of earlier cases would be counted again, and the check for a
        // single call would fail from the second case on.
        ClearModuleCalls(machine(), path());
        EXPECT_EQ(Installer().Install(SrvData(c.start)), c.result) << c.start;
        EXPECT_EQ(Installer().Upgrade(SrvData(c.start)), c.result) << c.start;
        Lines calls = Calls();
        for (const char* entry : {"_0002_", "_0006_"}) {
            Lines got = CallsOf(calls, entry);
            if (c.mode < 0) {
                EXPECT_TRUE(got.empty()) << c.start << " " << entry;
                continue;
            }
            ASSERT_EQ(got.size(), 1u) << c.start << " " << entry;
            std::string bytes = RecordBytes(got[0]);
            ASSERT_EQ(bytes.size(), 794u);
            // The mode is a 32-bit value at offset 8 with its low byte first, so mode 3 is the
            // byte 3 followed by three zeros.
            EXPECT_EQ(bytes.substr(8, 4), std::string(1, char(c.mode)) + std::string(3, '\0'))
                << c.start << " " << entry;
        }
    }
}

TEST_F(CustomInstallerTest, TextsThatDoNotFitTheirFields) {
    struct Case {
        size_t name, image, display;
        int32_t result;
    };
    // The limits leave room for the closing zero: 254 characters in 255 bytes for the name, 259 in
    // 260 for the path. The display name also stops at 254, although 267 bytes remain for it. A
    // text one character longer fails the whole record; it isn't cut.
    const Case cases[] = {
        {254, 259, 254, 1},
        {255, 10, 10, 0},
        {10, 260, 10, 0},
        {10, 10, 255, 0},
    };
    for (const Case& c : cases) {
        CustomInstallerSrvData d = SrvData(2, std::string(c.name, 'n'), std::string(c.image, 'i'),
                                           std::string(c.display, 'd'));
        CustomInstallerSrvRecord record;
        EXPECT_EQ(BuildCustomInstallerSrvRecord(d, &record), c.result)
            << c.name << " " << c.image << " " << c.display;
        EXPECT_EQ(Installer().Install(d), c.result);
    }
    Lines installs = CallsOf(Calls(), "_0002_");
    // Only the first case fits, so one call shows that the other three were refused before
    // reaching the module.
    ASSERT_EQ(installs.size(), 1u);
    std::string bytes = RecordBytes(installs[0]);
    ASSERT_EQ(bytes.size(), 794u);
    EXPECT_EQ(bytes.substr(12, 255), std::string(254, 'n') + '\0');
    EXPECT_EQ(bytes.substr(267, 260), std::string(259, 'i') + '\0');
    EXPECT_EQ(bytes.substr(527, 267), std::string(254, 'd') + std::string(13, '\0'));
}

TEST_F(CustomInstallerTest, StartAndStopCallTheirEntriesInOrder) {
    struct Case {
        const char* failing;  // entry that returns 0, or null
        bool start;
        int32_t result;
        Lines calls;
    };
    // Start and Stop share the first and last entry and differ in the middle one, which alone gets
    // the service name. An entry returning 0 ends the sequence, so a failing _0008_ means that
    // _0001_ is not called either.
    const Case cases[] = {
        {nullptr, true, 1, {"_0003_", "_0008_ ZorSvc", "_0001_"}},
        {"_0003_", true, 0, {"_0003_"}},
        {"_0008_", true, 0, {"_0003_", "_0008_ ZorSvc"}},
        {"_0001_", true, 0, {"_0003_", "_0008_ ZorSvc", "_0001_"}},
        {nullptr, false, 1, {"_0003_", "_0009_ ZorSvc", "_0001_"}},
        {"_0009_", false, 0, {"_0003_", "_0009_ ZorSvc"}},
    };
    for (const Case& c : cases) {
        // Drops the failure set by the previous case. The file sits next to the module under the
        // same name, zorcim_a.results for zorcim_a.dll.
        ASSERT_TRUE(machine().Remove(path().substr(0, path().size() - 4) + ".results"));
        if (c.failing) {
            SetResult(c.failing, 0);
        }
        CustomInstaller& ci = Installer();
        ClearModuleCalls(machine(), path());
        EXPECT_EQ(c.start ? ci.Start("ZorSvc") : ci.Stop("ZorSvc"), c.result)
            << (c.failing ? c.failing : "none");
        Lines calls = Calls();
        // The module is loaded by the first case only, since the instance lives through the loop;
        // the entry is removed so that all cases can be compared with plain call lists.
        if (!calls.empty() && calls[0] == "load") {
            calls.erase(calls.begin());
        }
        EXPECT_EQ(calls, c.calls) << (c.failing ? c.failing : "none");
    }
}

TEST_F(CustomInstallerTest, UninstallAndLastErrorPassTheModulesAnswers) {
    EXPECT_EQ(Installer().LastError(), 0xFFFFFFFFu);  // nothing bound yet
    SetResult("_0005_", 0xC0DE1234u);
    EXPECT_EQ(Installer().Uninstall("ZorSvc"), 1);
    EXPECT_EQ(Installer().LastError(), 0xC0DE1234u);
    SetResult("_0004_", 0);
    EXPECT_EQ(Installer().Uninstall("ZorSvc"), 0);
    EXPECT_EQ(CallsOf(Calls(), "_0004_"), (Lines{"_0004_ ZorSvc", "_0004_ ZorSvc"}));
    // The instance was fetched anew for each call, yet a single load shows that all of them used
    // one binding.
    EXPECT_EQ(CallsOf(Calls(), "load").size(), 1u);
}

// Getting an instance succeeds even for an unusable module, because the exports are looked up on
// the first operation. One missing export is enough to reject the module as a whole.
TEST_F(CustomInstallerTest, AModuleLackingOneExportIsUnloadedAndEveryOperationFails) {
    std::string lacking = Scratch() + "inst\\zorcim_b.dll";
    ASSERT_TRUE(PlaceTestModule(machine(), lacking, TestModule::Lacking));
    CustomInstaller* ci = GetCustomInstaller(lacking);
    ASSERT_NE(ci, nullptr);
    EXPECT_EQ(ci->Install(SrvData(2)), 0);
    EXPECT_EQ(ModuleCalls(machine(), lacking), (Lines{"load", "unload"}));
    EXPECT_EQ(ci->Upgrade(SrvData(2)), 0);
    EXPECT_EQ(ci->Uninstall("ZorSvc"), 0);
    EXPECT_EQ(ci->Start("ZorSvc"), 0);
    EXPECT_EQ(ci->Stop("ZorSvc"), 0);
    EXPECT_EQ(ci->LastError(), 0xFFFFFFFFu);
    // The failed binding stays: the module is not tried again.
    EXPECT_EQ(ModuleCalls(machine(), lacking), (Lines{"load", "unload"}));
}

TEST_F(CustomInstallerTest, PathsThatGiveNoModule) {
    const std::string paths[] = {"", Scratch() + "inst\\zorcim_none.dll"};
    for (const std::string& p : paths) {
        ReleaseCustomInstaller();
        CustomInstaller* ci = GetCustomInstaller(p);
        ASSERT_NE(ci, nullptr);
        EXPECT_EQ(ci->Install(SrvData(2)), 0) << p;
        EXPECT_EQ(ci->Uninstall("ZorSvc"), 0) << p;
        EXPECT_EQ(ci->Start("ZorSvc"), 0) << p;
        EXPECT_EQ(ci->LastError(), 0xFFFFFFFFu) << p;
    }
}

// A path stored in quotes loads the module inside them; the instance keeps
// the path as written.
TEST_F(CustomInstallerTest, AQuotedPathLoadsTheModuleInsideTheQuotes) {
    const std::string quoted = "\"" + path() + "\"";
    CustomInstaller* ci = GetCustomInstaller(quoted);
    ASSERT_NE(ci, nullptr);
    EXPECT_EQ(ci->path(), quoted);
    EXPECT_EQ(ci->Install(SrvData(2)), 1);
    EXPECT_EQ(ci->Uninstall("ZorSvc"), 1);
    EXPECT_EQ(ci->Start("ZorSvc"), 1);
    EXPECT_EQ(ci->Stop("ZorSvc"), 1);
    const Lines calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "load");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "_0004_ ZorSvc"), calls.end());
    // Nothing is left of either text once the quotes are gone, so there is no module to load and
    // the operation fails.
    for (const std::string& p : {std::string("\"\""), std::string("\"")}) {
        ReleaseCustomInstaller();
        CustomInstaller* none = GetCustomInstaller(p);
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(none->Start("ZorSvc"), 0) << p;
    }
}

// The path counts only when the instance is created. Later requests get the first instance, and
// the other module is never loaded.
TEST_F(CustomInstallerTest, ASecondGetReturnsTheFirstInstanceAndModule) {
    std::string other = Scratch() + "inst\\zorcim_c.dll";
    ASSERT_TRUE(PlaceTestModule(machine(), other));
    CustomInstaller* first = GetCustomInstaller(path());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Start("One"), 1);
    CustomInstaller* second = GetCustomInstaller(other);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->path(), path());
    EXPECT_EQ(second->Stop("Two"), 1);
    EXPECT_EQ(Calls(),
              (Lines{"load", "_0003_", "_0008_ One", "_0001_", "_0003_", "_0009_ Two", "_0001_"}));
    EXPECT_TRUE(ModuleCalls(machine(), other).empty());
}

TEST_F(CustomInstallerTest, ReleaseUnloadsAndTheNextInstanceLoadsAgain) {
    EXPECT_EQ(Installer().Uninstall("One"), 1);
    ReleaseCustomInstaller();
    EXPECT_EQ(Calls(), (Lines{"load", "_0004_ One", "unload"}));
    ReleaseCustomInstaller();  // none left: nothing happens

    std::string other = Scratch() + "inst\\zorcim_c.dll";
    ASSERT_TRUE(PlaceTestModule(machine(), other));
    CustomInstaller* next = GetCustomInstaller(other);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->path(), other);
    EXPECT_TRUE(ModuleCalls(machine(), other).empty());  // loaded on the first operation
    EXPECT_EQ(next->Uninstall("Two"), 1);
    ReleaseCustomInstaller();
    EXPECT_EQ(ModuleCalls(machine(), other), (Lines{"load", "_0004_ Two", "unload"}));

    // The release above is what makes this work: with the instance for the other module still
    // there, this call would go to it. The first module's list has kept its earlier load, hence
    // the count of two.
    EXPECT_EQ(Installer().Uninstall("Three"), 1);
    EXPECT_EQ(CallsOf(Calls(), "load").size(), 2u);
}

TEST_F(CustomInstallerTest, LoaderFailuresFailTheOperation) {
    // No count is given here, so the fault has to be cleared by hand further down before the next
    // part can load the module.
    faults().Fail("LoadLibraryExA", os::kErrorNotEnoughMemory, "*zorcim_a.dll");
    EXPECT_EQ(Installer().Install(SrvData(2)), 0);
    EXPECT_EQ(Installer().LastError(), 0xFFFFFFFFu);
    EXPECT_TRUE(Calls().empty());
    // A failed binding is kept by its instance, so a new one is needed to try the load again.
    ReleaseCustomInstaller();
    faults().Clear();

    // Start itself calls only _0003_, _0008_ and _0001_, yet it fails when _0010_ can't be found:
    // every export must be there before any is used.
    faults().Fail("GetProcAddress", os::kErrorProcNotFound, "_0010_");
    EXPECT_EQ(Installer().Start("ZorSvc"), 0);
    EXPECT_EQ(Calls(), (Lines{"load", "unload"}));
}

// Passes to the machine's loader and keeps the flags of every load.
class FlagsLoader : public os::ILoader {
  public:
    explicit FlagsLoader(os::ILoader& inner) : inner_(inner) {}
    os::HMODULE LoadLibraryExA(const char* path, os::DWORD flags, os::DWORD* error) override {
        flags_.push_back(flags);
        return inner_.LoadLibraryExA(path, flags, error);
    }
    os::FarProc GetProcAddress(os::HMODULE module, const char* name, os::DWORD* error) override {
        return inner_.GetProcAddress(module, name, error);
    }
    os::DWORD FreeLibrary(os::HMODULE module) override { return inner_.FreeLibrary(module); }
    std::vector<os::DWORD> flags_;

  private:
    // Held by reference, so the wrapped loader must outlive this object.
    os::ILoader& inner_;
};

TEST_F(CustomInstallerTest, TheModuleLoadsWithTheAlteredSearchOrder) {
    // Takes the current loader before the scope below replaces it; afterwards it would be handed
    // itself and call itself without end. Being declared first, it also outlives the scope.
    FlagsLoader loader(os::Loader());
    os::Platform p = os::Current();
    p.loader = &loader;
    os::ScopedPlatform scope(p);
    EXPECT_EQ(Installer().Install(SrvData(2)), 1);
    // Released inside the scope so that the unload goes through the same loader as the load.
    ReleaseCustomInstaller();
    // Comparing the whole list also proves that there was just one load. With this flag Windows
    // looks for the module's own dependencies in the module's directory instead of the program's.
    EXPECT_EQ(loader.flags_, (std::vector<os::DWORD>{os::kLoadWithAlteredSearchPath}));
}

TEST_F(CustomInstallerTest, OperationsWriteNoLogLine) {
    std::string log = Scratch() + "ZORSetup.log";
    OpenLog(log);
    EXPECT_EQ(Installer().Install(SrvData(2)), 1);
    EXPECT_EQ(Installer().Install(SrvData(0)), 0);
    // Only the entry used by Start fails, so Stop still succeeds, and the log is checked after
    // failed and successful operations alike.
    SetResult("_0008_", 0);
    EXPECT_EQ(Installer().Start("ZorSvc"), 0);
    EXPECT_EQ(Installer().Stop("ZorSvc"), 1);
    Installer().LastError();
    ReleaseCustomInstaller();
    CloseLog();
    // The fallback text tells a log file that is missing from one that is there and empty; only
    // the second passes.
    EXPECT_EQ(machine().ReadFile(log).value_or("?"), "");
}

}  // namespace
}  // namespace zor::test
