// The module loader of the seam, on both backends, with the test modules.
#include <string>

#include "platform/platform.h"
#include "support/custom_module.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

using os::DWORD;

class LoaderTest : public TestEnv {
  protected:
    // Puts the chosen build of the module under one fixed name in the scratch directory. A failed
    // placement is recorded by EXPECT_TRUE, but the path is returned either way.
    std::string Module(TestModule which = TestModule::Complete) {
        std::string path = Scratch() + "mod\\zorcim_seam.dll";
        EXPECT_TRUE(PlaceTestModule(machine(), path, which));
        return path;
    }
};

TEST_F(LoaderTest, LoadsFindsCallsAndFreesAModule) {
    std::string path = Module();
    // Starts nonzero, so the check for 0 below shows that a successful load writes the error too.
    DWORD error = 99;
    os::HMODULE module =
        os::Loader().LoadLibraryExA(path.c_str(), os::kLoadWithAlteredSearchPath, &error);
    ASSERT_NE(module, nullptr) << error;
    EXPECT_EQ(error, 0u);

    os::FarProc proc = os::Loader().GetProcAddress(module, "_0008_", &error);
    ASSERT_NE(proc, nullptr) << error;
    // The signature must match the export's: one string in, an int32_t out.
    auto entry = reinterpret_cast<int32_t (*)(const char*)>(proc);
    EXPECT_EQ(entry("Svc"), 1);

    // The free has to come before the calls are read, since "unload" is recorded only as the
    // module goes away.
    EXPECT_EQ(os::Loader().FreeLibrary(module), 0u);
    EXPECT_EQ(ModuleCalls(machine(), path),
              (std::vector<std::string>{"load", "_0008_ Svc", "unload"}));
}

TEST_F(LoaderTest, AMissingExportAnswers127) {
    std::string path = Module(TestModule::Lacking);
    DWORD error = 0;
    os::HMODULE module =
        os::Loader().LoadLibraryExA(path.c_str(), os::kLoadWithAlteredSearchPath, &error);
    ASSERT_NE(module, nullptr) << error;
    // The failed lookup leaves the module usable, as the lookup of "_0012_" below shows.
    EXPECT_EQ(os::Loader().GetProcAddress(module, "_0007_", &error), nullptr);
    EXPECT_EQ(error, os::kErrorProcNotFound);
    EXPECT_NE(os::Loader().GetProcAddress(module, "_0012_", &error), nullptr);
    EXPECT_EQ(os::Loader().FreeLibrary(module), 0u);
}

TEST_F(LoaderTest, ModulesThatDoNotLoad) {
    // Both names exist, one as plain text and one as a directory, so these loads get past the
    // not-found answer and reach the other two errors.
    ASSERT_TRUE(machine().WriteFile(Scratch() + "zorcim_text.dll", "not a module\r\n"));
    ASSERT_TRUE(machine().MakeDirs(Scratch() + "zorcim_dir.dll"));
    struct Case {
        std::string path;
        DWORD error;
    };
    const Case cases[] = {
        {"", os::kErrorModNotFound},
        {Scratch() + "zorcim_none.dll", os::kErrorModNotFound},
        {Scratch() + "nowhere\\zorcim_none.dll", os::kErrorModNotFound},
        {Scratch() + "zorcim_text.dll", os::kErrorBadExeFormat},
        {Scratch() + "zorcim_dir.dll", os::kErrorAccessDenied},
    };
    for (const Case& c : cases) {
        DWORD error = 0;
        EXPECT_EQ(
            os::Loader().LoadLibraryExA(c.path.c_str(), os::kLoadWithAlteredSearchPath, &error),
            nullptr)
            << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
}

TEST_F(LoaderTest, LoadsCountUntilTheLastFree) {
    std::string path = Module();
    DWORD error = 0;
    os::HMODULE first = os::Loader().LoadLibraryExA(path.c_str(), 0, &error);
    os::HMODULE second = os::Loader().LoadLibraryExA(path.c_str(), 0, &error);
    ASSERT_NE(first, nullptr);
    // A second load of the same path returns the same handle and raises its count to 2. The first
    // free brings it to 1, so exports still resolve; the second unloads the module; a third finds
    // nothing to free.
    EXPECT_EQ(second, first);
    EXPECT_EQ(os::Loader().FreeLibrary(first), 0u);
    EXPECT_NE(os::Loader().GetProcAddress(first, "_0001_", &error), nullptr);
    EXPECT_EQ(os::Loader().FreeLibrary(second), 0u);
    EXPECT_EQ(os::Loader().FreeLibrary(second), os::kErrorModNotFound);
    EXPECT_EQ(ModuleCalls(machine(), path), (std::vector<std::string>{"load", "unload"}));
}

TEST_F(LoaderTest, FaultsFailTheirCall) {
    std::string path = Module();
    // The last argument limits the fault to one call, so the same load succeeds straight
    // afterwards.
    faults().Fail("LoadLibraryExA", os::kErrorNotEnoughMemory, "*zorcim_seam.dll", 1);
    DWORD error = 0;
    EXPECT_EQ(os::Loader().LoadLibraryExA(path.c_str(), 0, &error), nullptr);
    EXPECT_EQ(error, os::kErrorNotEnoughMemory);
    os::HMODULE module = os::Loader().LoadLibraryExA(path.c_str(), 0, &error);
    ASSERT_NE(module, nullptr);

    // The fault is tied to one export name; the lookup of "_0008_" still works.
    faults().Fail("GetProcAddress", os::kErrorProcNotFound, "_0009_");
    EXPECT_EQ(os::Loader().GetProcAddress(module, "_0009_", &error), nullptr);
    EXPECT_EQ(error, os::kErrorProcNotFound);
    EXPECT_NE(os::Loader().GetProcAddress(module, "_0008_", &error), nullptr);

    // The failed free must not drop the reference, or the repeated call could not return 0.
    faults().Fail("FreeLibrary", os::kErrorInvalidHandle, "", 1);
    EXPECT_EQ(os::Loader().FreeLibrary(module), os::kErrorInvalidHandle);
    EXPECT_EQ(os::Loader().FreeLibrary(module), 0u);
}

}  // namespace
}  // namespace zor::test
