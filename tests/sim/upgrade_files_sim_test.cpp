// The file step of an NT upgrade against the simulated service control
// manager: which services it stops, when, and what it starts again.
#include <memory>
#include <string>
#include <vector>

#include "base/runstate.h"
#include "files/upgrade_files.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_service_db.h"
#include "support/driver_infs.h"
#include "support/file_records.h"
#include "support/service_run_fixture.h"
#include "support/tracing_services.h"
#include "zorset.h"

namespace zor::test {
namespace {

const std::string kManager = "ZORSetTestUfMgr";
const std::string kPlugin = "ZORSetTestUfPlug";

class UpgradeFilesSimTest : public ServiceRunTest {
  protected:
    void SetUp() override {
        ServiceRunTest::SetUp();
        src_ = Scratch() + "src\\";
        dest_ = Scratch() + "dest\\";
        ASSERT_TRUE(machine().MakeDirs(src_));
        ASSERT_TRUE(machine().MakeDirs(dest_));
        // Only kManager counts as a manager. kPlugin is left out, so it is stopped only on behalf
        // of a file that names it as owner.
        zor::Run().ManagerNames = {kManager};
        for (const std::string& name : {kManager, kPlugin}) {
            ServiceData s = Service(name);
            ASSERT_TRUE(CreateExisting(s));
            sim::SimServiceBehaviour b;
            b.requireImage = false;
            ASSERT_TRUE(sim()->services().SetBehaviour(name, b));
            ASSERT_TRUE(sim()->services().SetState(name, os::kServiceRunning));
        }
        // A running service holds its files open: they go free when the
        // service is sent its stop control.
        tracing_ = std::make_unique<ScopedTracing>();
        // Whatever the setup left in the call list is dropped, so the tests can compare the whole
        // list with what the upgrade step did.
        sim()->services().calls.clear();
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, while the base fixture still stands.
        tracing_.reset();
        ServiceRunTest::TearDown();
    }
    // A file of an owner, with old contents installed and new ones to copy.
    FileData File(const std::string& name, const std::string& owner, bool manager) {
        EXPECT_TRUE(machine().WriteFile(src_ + name, "new " + name));
        EXPECT_TRUE(machine().WriteFile(dest_ + name, "old " + name));
        FileData r = FileRecord(src_, name, dest_, name);
        Put(r.OwnerName, sizeof r.OwnerName, owner);
        r.IsManagerFile = manager ? 1 : 0;
        return r;
    }
    // The service holds the installed file open until it is stopped.
    void HeldBy(const std::string& service, const std::string& name) {
        auto h = machine().Hold(dest_ + name, 0);
        ASSERT_TRUE(h);
        // The handle moves into the tracer's list for this service and so outlives the function.
        // The service named here need not be the file's owner; a file held by a service that the
        // step does not stop stays locked throughout.
        tracing_->tracer().heldUntilStop[service].push_back(std::move(h));
    }
    std::string Installed(const std::string& name) {
        // A missing file reads as "(none)", which no test writes, so it cannot be mistaken for an
        // empty one.
        return machine().ReadFile(dest_ + name).value_or("(none)");
    }
    const std::vector<std::string>& Calls() { return sim()->services().calls; }
    os::DWORD State(const std::string& name) {
        const auto* s = sim()->services().Find(name);
        // A service that is not in the database answers 0, which is not a Windows service state;
        // those begin at 1 for stopped.
        return s ? s->state : 0;
    }

