// The files of running programs, on both backends: a service's program
// while the service runs and a module while it is loaded can be read and
// renamed, not written over (32), replaced by a move or deleted (5); once
// the program has gone they are ordinary files again.
#include <string>

#include "platform/platform.h"
#include "support/custom_module.h"
#include "support/test_env.h"
#include "support/test_service.h"

namespace zor::test {
namespace {

using os::DWORD;

class RunningProgramsTest : public TestEnv {
  protected:
    // What the system answers for each change of the running program's
    // file at path (other: a file to copy or move over it).
    void ExpectInUse(const std::string& path, const std::string& other) {
        os::IFileSystem& files = os::Files();
        DWORD attributes = 0;
        EXPECT_EQ(files.GetFileAttributesA(path.c_str(), &attributes), 0u);
        EXPECT_EQ(
            files.CreateFileAndClose(path.c_str(), os::kGenericRead,
                                     os::kFileShareRead | os::kFileShareDelete, os::kOpenExisting),
            0u)
            << "reading it";
        EXPECT_EQ(files.CopyFileA(other.c_str(), path.c_str(), false), os::kErrorSharingViolation);
        EXPECT_EQ(files.MoveFileExA(other.c_str(), path.c_str(), os::kMoveFileReplaceExisting),
                  os::kErrorAccessDenied);
        EXPECT_EQ(files.DeleteFileA(path.c_str()), os::kErrorAccessDenied);
        EXPECT_TRUE(machine().Exists(path));
    }

    // Deletes the file, waiting (on the machine's clock) for a process that
    // has just ended to let go of it: the system's answer.
    DWORD DeleteAfterExit(const std::string& path) {
        DWORD e = 0;
        for (int waited = 0; waited < 5000; waited += 100) {
            e = os::Files().DeleteFileA(path.c_str());
            if (e != os::kErrorAccessDenied) {
                break;
            }
            os::Clock().Sleep(100);
        }
        return e;
    }
};

TEST_F(RunningProgramsTest, AServicesProgramIsHeldWhileItRunsAndFollowsARename) {
    const std::string other = Scratch() + "other.exe";
    ASSERT_TRUE(machine().WriteFile(other, "MZ other"));
    TestServiceSpec spec;
    spec.program = Scratch() + "zorheldsvc.exe";
    TestService service(machine(), "ZorSetTestHeldImage", spec);
    ASSERT_TRUE(service.created());
    // Stopped, the program is a file like any other.
    EXPECT_EQ(os::Files().CopyFileA(spec.program.c_str(), (Scratch() + "copy.exe").c_str(), false),
              0u);
    EXPECT_EQ(os::Files().CopyFileA((Scratch() + "copy.exe").c_str(), spec.program.c_str(), false),
              0u);

    ASSERT_TRUE(service.StartAndWait());
    ExpectInUse(spec.program, other);

    // Renamed away, the running program holds its file under the new name,
    // and the old name takes a new file (the upgrade without a restart).
    const std::string away = Scratch() + "zorheldsvc.old";
    ASSERT_EQ(os::Files().MoveFileExA(spec.program.c_str(), away.c_str(), 0), 0u);
    EXPECT_EQ(os::Files().CopyFileA(other.c_str(), spec.program.c_str(), false), 0u);
    ExpectInUse(away, other);
    EXPECT_EQ(os::Files().DeleteFileA(spec.program.c_str()), 0u);

    // Stopped, the service lets its file go.
    RemoveService(machine(), service.name());
    EXPECT_EQ(DeleteAfterExit(away), 0u);
    EXPECT_FALSE(machine().Exists(away));
}

TEST_F(RunningProgramsTest, ALoadedModuleIsHeldUntilItsLastFree) {
    const std::string path = Scratch() + "zorcim_held.dll";
    const std::string other = Scratch() + "other.dll";
    ASSERT_TRUE(PlaceTestModule(machine(), path));
    ASSERT_TRUE(machine().WriteFile(other, "MZ other"));
    DWORD error = 0;
    os::HMODULE first = os::Loader().LoadLibraryExA(path.c_str(), 0, &error);
    ASSERT_NE(first, nullptr) << error;
    os::HMODULE second = os::Loader().LoadLibraryExA(path.c_str(), 0, &error);
    ASSERT_NE(second, nullptr) << error;
    ExpectInUse(path, other);
    EXPECT_EQ(os::Loader().FreeLibrary(second), 0u);
    EXPECT_EQ(os::Files().DeleteFileA(path.c_str()), os::kErrorAccessDenied) << "loaded once more";
    EXPECT_EQ(os::Loader().FreeLibrary(first), 0u);
    EXPECT_EQ(os::Files().DeleteFileA(path.c_str()), 0u);
    EXPECT_FALSE(machine().Exists(path));
}

}  // namespace
}  // namespace zor::test
