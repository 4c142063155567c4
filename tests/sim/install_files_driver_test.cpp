// The driver pairs of the file steps against the simulated network
// configuration engine (Wine only stubs the engine).
#include <string>
#include <vector>

#include "base/osdetect.h"
#include "base/runstate.h"
#include "files/install_files.h"
#include "platform/sim/sim_machine.h"
#include "support/driver_infs.h"
#include "support/file_records.h"

namespace zor::test {
namespace {

class InstallFilesDriverTest : public LoggedFilesTest {
  protected:
    void SetUp() override {
        LoggedFilesTest::SetUp();
        dest_ = P("dest\\");
        ASSERT_TRUE(machine().MakeDirs(dest_));
        ASSERT_TRUE(machine().MakeDirs(P("net")));
        ASSERT_TRUE(machine().WriteFile(P("net\\abc.inf"), kProtocolInf));
        ASSERT_TRUE(machine().WriteFile(P("net\\abcmp.inf"), kMiniportInf));
        ASSERT_TRUE(machine().WriteFile(P("net\\x.dll"), "x"));
        Put(zor::Run().DestPath, sizeof zor::Run().DestPath, dest_);
        zor::Run().OsKind = kOsNt6x64;
    }
    sim::SimNetConfig& net() { return sim()->netConfig; }
    FileData Pair(const std::string& owner, const char* customName = nullptr) {
        FileData r = InfRecord(P("net\\abc.inf"), P("net\\abcmp.inf"), dest_);
        Put(r.OwnerName, sizeof r.OwnerName, owner);
        if (customName) {
            r.HasCustomServiceName = 1;
            Put(r.CustomServiceName, sizeof r.CustomServiceName, customName);
        }
        return r;
    }
    std::string dest_;
    int32_t result_ = 0;
};

TEST_F(InstallFilesDriverTest, InstallsThePairAndGoesOnAfterAFailure) {
    std::vector<FileData> records = {Pair("Agent"),
                                     FileRecord(P("net\\"), "x.dll", dest_, "x.dll")};
    zor::Run().SetupFlags = 0;
    EXPECT_EQ(InstallFiles(2, records.data(), &result_), 1);
    EXPECT_EQ(net().components.count(u"abc_filter"), 1u);
    const std::string protocolLines = Line(4, "[Installing IM through .inf files]") +
                                      Line(5, "[Protocol .inf = " + P("net\\abc.inf") + "]") +
                                      Line(5, "[Miniport .inf = " + P("net\\abcmp.inf") + "]");
    EXPECT_NE(Log().find(protocolLines + "[OK]"), std::string::npos);

    // Another program holds the engine's lock: the pair fails, the file
    // after it is still copied, and the step fails.
    net().components.clear();
    net().lockHolder = u"another program";
    machine().Remove(dest_ + "x.dll");
    const size_t before = Log().size();
    EXPECT_EQ(InstallFiles(2, records.data(), &result_), 0);
    EXPECT_TRUE(net().components.empty());
    EXPECT_TRUE(machine().Exists(dest_ + "x.dll"));
    const std::string log = Log().substr(before);
    EXPECT_NE(log.find(protocolLines + Line(3, "[ERROR: IM_InstallInf return FALSE.]")),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(Line(3, "Some file couldn\xB4t be copied or deleted.")), std::string::npos);
}

TEST_F(InstallFilesDriverTest, EachComponentIsUninstalledOnce) {
    net().components[u"abc_filter"] = {u"abc_filter", os::kGuidDevClassNetService};
    // The first pair names its id by the custom name, the second by its
    // owner; the third is a component that is not installed.
    std::vector<FileData> records = {Pair("Agent", "abc_filter"), Pair("abc_filter"),
                                     Pair("Missing_Filter")};
    zor::Run().ProgressTotal = zor::Run().ProgressRemaining = 10;
    EXPECT_EQ(UninstallFiles(3, records.data(), &result_), 0);
    EXPECT_TRUE(net().components.empty());
    EXPECT_EQ(zor::Run().ProgressRemaining, 7);
    // The id kept in the record is the one read from it, letter case and all.
    EXPECT_STREQ(records[2].OwnerName, "Missing_Filter");
    const std::string deleting = Line(3, "[Deleting file: " + dest_ + "]");
    EXPECT_EQ(Log(), Line(2, "<UninstallFiles> Inicio Funci\xF3n") + deleting +
                         Line(3, "[Uninstalling IM: \"abc_filter\" ]") + "[OK]" +
                         // The destination directory is empty: every record tries it.
                         "[Deleting directory: " + dest_ + "][OK]" + deleting +
                         Line(3, "[Uninstalling IM: \"abc_filter\" ]") +
                         Line(3,
                              "[WARNING: Skipping the uninstalling of abc_filter because it had "
                              "already been uninstalled]") +
                         deleting + Line(3, "[Uninstalling IM: \"Missing_Filter\" ]") +
                         Line(3,
                              "[ERROR: IM_Uninstall return FALSE while trying to uninstall "
                              "Missing_Filter]") +
                         Line(2, "<UninstallFiles> Fin Funci\xF3n"));
}

}  // namespace
}  // namespace zor::test