    std::string src_, dest_;
    // Passed to the upgrade both as input and as output: a test may set NeedReboot before the
    // call, and the step sets it when a restart is needed. gtest builds a new fixture for each
    // test, so it starts at 0.
    int32_t word_ = 0;
    std::unique_ptr<ScopedTracing> tracing_;
};

TEST_F(UpgradeFilesSimTest, APluginFileNotInUseStopsOnlyTheManagers) {
    std::vector<FileData> records = {File("p.dll", kPlugin, false)};
    EXPECT_EQ(UpgradeFilesOfServicesNT(1, records.data(), &word_), 1);
    EXPECT_EQ(word_, 0);
    EXPECT_EQ(Installed("p.dll"), "new p.dll");
    // The 1 is the Windows stop control. The lists are compared whole, so this also proves that
    // kPlugin, the owner of the file, was neither stopped nor started.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ControlService " + kManager + " 1",
                                                 "StartServiceA " + kManager}));
    const std::string log = Log();
    // The log holds single-byte text, where \xF3 is an accented o. The escape ends there because
    // the n after it is not a hex digit; a letter from a to f would be taken into it.
    const std::string entry =
        Line(4, "Trying to Upgrade. Src:\"" + src_ + "p.dll\" Dest:\"" + dest_ + "p.dll\"") +
        Line(5, "<StartStopServices> Inicio Funci\xF3n");
    // The managers' stop comes between the entry's line and its result.
    const size_t at = log.find(entry);
    ASSERT_NE(at, std::string::npos) << log;
    // The second search finds the first end line of any outcome. If that one were not [OK], a
    // later [OK] line would lie further on and the positions would differ.
    EXPECT_EQ(log.find("<StartStopServices> Fin Funci\xF3n[OK]", at),
              log.find("<StartStopServices> Fin Funci\xF3n", at));
    // The copy worked at the first try, so the owner's service was never looked up.
    EXPECT_EQ(log.find("Getting SCM Handle"), std::string::npos);
    EXPECT_NE(log.find(Line(3, "File upgrade finished [OK]") +
                       Line(2, "<UpgradeFilesOfServicesNT> Fin Funci\xF3n")),
              std::string::npos);
    EXPECT_EQ(progress, (std::vector<std::string>{"Upgrading file: Operation 1/100.\n"}));
}

TEST_F(UpgradeFilesSimTest, LockedPluginFilesAreCopiedWhileItsServiceIsStoppedOnce) {
    std::vector<FileData> records = {File("a.dll", kPlugin, false), File("b.dll", kPlugin, false),
                                     File("c.dll", kPlugin, false)};
    // All three files hang on the same service. The copy of a.dll is refused and leads to the
    // stop, which frees b.dll and c.dll as well, so these need no stop of their own.
    for (const char* name : {"a.dll", "b.dll", "c.dll"}) {
        HeldBy(kPlugin, name);
    }
    EXPECT_EQ(UpgradeFilesOfServicesNT(3, records.data(), &word_), 1);
    EXPECT_EQ(word_, 0) << "nothing waits for a restart";
    for (const char* name : {"a.dll", "b.dll", "c.dll"}) {
        EXPECT_EQ(Installed(name), std::string("new ") + name);
    }
    // Starting runs in the reverse order of stopping: the manager goes down first and comes up
    // last, after the plug-in.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "ControlService " + kManager + " 1", "ControlService " + kPlugin + " 1",
                           "StartServiceA " + kPlugin, "StartServiceA " + kManager}));
    EXPECT_EQ(State(kPlugin), os::kServiceRunning);
    const std::string log = Log();
    // Error 32 is the Windows sharing violation. The three messages are joined into one string, so
    // they must follow each other directly: the refused copy, then the service manager, then the
    // plug-in's own service.
    EXPECT_NE(log.find(Line(5,
                            " Couldn\xB4t copy file. The process cannot access the file because "
                            "another process has locked a portion of the file. "
                            "LastErrorCode:\"32\"") +
                       Line(5, "Getting SCM Handle. ") + "[OK]" +
                       Line(5, "[Getting service handle. SrvName=" + kPlugin + "]") + "[OK]"),
              std::string::npos)
        << log;
}

TEST_F(UpgradeFilesSimTest, AManagerFileMarksTheRunForARestartAndLaterFilesStopNothing) {
    // The order of the records matters. The manager's file comes first and sets the restart mark,
    // so the locked p.dll after it is scheduled and its service is left running.
    std::vector<FileData> records = {File("m.exe", kManager, true), File("p.dll", kPlugin, false)};
    HeldBy(kPlugin, "p.dll");
    EXPECT_EQ(UpgradeFilesOfServicesNT(2, records.data(), &word_), 1);
    EXPECT_EQ(word_, NeedReboot) << "set although the copy succeeded";
    EXPECT_EQ(Installed("m.exe"), "new m.exe");
    EXPECT_EQ(Installed("p.dll"), "old p.dll") << "scheduled for the restart";
    EXPECT_TRUE(Calls().empty()) << "no service is stopped once a restart is needed";
    const std::string log = Log();
    EXPECT_NE(log.find("The file depends of a manager service.[OK]"), std::string::npos);
    EXPECT_NE(log.find("\"The file not depends of a service or installation needs to reboot."),
              std::string::npos);
    // The old p.dll is still in place, and its replacement waits in the machine's list of renames
    // for the next start.
    ASSERT_FALSE(machine().PendingFileRenames().empty());
}

