/*
 * Checks the table of setup variables through its define, delete and listing calls, looking at the
 * return value, the table and the exact log text. The fixture opens a fresh log in the scratch
 * directory before each test, and the calls write their lines to it. Log() closes that file and
 * returns its text with the times masked, so each test calls it last. The expected texts are built
 * from the entry and exit lines below; a refused call writes its entry line and an error but no
 * exit line.
 */
#include <string>

#include "base/runstate.h"
#include "vars/variables.h"
#include "support/test_env.h"
#include "zorset.h"

namespace zor::test {
namespace {

// \xF3 is a single byte, the accented o of the ANSI code page. The escape ends before "n" because
// that is no hex digit. [TIME] is what the masking in Log() leaves in place of a time.
const std::string kDefineIn = "\r\n[TIME] \t\t\t-<ZOR_DefineSetupVariable> Inicio Funci\xF3n";
const std::string kDefineOut = "\r\n[TIME] \t\t\t-<ZOR_DefineSetupVariable> Fin Funci\xF3n";
const std::string kDeleteIn = "\r\n[TIME] \t\t\t-<ZOR_DeleteSetupVariable> Inicio Funci\xF3n";
const std::string kDeleteOut = "\r\n[TIME] \t\t\t-<ZOR_DeleteSetupVariable> Fin Funci\xF3n";

class VariablesTest : public TestEnv {
  protected:
    void SetUp() override {
        TestEnv::SetUp();
        log_ = Scratch() + "ZORSetup.log";
        OpenLog(log_);
    }
    // Closes the log before reading it, so later calls no longer reach the file unless a test
    // opens it again. A missing file reads as an empty text.
    std::string Log() {
        CloseLog();
        return MaskTimes(machine().ReadFile(log_).value_or(""));
    }
    std::string log_;
};

// The third argument decides about a name already defined: 0 refuses and keeps the old value, 1
// replaces it. "Path" and "PATH" are two entries, hence the size of 2 after three successful
// definitions.
TEST_F(VariablesTest, DefineOverwriteAndCaseSensitiveNames) {
    EXPECT_EQ(ZOR_DefineSetupVariable("Path", "C:\\A", 0), 1);
    EXPECT_EQ(ZOR_DefineSetupVariable("PATH", "C:\\B", 0), 1);
    EXPECT_EQ(ZOR_DefineSetupVariable("Path", "C:\\X", 0), 0);
    EXPECT_EQ(SetupVariables().at("Path"), "C:\\A");
    EXPECT_EQ(ZOR_DefineSetupVariable("Path", "C:\\C\\", 1), 1);
    EXPECT_EQ(SetupVariables().at("Path"), "C:\\C\\");
    EXPECT_EQ(SetupVariables().size(), 2u);
    EXPECT_EQ(Log(), kDefineIn + "\r\n[TIME] [Nueva definici\xF3n: Path = C:\\A]" + kDefineOut +
                         kDefineIn + "\r\n[TIME] [Nueva definici\xF3n: PATH = C:\\B]" + kDefineOut +
                         kDefineIn +
                         "\r\n[TIME] [ERROR: La variable Path ya est\xE1 definida y no se ha "
                         "elegido sobreescribir]" +
                         kDefineIn + "\r\n[TIME] [Nueva definici\xF3n: Path = C:\\C\\]" +
                         kDefineOut);
}

// Overwriting is allowed in both definitions, so the refusals come from the null arguments alone.
// The table stays empty and each call leaves its own message.
TEST_F(VariablesTest, NullArgumentsAreRefusedWithTheirMessages) {
    EXPECT_EQ(ZOR_DefineSetupVariable(nullptr, "v", 1), 0);
    EXPECT_EQ(ZOR_DefineSetupVariable("n", nullptr, 1), 0);
    EXPECT_EQ(ZOR_DeleteSetupVariable(nullptr), 0);
    EXPECT_TRUE(SetupVariables().empty());
    EXPECT_EQ(Log(), kDefineIn +
                         "\r\n[TIME] [ERROR: Par\xE1metro incorrecto. El nombre de la variable a "
                         "definir es nulo]" +
                         kDefineIn +
                         "\r\n[TIME] [ERROR: Par\xE1metro incorrecto. El valor de la variable es "
                         "nulo]" +
                         kDeleteIn +
                         "\r\n[TIME] [ERROR: Par\xE1metro incorrecto. El nombre de la variable a "
                         "eliminar es nulo]");
}

TEST_F(VariablesTest, DeleteNeedsTheExactName) {
    ASSERT_EQ(ZOR_DefineSetupVariable("Tools", "D:\\T", 0), 1);
    // Starts the log afresh, so that the expected text holds the three deletions and not the
    // definition above. The file is closed before it is removed and opened again.
    CloseLog();
    machine().Remove(log_);
    OpenLog(log_);
    EXPECT_EQ(ZOR_DeleteSetupVariable("TOOLS"), 0);
    EXPECT_EQ(ZOR_DeleteSetupVariable("Tools"), 1);
    // The second deletion of the same name fails like that of an unknown one, since the first took
    // the entry out.
    EXPECT_EQ(ZOR_DeleteSetupVariable("Tools"), 0);
    EXPECT_TRUE(SetupVariables().empty());
    EXPECT_EQ(Log(), kDeleteIn +
                         "\r\n[TIME] [ERROR: La variable TOOLS no se ha podido borrar porque no "
                         "existe!]" +
                         kDeleteIn + "\r\n[TIME] [Eliminada variable 'Tools']" + kDeleteOut +
                         kDeleteIn +
                         "\r\n[TIME] [ERROR: La variable Tools no se ha podido borrar porque no "
                         "existe!]");
}

// The order is that of unsigned bytes: the empty name first, then "Empty", then "PATH" before
// "Path" because 'A' (0x41) is less than 'a' (0x61), and last the name starting with 0xE1.
TEST_F(VariablesTest, ListingInByteOrderWithEmptyNamesAndValues) {
    zor::Run().SetupFlags = ZORSETUP_DONTCREATE_LOG;  // keep the definitions out of the log
    ASSERT_EQ(ZOR_DefineSetupVariable("Path", "C:\\A", 0), 1);
    ASSERT_EQ(ZOR_DefineSetupVariable("PATH", "C:\\B\\", 0), 1);
    ASSERT_EQ(ZOR_DefineSetupVariable("", "nameless", 0), 1);
    ASSERT_EQ(ZOR_DefineSetupVariable("Empty", "", 0), 1);
    ASSERT_EQ(ZOR_DefineSetupVariable("\xE1rbol", "high byte sorts last", 0), 1);
    // Logging has to be on again before the listing, which goes to the same log.
    zor::Run().SetupFlags = 0;
    WriteVariableListing();
    EXPECT_EQ(Log(),
              "\r\n[TIME] Defined variables:\r\n"
              "\t=nameless\r\n\tEmpty=\r\n\tPATH=C:\\B\\\r\n\tPath=C:\\A\r\n"
              "\t\xE1rbol=high byte sorts last\r\n");
}

// Defines and deletes a variable first, so the table is one that has been emptied. The header is
// still written, followed by a second timed line instead of entries.
TEST_F(VariablesTest, ListingOfAnEmptyTable) {
    ASSERT_EQ(ZOR_DefineSetupVariable("X", "1", 0), 1);
    ASSERT_EQ(ZOR_DeleteSetupVariable("X"), 1);
    CloseLog();
    machine().Remove(log_);
    OpenLog(log_);
    WriteVariableListing();
    EXPECT_EQ(Log(),
              "\r\n[TIME] Defined variables:\r\n\r\n[TIME] \tThere're no defined variables\r\n");
}

TEST_F(VariablesTest, OutsideARunTheLinesReachOnlyTheDebugOutput) {
    // With the log closed and the flag set, the lines arrive as debug texts without the time, tabs
    // and dash they carry in the file. The log file itself must stay empty.
    CloseLog();
    zor::Run().SetupFlags = ZORSETUP_SHOWOUTPUTDEBUGSTRING;
    ASSERT_EQ(ZOR_DefineSetupVariable("A", "1", 0), 1);
    const std::vector<std::string> expected = {
        "<ZOR_DefineSetupVariable> Inicio Funci\xF3n",
        "[Nueva definici\xF3n: A = 1]",
        "<ZOR_DefineSetupVariable> Fin Funci\xF3n",
    };
    EXPECT_EQ(debugTexts(), expected);
    EXPECT_EQ(Log(), "");
}

}  // namespace
}  // namespace zor::test
