// The record arrays: zero-filled, one allocation each, counted and failed
// by the test program as its operator new, and a run whose arrays cannot
// be allocated ends with the memory code and its line.
#include <cstring>
#include <new>
#include <string>

#include "api/runner.h"
#include "base/runstate.h"
#include "base/zeroed_array.h"
#include "registry/key_data.h"
#include "support/alloc_hook.h"
#include "support/test_env.h"
#include "zorset.h"

namespace zor::test {
namespace {

// Compares raw bytes, so padding inside a record counts as well as its fields. An empty array
// passes without any comparison, which is why the callers assert the size first.
template <typename T>
bool AllZero(const ZeroedArray<T>& a) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(a.data());
    for (size_t i = 0; i < a.size() * sizeof(T); ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST(ZeroedArrayTest, RecordsComeZeroFilledInPlaceOfTheOldOnes) {
    ZeroedArray<KeyData> keys;
    EXPECT_TRUE(keys.empty());
    keys.assign(3);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_TRUE(AllZero(keys));
    // Dirties every byte of the three records, so that a block reused without clearing would show
    // up as 0x5A in the next check.
    std::memset(keys.data(), 0x5A, 3 * sizeof(KeyData));
    keys.assign(5);
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_TRUE(AllZero(keys)) << "a new array, not the old bytes";
    ZeroedArray<KeyData> moved(std::move(keys));
    EXPECT_EQ(moved.size(), 5u);
    EXPECT_TRUE(keys.empty());
    moved.assign(0);
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.data(), nullptr);
    // The smallest count whose byte size passes PTRDIFF_MAX: the division rounds down, and one
    // more record goes over. The expected length_error, not bad_alloc, tells a count that is too
    // large from memory that ran out.
    EXPECT_THROW(moved.assign(PTRDIFF_MAX / sizeof(KeyData) + 1), std::length_error);
    EXPECT_TRUE(moved.empty());
}

TEST(ZeroedArrayTest, EachArrayIsOneAllocationThatMemoryCanFail) {
    ZeroedArray<KeyData> a;
    ZeroedArray<KeyData> b;
    // Armed with 0, no allocation fails and they are only counted: assign(1000) is the first,
    // assign(0) adds none, and b.assign(1) is the second.
    ArmAllocations(0, false);
    a.assign(1000);
    a.assign(0);
    b.assign(1);
    EXPECT_EQ(DisarmAllocations(), 2) << "one allocation per array, none for an empty one";
    {
        // The count starts again here, so a.assign(4) is allocation 1 and succeeds, while
        // b.assign(4) is allocation 2 and throws. b held one record before that; it ends empty and
        // does not keep the old one.
        const ArmedAllocations armed(2, false);
        a.assign(4);
        EXPECT_THROW(b.assign(4), std::bad_alloc);
    }
    EXPECT_EQ(a.size(), 4u);
    EXPECT_TRUE(b.empty()) << "a failed allocation leaves the array empty";
    // The array stays usable after a failure, once the scope above has ended the arming.
    b.assign(2);
    EXPECT_EQ(b.size(), 2u);
}

// Fails the zero-filled allocation numbered failAt (from 1) for its scope.
class FailingZeroedAllocation {
  public:
    // The state is static because the allocator's functions carry no object pointer. Only one of
    // these may therefore live at a time: a nested one would store this class's own functions in
    // g_before, and Allocate would then call itself.
    explicit FailingZeroedAllocation(int failAt) {
        g_failAt = failAt;
        g_count = 0;
        g_before = SetZeroedAllocator({Allocate, Release});
    }
    ~FailingZeroedAllocation() { SetZeroedAllocator(g_before); }
    FailingZeroedAllocation(const FailingZeroedAllocation&) = delete;
    FailingZeroedAllocation& operator=(const FailingZeroedAllocation&) = delete;

