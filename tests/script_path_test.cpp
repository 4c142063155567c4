// The script path is made full before it is read, so that a bare name is read
// where the existence check finds it.
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "script/script_path.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

class ScriptPathTest : public TestEnv {
  protected:
    // The system's full form of a path, or empty.
    static std::string Full(const char* path) {
        char buffer[600];
        os::DWORD error = 0;
        const os::DWORD n = os::Files().GetFullPathNameA(path, buffer, sizeof buffer, &error);
        return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
    }
    static std::string Section(const char* file) {
        char buffer[256];
        os::DWORD error = 0;
        const os::DWORD n = os::Profile().GetPrivateProfileSectionA("MANAGERS", buffer,
                                                                    sizeof buffer, file, &error);
        return std::string(buffer, n);
    }
};

TEST_F(ScriptPathTest, BareNameIsReadWhereItsExistenceWasChecked) {
    const char* name = "zorset-bare-script.ini";
    const std::string here = Full(name);
    ASSERT_FALSE(here.empty());
    ASSERT_TRUE(machine().WriteFile(here, "[MANAGERS]\r\nAgent=1\r\n"));
    struct Cleanup {
        Machine& m;
        std::string path;
        ~Cleanup() { m.Remove(path); }
    } cleanup{machine(), here};

    // The existence check finds the bare name in the current directory...
    os::DWORD attributes = 0;
    EXPECT_EQ(os::Files().GetFileAttributesA(name, &attributes), 0u);
    // ...while the profile reader looks for it in the Windows directory.
    EXPECT_EQ(Section(name), "") << "a bare name reads as an empty script";

    char full[kScriptPathSize];
    std::memset(full, '#', sizeof full);
    ASSERT_EQ(MakeFullScriptPath(name, full, sizeof full), 1);
    EXPECT_EQ(std::string(full), here);
    EXPECT_EQ(Section(full), std::string("Agent=1\0", 8));
}

TEST_F(ScriptPathTest, FullFormsAndRefusals) {
    const std::string s = Scratch();
    const std::string cwd = Full(".\\");
    ASSERT_FALSE(cwd.empty());
    struct Row {
        std::string path;
        int32_t result;
        std::string full;
    };
    const Row rows[] = {
        {s + "setup.ini", 1, s + "setup.ini"},  {s + "sub\\..\\.\\setup.ini", 1, s + "setup.ini"},
        {s + "a/b.ini", 1, s + "a\\b.ini"},     {"sub\\setup.ini", 1, cwd + "sub\\setup.ini"},
        {".\\setup.ini", 1, cwd + "setup.ini"}, {"", 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        char out[kScriptPathSize];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(MakeFullScriptPath(r.path.c_str(), out, sizeof out), r.result);
        EXPECT_EQ(std::string(out), r.full);
    }

    // A full form that does not fit is refused, never cut: the system
    // refuses one of 260 characters or more, and so does a smaller buffer.
    char out[kScriptPathSize];
    const std::string fits = s + std::string(kScriptPathSize - 2 - s.size(), 'f');
    EXPECT_EQ(MakeFullScriptPath(fits.c_str(), out, sizeof out), 1);
    EXPECT_EQ(std::string(out), fits);
    const std::string overlong = fits + "g";
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(MakeFullScriptPath(overlong.c_str(), out, sizeof out), 0);
    EXPECT_EQ(out[0], '\0');
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(MakeFullScriptPath(fits.c_str(), out, fits.size()), 0);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(MakeFullScriptPath(fits.c_str(), out, fits.size() + 1), 1);
    EXPECT_EQ(MakeFullScriptPath(nullptr, out, sizeof out), 0);
    EXPECT_EQ(MakeFullScriptPath("x.ini", nullptr, 10), 0);

    // The system's refusal.
    faults().Fail("GetFullPathNameA", os::kErrorInvalidName);
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(MakeFullScriptPath((s + "setup.ini").c_str(), out, sizeof out), 0);
    EXPECT_EQ(out[0], '\0');
}

}  // namespace
}  // namespace zor::test
