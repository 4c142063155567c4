/*
 * Checks the exact bytes that the log writer puts into its file and the calls that the progress
 * counter makes to a registered callback. The log tests write through WriteLog or LogF to a file
 * opened in SetUp, then close it and compare its whole content. The progress tests collect
 * callback calls in a global list and compare them with the counters in zor::Run(). That run state
 * is shared with the code under test: its SetupFlags decide where a log text goes.
 */
#include <cstring>
#include <string>

#include "base/log.h"
#include "base/runstate.h"
#include "platform/sim/sim_machine.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

class LogTest : public TestEnv {
  protected:
    // The base class goes first because the log path needs its scratch directory. Opening the log
    // writes nothing by itself, so expected texts begin with the first WriteLog.
    void SetUp() override {
        TestEnv::SetUp();
        logPath_ = Scratch() + "ZORSetup.log";
        SetClock(14, 3, 27, 51);
        OpenLog(logPath_);
    }
    // Sets the simulated clock only. On the real backend the stamps stay those of the real time,
    // so tests that compare stamps pass both sides through ForBackend or skip.
    void SetClock(int h, int m, int s, int ms) {
        if (sim()) {
            sim()->SetLocalTime({2026, 12, 2, 22, static_cast<os::WORD>(h),
                                 static_cast<os::WORD>(m), static_cast<os::WORD>(s),
                                 static_cast<os::WORD>(ms)});
        }
    }
    // Closes the log before reading it, so call it once, after the last write. "<no log>" tells a
    // missing file from an empty one.
    std::string Log() {
        CloseLog();
        return machine().ReadFile(logPath_).value_or("<no log>");
    }
    std::string logPath_;
};

TEST_F(LogTest, LevelsMarkersAndAppendedSuffixAreByteExact) {
    struct Row {
        int level;
        const char* text;
        const char* expected;
    };
    // A timestamped line begins with its line break instead of ending with one, so a later text
    // can continue it. The level gives the number of tabs, then comes a marker: none at 0, and the
    // same one at 4 and 5. The literals are split after \xB7 because "C" and "f" are hex digits
    // and would be read as part of the escape.
    const Row rows[] = {
        {0, "******INSTALL START******", "\r\n[14:03:27:051] ******INSTALL START******"},
        {1, "[Inicio instalaci\xF3n]", "\r\n[14:03:27:051] \t+[Inicio instalaci\xF3n]"},
        {2, "two", "\r\n[14:03:27:051] \t\t*two"},
        {3, "three", "\r\n[14:03:27:051] \t\t\t-three"},
        {4, "Creating key fields finished [OK]",
         "\r\n[14:03:27:051] \t\t\t\t\xB7"
         "Creating key fields finished [OK]"},
        {5, "five",
         "\r\n[14:03:27:051] \t\t\t\t\t\xB7"
         "five"},
    };
    std::string expected;
    for (const Row& r : rows) {
        EXPECT_EQ(WriteLog(r.text, 1, r.level), 1);
        expected += r.expected;
    }
    // Without a timestamp the text gets no line break, tabs or marker, whatever its level, and
    // lands on the end of the line before.
    EXPECT_EQ(WriteLog("[OK]", 0, 0), 1);
    expected += "[OK]";
    EXPECT_EQ(WriteLog("line one\nline two\n", 0, 3), 1);
    expected += "line one\r\nline two\r\n";
    EXPECT_EQ(ForBackend(Log()), ForBackend(expected));
}

TEST_F(LogTest, TimestampFollowsTheClock) {
    if (!sim()) {
        GTEST_SKIP() << "the real clock is not the test's to set";
    }
    SetClock(9, 5, 7, 3);
    WriteLog("a", 1, 0);
    // One hour, one minute, one second and 997 ms: 003 + 997 carries into the seconds, so
    // 09:05:07:003 becomes 10:06:09:000.
    sim()->Advance(3600000 + 60000 + 1000 + 997);
    WriteLog("b", 1, 0);
    EXPECT_EQ(Log(), "\r\n[09:05:07:003] a\r\n[10:06:09:000] b");
}

TEST_F(LogTest, LongTextsAreCutTo1023Characters) {
    const std::string longText(3000, 'x');
    EXPECT_EQ(WriteLog(longText.c_str(), 0, 0), 1);
    EXPECT_EQ(WriteLog(longText.c_str(), 1, 2), 1);
    const std::string log = Log();
    // The untimestamped line is 1023 characters; the timestamped one is
    // "\n" + "[hh:mm:ss:mmm] " + two tabs + "*" + the text, 1023 in all (the
    // line end becomes two bytes in the file).
    const std::string stamped = "\r\n[14:03:27:051] \t\t*" + std::string(1023 - 19, 'x');
    // The 19 taken off above are 1 line break, 15 stamp characters, 2 tabs and 1 marker, which
    // leaves 1004 of the 3000 x's.
    EXPECT_EQ(log.size(), 1023u + 1024u);
    EXPECT_EQ(log.substr(0, 1023), std::string(1023, 'x'));
    EXPECT_EQ(ForBackend(log.substr(1023)), ForBackend(stamped));
}

TEST_F(LogTest, NullTextOrNegativeLevelWritesNothingAnywhere) {
    // Debug output is switched on so that a refused text would show up there as well.
    zor::Run().SetupFlags = ZORSETUP_SHOWOUTPUTDEBUGSTRING;
    EXPECT_EQ(WriteLog(nullptr, 1, 0), 0);
    EXPECT_EQ(WriteLog("text", 1, -1), 0);
    EXPECT_EQ(WriteLog("text", 0, -5), 0);
    EXPECT_EQ(Log(), "");
    EXPECT_TRUE(debugTexts().empty());
}

