// The one read of an image's version resource, on both backends: where it
// answers, the answer is the system's; everything it cannot read with
// certainty goes to the system's version calls, whose answers, errors and
// log lines the engine then gives.
#include <cstring>
#include <string>
#include <vector>

#include "files/copy_policy.h"
#include "files/version_resource.h"
#include "platform/platform.h"
#include "support/file_records.h"
#include "support/pe_fixture.h"

namespace zor::test {
namespace {

void Put32(std::string& image, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        image[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}
void Put16(std::string& image, size_t at, uint32_t v) {
    image[at] = static_cast<char>(v & 0xFF);
    image[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Offsets in the fixture image (one section, its raw data at 0x200, RVA
// 0x1000): the section header, the resource directories and the data.
constexpr size_t kSectionHeader = 0x148;
constexpr size_t kNameDirectory = 0x218;
constexpr size_t kDataEntry = 0x248;
constexpr size_t kVersionBlock = 0x258;

class VersionResourceTest : public LoggedFilesTest {
  protected:
    struct Answer {
        int32_t result;
        uint32_t ms;
        uint32_t ls;
        std::string log;
    };
    Answer Ask(const std::string& path) {
        const std::string before = Log();
        Answer a{0, 0, 0, {}};
        a.result = MyGetFileVersion(path.c_str(), &a.ms, &a.ls);
        a.log = Log().substr(before.size());
        return a;
    }
    // The engine's answer, and its answer with the system's calls alone
    // (the image's open refused, so that the reader defers).
    void ExpectTheSystemsAnswer(const std::string& path, const char* what) {
        const Answer engine = Ask(path);
        faults().Fail("CreateFileA", os::kErrorAccessDenied, path);
        const Answer system = Ask(path);
        faults().Clear();
        EXPECT_EQ(engine.result, system.result) << what;
        EXPECT_EQ(engine.ms, system.ms) << what;
        EXPECT_EQ(engine.ls, system.ls) << what;
        EXPECT_EQ(engine.log, system.log) << what;
    }
};

TEST_F(VersionResourceTest, AWellFormedImageIsReadOnceWithTheSystemsAnswer) {
    const std::string path = P("v.dll");
    ASSERT_TRUE(machine().WriteFile(path, MakeVersionedPe(1, 2, 3, 4)));
    os::VsFixedFileInfo info{};
    ASSERT_EQ(ReadFixedFileInfo(path.c_str(), &info), VersionReadResult::kFixedInfo);
    EXPECT_EQ(info.dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(info.dwFileVersionLS, 0x00030004u);
    // The system's calls give the same fixed information, field for field.
    os::DWORD error = 0;
    const os::DWORD size = os::Versions().GetFileVersionInfoSizeA(path.c_str(), &error);
    ASSERT_NE(size, 0u);
    std::vector<unsigned char> block(size);
    ASSERT_EQ(os::Versions().GetFileVersionInfoA(path.c_str(), size, block.data()), 0u);
    os::VsFixedFileInfo system{};
    ASSERT_TRUE(os::Versions().QueryFixedFileInfo(block.data(), &system));
    EXPECT_EQ(std::memcmp(&info, &system, sizeof info), 0);
    ExpectTheSystemsAnswer(path, "well formed");
    // No version call is made for it.
    std::vector<os::FaultInjector::Call> calls;
    faults().Record(&calls);
    uint32_t ms = 0, ls = 0;
    EXPECT_EQ(MyGetFileVersion(path.c_str(), &ms, &ls), 0);
    faults().Record(nullptr);
    for (const auto& c : calls) {
        EXPECT_EQ(c.op.find("Version"), std::string::npos) << c.op;
    }
}

// Each thing the reader cannot read with certainty: it defers, and the
// engine's result, version and log are the system's.
TEST_F(VersionResourceTest, WhatItCannotReadWithCertaintyGoesToTheSystem) {
    const std::string good = MakeVersionedPe(1, 2, 3, 4);
    struct Case {
        const char* what;
        std::string bytes;
        // Wine's version calls read past their mapping of this image and
        // crash the process: the system's answer is compared on the
        // simulated machine only.
        bool crashesWine = false;
    };
    std::vector<Case> cases;
    cases.push_back({"a text file", "no resource here, just text\r\n"});
    cases.push_back({"an empty file", ""});
    {
        std::string b = good;
        b[0] = 'X';
        cases.push_back({"no MZ header", b});
    }
    {
        std::string b = good;
        b.replace(0x40, 4, std::string("NE\0\0", 4));
        cases.push_back({"an NE image", b});
    }
    {
        std::string b = good;
        b.replace(0x40, 4, std::string("LE\0\0", 4));
        cases.push_back({"an LE image", b});
    }
    {
        std::string b = good;
        Put32(b, 0x3C, 0x7FFFFFF0u);
        cases.push_back({"a PE header beyond the file", b});
    }
    {
        std::string b = good;
        Put16(b, kNameDirectory + 14, 0x7FFF);
        cases.push_back({"a name directory running out of its section", b});
    }
    cases.push_back({"a directory cut by the end of the file", good.substr(0, 0x200 + 0x30)});
    {
        std::string b = good;
        Put32(b, kSectionHeader + 16, 0x10000);  // SizeOfRawData
        cases.push_back({"a resource section not wholly inside the file", b});
    }
    {
        std::string b = good;
        Put32(b, kDataEntry, 0x9000);
        cases.push_back({"a version resource in no section", b, true});
    }
    {
        std::string b = good;
        Put32(b, kDataEntry + 4, 0x100000);
        cases.push_back({"a version resource larger than its section", b, true});
    }
    {
        std::string b = good;
        Put32(b, kVersionBlock + 40, 0x12345678);
        cases.push_back({"fixed information without its signature", b});
    }
    {
        std::string b = good;
        Put16(b, kVersionBlock + 2, 0);
        cases.push_back({"a version block without a value", b});
    }
    {
        std::string b = good;
        b[kVersionBlock + 6] = 'v';
        cases.push_back({"a version block with another key", b});
    }
    cases.push_back(
        {"a version resource in two languages", MakePeWithVersionResources({1}, {0x0409, 0x0407})});
    cases.push_back({"a version resource in two other languages",
                     MakePeWithVersionResources({1}, {0x0407, 0x040C})});
    cases.push_back({"two version resources", MakePeWithVersionResources({1, 2}, {0x0409})});
    cases.push_back({"a version resource of another name", MakePeWithVersionResources({2}, {0})});
    cases.push_back({"an image without a version resource", MakeUnversionedPe()});
    int i = 0;
    for (const Case& c : cases) {
        const std::string path = P("case" + std::to_string(i++) + ".dll");
        ASSERT_TRUE(machine().WriteFile(path, c.bytes)) << c.what;
        os::VsFixedFileInfo info{};
        EXPECT_EQ(ReadFixedFileInfo(path.c_str(), &info), VersionReadResult::kDefer) << c.what;
        if (!(c.crashesWine && OnRealSystem())) {
            ExpectTheSystemsAnswer(path, c.what);
        }
    }
    // A version resource in one language other than neutral is read.
    const std::string one = P("one.dll");
    ASSERT_TRUE(machine().WriteFile(one, MakePeWithVersionResources({1}, {0x0407})));
    os::VsFixedFileInfo info{};
    EXPECT_EQ(ReadFixedFileInfo(one.c_str(), &info), VersionReadResult::kFixedInfo);
    EXPECT_EQ(info.dwFileVersionMS, 0x00010000u);
    ExpectTheSystemsAnswer(one, "one language");
}

// A file the reader cannot open or read: the system's call then answers,
// with its error number and log line.
TEST_F(VersionResourceTest, OpenAndReadErrorsGoToTheSystem) {
    const std::string path = P("held.dll");
    ASSERT_TRUE(machine().WriteFile(path, MakeVersionedPe(1, 0, 0, 0)));
    {
        const auto held = machine().Hold(path, 0);
        ASSERT_TRUE(held);
        os::VsFixedFileInfo info{};
        EXPECT_EQ(ReadFixedFileInfo(path.c_str(), &info), VersionReadResult::kDefer);
        uint32_t ms = 0, ls = 0;
        const std::string before = Log();
        EXPECT_EQ(MyGetFileVersion(path.c_str(), &ms, &ls), -1);
        EXPECT_EQ(Log().substr(before.size()),
                  Line(6,
                       "[<MyGetFileVersion>Last Error Code=32. Couldn\xB4t get file version info "
                       "size: " +
                           path + "]"));
    }
    // Held by a program that lets others read: read as any other file.
    {
        const auto held = machine().Hold(path, os::kFileShareRead);
        ASSERT_TRUE(held);
        os::VsFixedFileInfo info{};
        EXPECT_EQ(ReadFixedFileInfo(path.c_str(), &info), VersionReadResult::kFixedInfo);
    }
    // A missing file and a directory.
    ASSERT_TRUE(machine().MakeDirs(P("dir.dll")));
    for (const std::string& p : {P("missing.dll"), P("dir.dll")}) {
        os::VsFixedFileInfo info{};
        EXPECT_EQ(ReadFixedFileInfo(p.c_str(), &info), VersionReadResult::kDefer) << p;
        ExpectTheSystemsAnswer(p, p.c_str());
    }
    // A failing size or read: the reader defers and the file is read by the
    // system as it stands.
    for (const char* op : {"GetFileSizeEx", "ReadFile"}) {
        const int hits = faults().hits();
        faults().Fail(op, os::kErrorReadFault, path, 1);
        const Answer a = Ask(path);
        EXPECT_EQ(faults().hits(), hits + 1) << op;
        EXPECT_EQ(a.result, 0) << op;
        EXPECT_EQ(a.ms, 0x00010000u) << op;
        faults().Clear();
    }
}

}  // namespace
}  // namespace zor::test
