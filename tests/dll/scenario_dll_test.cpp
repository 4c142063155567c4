// The product's whole life as a real setup program drives it: ZORSet64.dll
// loaded with LoadLibrary, its six exports found by name.
#include <windows.h>

#include "support/scenario.h"

namespace zor::test {
namespace {

template <typename Fn>
Fn Find(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

class DllScenarioTest : public ScenarioTest {
  protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        dll_ = LoadLibraryA("ZORSet64.dll");
        ASSERT_NE(dll_, nullptr) << "LoadLibrary failed: " << GetLastError();
        exports_.install = Find<decltype(exports_.install)>(dll_, "ZOR_Install");
        exports_.uninstall = Find<decltype(exports_.uninstall)>(dll_, "ZOR_Uninstall");
        exports_.upgrade = Find<decltype(exports_.upgrade)>(dll_, "ZOR_Upgrade");
        exports_.registerProgress =
            Find<decltype(exports_.registerProgress)>(dll_, "ZOR_RegisterProgressCallback");
        exports_.defineVariable =
            Find<decltype(exports_.defineVariable)>(dll_, "ZOR_DefineSetupVariable");
        exports_.deleteVariable =
            Find<decltype(exports_.deleteVariable)>(dll_, "ZOR_DeleteSetupVariable");
        ASSERT_TRUE(exports_.install && exports_.uninstall && exports_.upgrade &&
                    exports_.registerProgress && exports_.defineVariable &&
                    exports_.deleteVariable);
    }
    void TearDown() override {
        if (dll_ != nullptr) {
            EXPECT_NE(FreeLibrary(dll_), 0);
        }
        ScenarioTest::TearDown();
    }
    HMODULE dll_ = nullptr;
    ZorExports exports_;
};

// The same run, and the same log, as the suite's own over the linked core.
TEST_F(DllScenarioTest, NtProductIsInstalledUpgradedAndUninstalled) {
    RunWholeScenario(exports_, false, "nt.log");
}

}  // namespace
}  // namespace zor::test