TEST_F(UpgradeFilesSimTest, EntriesOfNobodyAndUnknownPluginServices) {
    // SetUp creates no service of this name, so looking it up gives 1060, the Windows code for a
    // service that does not exist.
    const std::string unknown = "ZORSetTestUfMissing";
    std::vector<FileData> records = {File("free.txt", "", false), File("u.dll", unknown, false)};
    HeldBy(kPlugin, "u.dll");  // held by a program the step cannot stop
    EXPECT_EQ(UpgradeFilesOfServicesNT(2, records.data(), &word_), 1);
    EXPECT_EQ(Installed("free.txt"), "new free.txt");
    // A file left for the restart is no failure: the call still returns 1, and only this word
    // tells the caller.
    EXPECT_EQ(word_, NeedReboot) << "the unknown plug-in's file waits for the restart";
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ControlService " + kManager + " 1",
                                                 "StartServiceA " + kManager}))
        << "the entry of nobody stops nothing; the plug-in's stops the managers";
    EXPECT_NE(Log().find(Line(5, "[Getting service handle. SrvName=" + unknown + "]") +
                         "[LastErrorCode=\"1060\". Service doesn\xB4t exist]"),
              std::string::npos);
}

TEST_F(UpgradeFilesSimTest, ACopyFailureUnderTheIgnoreFlagKeepsThatSource) {
    zor::Run().SetupFlags = ZORSETUP_IGNORE_IF_CANTCOPYFILE | ZORSETUP_DELETE_ALL_SRCFILES;
    std::vector<FileData> records = {File("bad.txt", "", false), File("good.txt", "", false)};
    // Under its own name and the one its copy takes first.
    faults().Fail("CopyFileA", 5, "*bad.*");
    faults().Fail("MoveFileExA", 5, "*bad.*");
    EXPECT_EQ(UpgradeFilesOfServicesNT(2, records.data(), &word_), 1);
    EXPECT_TRUE(machine().Exists(src_ + "bad.txt")) << "its source is not deleted";
    EXPECT_FALSE(machine().Exists(src_ + "good.txt"));
    EXPECT_EQ(Installed("good.txt"), "new good.txt");
    // The entry that failed is reported as progress too.
    EXPECT_EQ(progress.size(), 2u);

    // Without the flag the loop ends at the failure.
    zor::Run().SetupFlags = 0;
    // The faults are still set, so bad.txt fails again. Making the records anew also writes back
    // the source of good.txt, which the first run deleted, and puts its old contents in place.
    records = {File("bad.txt", "", false), File("good.txt", "", false)};
    EXPECT_EQ(UpgradeFilesOfServicesNT(2, records.data(), &word_), 0);
    EXPECT_EQ(Installed("good.txt"), "old good.txt");
    EXPECT_NE(Log().find(Line(3, "File upgrade finished with error")), std::string::npos);
}

TEST_F(UpgradeFilesSimTest, AFailedDriverPairEndsTheLoopAndTheManagersStartAgain) {
    // Another program holds the network configuration's write lock.
    ASSERT_TRUE(machine().WriteFile(Scratch() + "abc.inf", kProtocolInf));
    ASSERT_TRUE(machine().WriteFile(Scratch() + "abcmp.inf", kMiniportInf));
    sim()->netConfig.lockHolder = u"another program";
    // The driver pair stands between two plain files, so the test sees both what was done before
    // the failure and what is left undone after it.
    std::vector<FileData> records = {
        File("p.dll", kPlugin, false),
        InfRecord(Scratch() + "abc.inf", Scratch() + "abcmp.inf", dest_),
        File("later.dll", kPlugin, false)};
    EXPECT_EQ(UpgradeFilesOfServicesNT(3, records.data(), &word_), 0);
    // The failure takes nothing back: a file copied before it stays new although the call returns
    // 0.
    EXPECT_EQ(Installed("p.dll"), "new p.dll");
    EXPECT_EQ(Installed("later.dll"), "old later.dll");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ControlService " + kManager + " 1",
                                                 "StartServiceA " + kManager}));
    EXPECT_EQ(State(kManager), os::kServiceRunning);
    const std::string log = Log();
    EXPECT_NE(log.find(Line(4, "[Upgrading IM through .inf files]")), std::string::npos);
    EXPECT_NE(log.find(Line(3, "[ERROR: IM_InstallInf return FALSE.]")), std::string::npos);
    // Only p.dll got as far as a progress message; the failed pair sent none.
    EXPECT_EQ(progress.size(), 1u);
}