  private:
    // The count goes up on the failed call too, so exactly one allocation fails and later ones go
    // through to the allocator that was set before.
    static void* Allocate(size_t bytes) {
        return ++g_count == g_failAt ? nullptr : g_before.allocate(bytes);
    }
    static void Release(void* block) { g_before.release(block); }
    static inline int g_failAt = 0;
    static inline int g_count = 0;
    static inline ZeroedAllocator g_before{};
};

class RecordArraysTest : public TestEnv {
  protected:
    void SetUp() override {
        TestEnv::SetUp();
        // An NT kind makes the services array the first allocation, and the failAt numbers in the
        // test depend on that.
        zor::Run().OsKind = kOsNt6x64;
        zor::Run().SetupFlags = ZORSETUP_EXECUTE_COPYFILES_OPERATIONS |
                                ZORSETUP_EXECUTE_REGISTRY_OPERATIONS |
                                ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS;
        dest_ = Scratch() + "dest\\";
        std::strcpy(zor::Run().DestPath, dest_.c_str());
        log_ = Scratch() + "ZORSetup.log";
        script_ = Scratch() + "setup.ini";
    }
    std::string dest_;
    std::string log_;
    std::string script_;
};

// The arrays in the order the run allocates them: services (NT family),
// files, keys, then for an upgrade the files and keys it deletes first.
TEST_F(RecordArraysTest, ARunWhoseArraysCannotBeAllocatedEndsWithTheMemoryCode) {
    // Each section has one entry, so that each array has something to allocate; an empty one would
    // allocate nothing and shift the numbers of those after it.
    ASSERT_TRUE(machine().WriteFile(
        script_,
        "[MANAGERS]\r\nAgent=1\r\n[MANAGER_Agent_COMMON]\r\na.exe=a.exe\r\n"
        "[SERVICE_ENTRY_Agent_NT]\r\nImagePath=%InstallPath%a.exe\r\n"
        "[REGISTRY_ENTRIES_COMMON]\r\nKEY=HKLM\\Software\\A\r\n"
        "[UPGRADE_DELETE_REGISTRY_ENTRIES_COMMON]\r\nKEY=HKLM\\Software\\Old\r\n"
        "[UPGRADE_DELETE_FILES_COMMON]\r\nold.exe=old.exe\r\n"));
    const std::string services =
        "[Couldn\xB4t alloc memory for the amount data stored in ini file for services]";
    const std::string main = "[Couldn\xB4t alloc memory for the amount data stored in ini file]";
    const std::string upgrade =
        "[Couldn\xB4t alloc memory for the amount data stored in ini file for upgrade "
        "operations]";
    // For an upgrade, allocation 1 is the services, 2 the files, 3 the keys, 4 the files to delete
    // and 5 the keys to delete. So 4 and 5 expect the upgrade line, and 2 the same line as an
    // install.
    const struct {
        int32_t mode;
        int failAt;
        std::string line;
    } cases[] = {
        {kModeInstall, 1, services},   {kModeInstall, 2, main},    {kModeInstall, 3, main},
        {kModeUpgrade, 2, main},       {kModeUpgrade, 4, upgrade}, {kModeUpgrade, 5, upgrade},
        {kModeUninstall, 1, services},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", allocation " + std::to_string(c.failAt));
        zor::Run().ManagerNames.assign(1, "");
        OpenLog(log_);
        int32_t word = 0;
        int32_t result = 0;
        {
            // The scope puts the previous allocator back before the log is closed and the results
            // are checked.
            const FailingZeroedAllocation failing(c.failAt);
            result = InstallUninstallUpgradeFromIni(script_.c_str(), &word, c.mode);
        }
        CloseLog();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(word, ZOR_ERROR_ALLOC_MEMORY);
        const std::string log = machine().ReadFile(log_).value_or("");
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_EQ(log.find("[Obteniendo datos desde archivo ini]"), std::string::npos) << log;
        EXPECT_FALSE(machine().Exists(dest_ + "a.exe"));
        // Removed so that the next case cannot find its line in this case's log.
        ASSERT_TRUE(machine().Remove(log_));
    }
}

}  // namespace
}  // namespace zor::test
