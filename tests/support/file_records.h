// File records and a log for the tests of the file steps.
#pragma once

#include <cstring>
#include <string>

#include "base/osdetect.h"
#include "base/runstate.h"
#include "files/file_data.h"
#include "support/test_env.h"

namespace zor::test {

inline void Put(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::strncpy(field, text.c_str(), size - 1);
}

// A record as the parser makes it from "source=destination".
inline FileData FileRecord(const std::string& sourceDir, const std::string& sourceName,
                           const std::string& destDir, const std::string& destName) {
    FileData r;
    std::memset(&r, 0, sizeof r);
    Put(r.SourceDir, sizeof r.SourceDir, sourceDir);
    Put(r.SourceName, sizeof r.SourceName, sourceName);
    Put(r.DestDir, sizeof r.DestDir, destDir);
    Put(r.DestName, sizeof r.DestName, destName);
    r.InstallFile = 1;
    r.EntryKind = FileEntry;
    return r;
}

// An intermediate driver pair record.
inline FileData InfRecord(const std::string& protocol, const std::string& miniport,
                          const std::string& destDir) {
    FileData r;
    std::memset(&r, 0, sizeof r);
    Put(r.DestDir, sizeof r.DestDir, destDir);
    Put(r.ProtocolInf, sizeof r.ProtocolInf, protocol);
    Put(r.MiniportInf, sizeof r.MiniportInf, miniport);
    r.InstallFile = 1;
    r.EntryKind = InfPairEntry;
    return r;
}

// A test with a log open in its own folder of the scratch directory.
class LoggedFilesTest : public TestEnv {
  protected:
    void SetUp() override {
        TestEnv::SetUp();
        ASSERT_TRUE(machine().MakeDirs(Scratch() + "log"));
        logPath_ = Scratch() + "log\\ZORSetup.log";
        OpenLog(logPath_);
    }
    // The log so far, timestamps masked; the log stays open for more.
    std::string Log() {
        CloseLog();
        std::string text = MaskTimes(machine().ReadFile(logPath_).value_or(""));
        OpenLog(logPath_);
        return text;
    }
    // A timestamped log line of the given level, as it reaches the file.
    static std::string Line(int level, const std::string& text) {
        std::string prefix(static_cast<size_t>(level), '\t');
        if (level > 0) {
            prefix += level == 1 ? "+" : level == 2 ? "*" : level == 3 ? "-" : "\xB7";
        }
        return "\r\n[TIME] " + prefix + text;
    }
    std::string P(const std::string& name) const { return Scratch() + name; }
    std::string logPath_;
};

// A test of a file step: a source and a destination folder, named as the
// run's paths, on an NT 6.1 x64 system, with no restart operation pending
// before or after.
class FileStepTest : public LoggedFilesTest {
  protected:
    void SetUp() override {
        LoggedFilesTest::SetUp();
        machine().ClearPendingFileRenames();
        src_ = P("src\\");
        dest_ = P("dest\\");
        ASSERT_TRUE(machine().MakeDirs(src_));
        ASSERT_TRUE(machine().MakeDirs(dest_));
        Put(zor::Run().SourcePath, sizeof zor::Run().SourcePath, src_);
        Put(zor::Run().DestPath, sizeof zor::Run().DestPath, dest_);
        zor::Run().OsKind = kOsNt6x64;
    }
    void TearDown() override {
        machine().ClearPendingFileRenames();
        LoggedFilesTest::TearDown();
    }
    std::string src_;
    std::string dest_;
};

}  // namespace zor::test