TEST_F(UpgradeFilesSimTest, ARestartAlreadyNeededStopsNoService) {
    // The mark is set before the call, so even the managers are left alone. No file is held here,
    // and both are therefore copied at once.
    word_ = NeedReboot;
    std::vector<FileData> records = {File("m.exe", kManager, true), File("p.dll", kPlugin, false)};
    EXPECT_EQ(UpgradeFilesOfServicesNT(2, records.data(), &word_), 1);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(Installed("m.exe"), "new m.exe");
    EXPECT_EQ(Installed("p.dll"), "new p.dll");
}

// A full path that does not fit its 260 characters is refused, never cut:
// by the decision pass, and by the source deletion of an entry the pass
// left out.
TEST_F(UpgradeFilesSimTest, APathTooLongIsRefused) {
    FileData tooLong = File("t.dll", "", false);
    // The name is sized so that folder and name together make 261 characters: a folder of 40 gets
    // 221 letters. The scratch path must stay shorter than 261, or the unsigned subtraction wraps
    // round.
    Put(tooLong.DestName, sizeof tooLong.DestName, std::string(261 - dest_.size(), 'n'));
    std::vector<FileData> records = {tooLong, File("good.txt", "", false)};
    // Without the ignore flag the refusal gives 0, and good.txt keeps its old contents although
    // nothing is wrong with it.
    EXPECT_EQ(UpgradeFilesOfServicesNT(2, records.data(), &word_), 0);
    EXPECT_EQ(Installed("good.txt"), "old good.txt");
    const std::string refused = Line(4, "[ERROR: The full path is too long: Src:\"" + src_ +
                                            "t.dll\" Dest:\"" + dest_ + tooLong.DestName + "\"]");
    EXPECT_NE(Log().find(refused), std::string::npos);
    // With this flag the bad entry is passed over and the run goes on. Source deletion is switched
    // on as well, to show that it spares the file that was not installed.
    zor::Run().SetupFlags = ZORSETUP_IGNORE_IF_ERRORCHECKING | ZORSETUP_DELETE_ALL_SRCFILES;
    records = {tooLong, File("good.txt", "", false)};
    StartLog();
    EXPECT_EQ(UpgradeFilesOfServicesNT(2, records.data(), &word_), 1);
    EXPECT_EQ(Installed("good.txt"), "new good.txt");
    EXPECT_TRUE(machine().Exists(src_ + "t.dll")) << "its source is not deleted";
    EXPECT_FALSE(machine().Exists(src_ + "good.txt"));
    const std::string log = Log();
    EXPECT_NE(log.find(Line(5, "File is not checked to install: Src:\"" + src_ + "t.dll\"") +
                       " Dest:\"" + dest_ + tooLong.DestName + "\"" + refused),
              std::string::npos)
        << log;
}

TEST_F(UpgradeFilesSimTest, NoRecordsOrBadArguments) {
    // A count of 0 is a success even with a null array. A null word or a negative count is an
    // error, and it is found before any service is touched.
    EXPECT_EQ(UpgradeFilesOfServicesNT(0, nullptr, &word_), 1);
    FileData r = File("x", "", false);
    EXPECT_EQ(UpgradeFilesOfServicesNT(1, &r, nullptr), 0);
    EXPECT_EQ(UpgradeFilesOfServicesNT(-1, &r, &word_), 0);
    const std::string log = Log();
    EXPECT_NE(log.find(Line(3, "[There are no files to upgrade.]")), std::string::npos);
    EXPECT_NE(log.find(Line(3, "[ERROR: Incorrect parameters]")), std::string::npos);
    EXPECT_TRUE(Calls().empty());
}

}  // namespace
}  // namespace zor::test