TEST_F(LogTest, DebugOutputAndDontCreateLogBits) {
    struct Row {
        uint32_t flags;
        bool toFile;
        bool toDebug;
    };
    // The two bits work independently, and WriteLog returns 1 even in the row where the text goes
    // nowhere.
    const Row rows[] = {
        {0, true, false},
        {ZORSETUP_SHOWOUTPUTDEBUGSTRING, true, true},
        {ZORSETUP_DONTCREATE_LOG, false, false},
        {ZORSETUP_DONTCREATE_LOG | ZORSETUP_SHOWOUTPUTDEBUGSTRING, false, true},
    };
    std::string expectedFile;
    std::vector<std::string> expectedDebug;
    int i = 0;
    for (const Row& r : rows) {
        zor::Run().SetupFlags = r.flags;
        // Each row has its own text, so a write that is missing or went to the wrong place shows
        // in the comparison.
        const std::string text = "row " + std::to_string(i++);
        EXPECT_EQ(WriteLog(text.c_str(), 0, 1), 1) << text;
        if (r.toFile) {
            expectedFile += text;
        }
        if (r.toDebug) {
            expectedDebug.push_back(text);  // the text alone, unformatted
        }
    }
    EXPECT_EQ(Log(), expectedFile);
    EXPECT_EQ(debugTexts(), expectedDebug);
}

TEST_F(LogTest, WithoutAnOpenLogOnlyTheDebugOutputIsReached) {
    CloseLog();
    zor::Run().SetupFlags = ZORSETUP_SHOWOUTPUTDEBUGSTRING;
    // A closed log is no failure: the result is still 1, and the debug text carries no stamp
    // although one was asked for.
    EXPECT_EQ(WriteLog("between runs", 1, 0), 1);
    EXPECT_EQ(debugTexts(), std::vector<std::string>{"between runs"});
    EXPECT_EQ(Log(), "");
}

TEST_F(LogTest, FormattedTextIsCutNotOverrun) {
    const std::string big(2000, 'y');
    // The limit covers the formatted result: "[" and 1022 y's make 1023 characters, and the
    // closing bracket is cut.
    EXPECT_EQ(LogF(0, 0, "[%s]", big.c_str()), 1);
    EXPECT_EQ(Log(), "[" + std::string(1022, 'y'));
}

// ---- Progress ---------------------------------------------------------------

struct Call {
    int32_t total;
    int32_t done;
    // A copy, so each text can still be compared after later steps have replaced the current one.
    std::string text;
    void* context;
};
// Global because the callback is a plain function; SetUp empties it, or calls from an earlier test
// would be counted.
std::vector<Call> g_calls;
void ZORAPI Record(int32_t total, int32_t done, const char* text, void* context) {
    g_calls.push_back({total, done, text, context});
}

class ProgressTest : public TestEnv {
  protected:
    void SetUp() override {
        TestEnv::SetUp();
        g_calls.clear();
    }
};

TEST_F(ProgressTest, StartAndStepsCallTheCallbackWithTheirTexts) {
    int context = 0;
    ASSERT_EQ(ZOR_RegisterProgressCallback(&Record, &context), 1);
    // The start makes a call of its own with 0 done, hence four calls for three steps.
    ProgressStart(10);
    ProgressStep("Copying file");
    ProgressStep("Copying file");
    ProgressStep("Creating registry key");
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[0].total, 10);
    EXPECT_EQ(g_calls[0].done, 0);
    EXPECT_EQ(g_calls[0].text, "Installation start");
    EXPECT_EQ(g_calls[2].done, 2);
    EXPECT_EQ(g_calls[3].total, 10);
    EXPECT_EQ(g_calls[3].done, 3);
    // The number done is the total less what remains: 10 - 7 = 3.
    EXPECT_EQ(g_calls[3].text, "Creating registry key: Operation 3/10.\n");
    for (const Call& c : g_calls) {
        EXPECT_EQ(c.context, &context);
    }
    EXPECT_EQ(zor::Run().ProgressRemaining, 7);
    EXPECT_STREQ(zor::Run().ProgressText, "Creating registry key: Operation 3/10.\n");
}

TEST_F(ProgressTest, NullCallbackStillCountsDownAndReRegisteringResumes) {
    ASSERT_EQ(ZOR_RegisterProgressCallback(&Record, nullptr), 1);
    ProgressStart(3);
    ASSERT_EQ(ZOR_RegisterProgressCallback(nullptr, nullptr), 1);
    // Not reported to anyone but still counted, so the next reported step is number 2 and not 1.
    ProgressStep("Deleting file");
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(zor::Run().ProgressRemaining, 2);
    int context2 = 0;
    ASSERT_EQ(ZOR_RegisterProgressCallback(&Record, &context2), 1);
    ProgressStep("Deleting file");
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].done, 2);
    EXPECT_EQ(g_calls[1].context, &context2);
    EXPECT_EQ(g_calls[1].text, "Deleting file: Operation 2/3.\n");
}

TEST_F(ProgressTest, DoneMayExceedTotal) {
    ASSERT_EQ(ZOR_RegisterProgressCallback(&Record, nullptr), 1);
    ProgressStart(1);
    ProgressStep("Upgrading file");
    ProgressStep("Deleting file");
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[2].text, "Deleting file: Operation 2/1.\n");
    // The count is not held at zero: two steps from a total of 1 leave -1, and 1 - (-1) gives the
    // 2 in the text.
    EXPECT_EQ(zor::Run().ProgressRemaining, -1);
}

}  // namespace
}  // namespace zor::test
