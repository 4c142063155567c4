// The intermediate driver steps that the real system carries out as far as
// it can: INF reading, the INF copy, the reports and their failures.
#include <cstring>
#include <string>
#include <vector>

#include "imdriver/im_driver.h"
#include "imdriver/im_netcfg.h"
#include "platform/platform.h"
#include "platform/sim/sim_machine.h"
#include "support/driver_infs.h"
#include "support/test_env.h"
#include "support/utf16.h"

namespace zor::test {
namespace {

using Texts = std::vector<std::string>;

// Installing copies INFs into the system's store under names the store picks, so this fixture
// keeps the bytes of what WriteInf wrote and finds the copies again by content.
class ImDriverTest : public TestEnv {
  protected:
    // Copies left in the store would upset later tests that count the same text, such as the
    // checks for exactly one copy or none of kProtocolInf. A text written twice does no harm: the
    // second pass looks the store up afresh.
    void TearDown() override {
        for (const std::string& bytes : written_) {
            for (const std::string& stored : StoredCopies(bytes)) {
                machine().Remove(stored);
                // Windows keeps a precompiled .pnf beside an installed INF. Cutting the
                // four-character extension turns oem3.inf into oem3.pnf.
                machine().Remove(stored.substr(0, stored.size() - 4) + ".pnf");
            }
        }
        TestEnv::TearDown();
    }
    // Writes an INF into the scratch directory; returns its path.
    std::string WriteInf(const std::string& name, const std::string& text) {
        // The content is kept rather than the path, since a copy in the store shares only its
        // bytes with the source. An INF written directly with machine().WriteFile is not tracked
        // and must not reach the store.
        written_.push_back(text);
        const std::string path = Scratch() + name + ".inf";
        // EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns a string.
        EXPECT_TRUE(machine().WriteFile(path, text));
        return path;
    }
    // The INFs of the system's store that hold these bytes (the store
    // chooses their names).
    std::vector<std::string> StoredCopies(const std::string& bytes) {
        std::vector<std::string> found;
        const std::string store = WindowsDir() + "\\inf\\";
        for (const std::string& name : machine().List(store)) {
            // The size test comes first: on a shorter name, size() - 4 would wrap round and substr
            // would throw. Extensions in mixed case, such as .Inf, are passed over.
            const bool inf = name.size() > 4 && (name.substr(name.size() - 4) == ".inf" ||
                                                 name.substr(name.size() - 4) == ".INF");
            if (inf && machine().ReadFile(store + name) == bytes) {
                found.push_back(store + name);
            }
        }
        return found;
    }
    // Reports pile up over a whole test, so a test that checks in several rounds has to remember
    // where each round began.
    Texts Debug() const { return Narrow(debugTextsW()); }
    std::vector<std::string> written_;
};

// Each row gives an INF, the code GetInfComponentId must return and the id it must hand out. The
// "decorated" row shows that quotes and the trailing comment are dropped, the case is kept and the
// second models line is ignored. In "noid" the line has an install section but no id after it,
// which gives E_FAIL.
TEST_F(ImDriverTest, ComponentIdComesFromTheFirstModelsLine) {
    struct Row {
        const char* name;
        const char* text;  // null: no file
        uint32_t code;
        const char* id;
    };
    // Put before the rows that have no [Version] section of their own. Without a signature the
    // read ends in kErrorWrongInfStyle before the missing sections could matter.
    const std::string version = "[Version]\r\nSignature=\"$Windows NT$\"\r\n";
    const Row rows[] = {
        {"example", kProtocolInf, 0, "abc_filter"},
        {"decorated",
         "[Manufacturer]\r\n\"Kellmar\" = Models, NTamd64\r\n[Models]\r\n"
         "\"First\" = A.ndi, \"Abc_Mixed\" ; kept as written\r\n\"Second\" = B.ndi, other\r\n",
         0, "Abc_Mixed"},
        {"nomanufacturer", "[Models]\r\nx = y, z\r\n", os::kErrorLineNotFound, ""},
        {"nomodels", "[Manufacturer]\r\nm = Models\r\n", os::kErrorLineNotFound, ""},
        {"noid", "[Manufacturer]\r\nm = Models\r\n[Models]\r\nx = Install.ndi\r\n",
         static_cast<uint32_t>(os::kEFail), ""},
        {"missing", nullptr, static_cast<uint32_t>(os::HresultFromWin32(os::kErrorFileNotFound)),
         ""},
        {"unsigned", "[Manufacturer]\r\nm = Models\r\n[Models]\r\nx = y, z\r\n",
         os::kErrorWrongInfStyle, ""},
    };
    for (const Row& r : rows) {
        std::string path = Scratch() + r.name + ".inf";
        if (r.text != nullptr) {
            // "example" is a whole INF already, and "unsigned" must stay without the section to
            // get its error.
            const std::string text =
                std::strcmp(r.name, "unsigned") == 0 || std::strcmp(r.name, "example") == 0
                    ? r.text
                    : version + r.text;
            ASSERT_TRUE(machine().WriteFile(path, text));
        }
        // A pointer that is neither null nor valid: the function has to overwrite it on failure
        // too, or the Narrow call below would read from address 1.
        char16_t* id = reinterpret_cast<char16_t*>(1);
        const os::HRESULT code = GetInfComponentId(Wide(path).c_str(), &id);
        EXPECT_EQ(static_cast<uint32_t>(code), r.code) << r.name;
        EXPECT_EQ(id ? Narrow(id) : std::string(), r.id) << r.name;
        if (id != nullptr) {
            // The id is task memory owned by the caller, so each successful read needs this call.
            os::NetCfg().CoTaskMemFree(id);
        }
    }
}

// The component id is read from the protocol INF first, so a failure there ends IM_InstallInf
// before the engine or the store is used. The miniport INF is sound, which leaves the protocol INF
// as the only cause.
TEST_F(ImDriverTest, UnreadableProtocolInfIsReportedAndNothingIsInstalled) {
    const std::string missing = Scratch() + "missing.inf";
    // Has a signature but no [Manufacturer] section, so the file opens and the search for the line
    // fails with 0xe0000102. That report carries no cause text, unlike the one for the missing
    // file.
    const std::string bare = WriteInf("zt_bare", "[Version]\r\nSignature=\"$Chicago$\"\r\n");
    const std::string miniport = WriteInf("zt_mp", kMiniportInf);
    EXPECT_EQ(IM_InstallInf(missing.c_str(), miniport.c_str()), 0);
    EXPECT_EQ(IM_InstallInf(bare.c_str(), miniport.c_str()), 0);
    EXPECT_EQ(Debug(), (Texts{"Error 0x80070002: Error reading the INF file " + missing +
                                  ".\n\nPossible cause:\n\nFile not found.\r\n",
                              "Error 0xe0000102: Error reading the INF file " + bare + "."}));
    if (sim()) {
        EXPECT_TRUE(sim()->netConfig.calls.empty());
        EXPECT_TRUE(sim()->netConfig.infSources.empty());
    }
}

TEST_F(ImDriverTest, PathsAreConvertedWithTheAnsiCodePage) {
    // A name with an accented letter, in Windows-1252.
    const std::string missing = Scratch() + "instalaci\xF3n.inf";
    // The same path serves for both arguments, as the protocol read fails before the miniport path
    // is opened. That is why one report is expected.
    EXPECT_EQ(IM_InstallInf(missing.c_str(), missing.c_str()), 0);
    ASSERT_EQ(debugTextsW().size(), 1u);
    // Compared as UTF-16, so that byte F3 is seen to have become the single unit U+00F3.
    EXPECT_EQ(debugTextsW()[0], u"Error 0x80070002: Error reading the INF file " + Wide(Scratch()) +
                                    u"instalaci\u00F3n.inf." +
                                    u"\n\nPossible cause:\n\nFile not found.\r\n");
}

// The protocol INF is copied first and the miniport INF second, so here the first copy succeeds
// and the second fails. Both the copy step and the installation around it report, in that order,
// with the same code.
TEST_F(ImDriverTest, MiniportInfThatCannotBeCopiedStopsTheInstallation) {
    const std::string protocol = WriteInf("zt_proto", kProtocolInf);
    const std::string miniport = Scratch() + "gone.inf";
    EXPECT_EQ(IM_InstallInf(protocol.c_str(), miniport.c_str()), 0);
    const std::string cause = "\n\nPossible cause:\n\nFile not found.\r\n";
    EXPECT_EQ(Debug(),
              (Texts{"Error 0x80070002: Error instalando INF: " + miniport + "." + cause,
                     "Error 0x80070002: Couldn't install the network component." + cause}));
    // The protocol INF stays in the store: the failed second copy does not take the first one
    // back.
    EXPECT_EQ(StoredCopies(kProtocolInf).size(), 1u);
    if (sim()) {
        // Copied from the directory it was in; the engine installed nothing.
        ASSERT_EQ(sim()->netConfig.infSources.size(), 1u);
        EXPECT_EQ(sim()->netConfig.infSources.begin()->second.mediaType, os::kSpostPath);
        EXPECT_EQ(Narrow(sim()->netConfig.infSources.begin()->second.location), Scratch());
        for (const std::string& call : sim()->netConfig.calls) {
            // rfind with position 0 matches only at the start of the text, so this says that no
            // recorded call begins with "Install".
            EXPECT_NE(call.rfind("Install", 0), 0u) << call;
        }
        // The failure path must still give back the lock, balance the COM initialisation and
        // release the objects it obtained.
        EXPECT_TRUE(sim()->netConfig.lockHolder.empty());
        EXPECT_EQ(sim()->netConfig.comInitialized, 0);
        EXPECT_EQ(sim()->netConfig.liveObjects, 0);
    }
}

// Both copies are checked whatever the result, because they are made before the engine is asked to
// install. On Wine the installation then fails, yet the store holds the pair.
TEST_F(ImDriverTest, InfPairReachesTheStoreBeforeTheEngineInstalls) {
    const std::string protocol = WriteInf("zt_proto", kProtocolInf);
    const std::string miniport = WriteInf("zt_mp", kMiniportInf);
    const int result = IM_InstallInf(protocol.c_str(), miniport.c_str());
    EXPECT_EQ(StoredCopies(kProtocolInf).size(), 1u);
    EXPECT_EQ(StoredCopies(kMiniportInf).size(), 1u);
    if (sim()) {
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(Debug().empty());
    } else {
        // Wine's engine answers E_NOTIMPL where it would install.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Debug(), Texts{"Error 0x80004001: Couldn't install the network component."
                                 "\n\nPossible cause:\n\nNot implemented.\r\n"});
    }
}

TEST_F(ImDriverTest, EngineThatCannotBeCreatedIsReported) {
    const std::string protocol = WriteInf("zt_proto", kProtocolInf);
    const std::string miniport = WriteInf("zt_mp", kMiniportInf);
    // The fault stays in force for both calls below. Installing reports once, while uninstalling
    // reports the engine and then its own failure, which makes three texts.
    faults().Fail("CoCreateInstance", static_cast<os::DWORD>(os::kEFail));
    // A writable array, since IM_Uninstall lowers the id in place.
    char id[] = "Abc_Filter";
    EXPECT_EQ(IM_InstallInf(protocol.c_str(), miniport.c_str()), 0);
    EXPECT_EQ(IM_Uninstall(id), 0);
    const std::string cause = "\n\nPossible cause:\n\nCall failed.\r\n";
    EXPECT_EQ(Debug(), (Texts{"Error 0x80004005: Couldn't the get notify object interface." + cause,
                              "Error 0x80004005: Couldn't get the notify object interface." + cause,
                              "Error 0x80004005: Error uninstalling" + cause}));
    // The caller's id is lowered even though the engine was never obtained.
    EXPECT_STREQ(id, "abc_filter");
}

TEST_F(ImDriverTest, EngineThatCannotBeHadIsReportedAndLeftAsFound) {
    const std::string protocol = WriteInf("zt_proto", kProtocolInf);
    const std::string miniport = WriteInf("zt_mp", kMiniportInf);
    struct Row {
        const char* op;
        os::HRESULT error;
        std::string report;  // after "Couldn't ... notify object interface."
    };
    // S_FALSE is a success code in COM, so a check for failure codes alone would take the lock as
    // held. It has to come out as 0x8004a024 instead.
    const Row rows[] = {
        {"AcquireWriteLock", os::kSFalse, "Error 0x8004a024: "},  // held, holder unnamed
        {"AcquireWriteLock", os::kEFail, "Error 0x80004005: "},
        {"Initialize", os::kNetCfgEInUse, "Error 0x8004a022: "},
    };
    const std::string failed = "\n\nPossible cause:\n\nCall failed.\r\n";
    for (const Row& r : rows) {
        // Marks where this row's reports begin, as the earlier rows' texts are still in the list.
        const size_t before = debugTextsW().size();
        // Two failures: one for the install and one for the uninstall that follows.
        faults().Fail(r.op, static_cast<os::DWORD>(r.error), "", 2);
        char id[] = "abc_filter";
        EXPECT_EQ(IM_InstallInf(protocol.c_str(), miniport.c_str()), 0) << r.op;
        EXPECT_EQ(IM_Uninstall(id), 0) << r.op;
        // Of these codes only E_FAIL has a system message to quote; the two network configuration
        // codes end after the sentence.
        const std::string cause = r.error == os::kEFail ? failed : "";
        const Texts all = Debug();
        EXPECT_EQ(Texts(all.begin() + static_cast<long>(before), all.end()),
                  (Texts{r.report + "Couldn't the get notify object interface." + cause,
                         r.report + "Couldn't get the notify object interface." + cause,
                         r.report + "Error uninstalling" + cause}))
            << r.op;
    }
    // The engine is obtained before the INFs are copied, so a failure to get it leaves the store
    // untouched.
    EXPECT_TRUE(StoredCopies(kProtocolInf).empty());
    // The lock was given back each time: the engine can be had again.
    os::NetCfgObject* netCfg = nullptr;
    char16_t* holder = nullptr;
    // ASSERT, because the object is handed to ReleaseINetCfg below. The same true goes to both
    // calls, so that the lock taken here is also given back.
    ASSERT_EQ(GetINetCfg(true, kNetCfgClientName, &netCfg, &holder), os::kSOk);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(ReleaseINetCfg(netCfg, true), os::kSOk);
    if (sim()) {
        EXPECT_TRUE(sim()->netConfig.lockHolder.empty());
        EXPECT_EQ(sim()->netConfig.comInitialized, 0);
        EXPECT_EQ(sim()->netConfig.liveObjects, 0);
    }
}

// A host program whose thread is in the multithreaded apartment: the engine
// is had and given back, and the host's own COM initialisation stays.
TEST_F(ImDriverTest, TheHostsMultithreadedApartmentIsLeftInPlace) {
    // COM refuses to initialise a thread in a different mode from the one it is in, and such a
    // refusal must not be matched by an uninitialise, or the host's own would be undone.
    ASSERT_TRUE(machine().EnterMultithreadedApartment());
    os::NetCfgObject* netCfg = nullptr;
    char16_t* holder = nullptr;
    const os::HRESULT code = GetINetCfg(true, kNetCfgClientName, &netCfg, &holder);
    EXPECT_EQ(code, os::kSOk);
    // A plain condition instead of an ASSERT, which would leave the test with the thread still in
    // the apartment.
    if (code == os::kSOk) {
        EXPECT_EQ(ReleaseINetCfg(netCfg, true), os::kSOk);
    }
    EXPECT_TRUE(machine().InApartment()) << "the host's initialisation was undone";
    // A failure on the way undoes nothing of the host's either.
    faults().Fail("CoCreateInstance", static_cast<os::DWORD>(os::kEFail));
    EXPECT_NE(GetINetCfg(true, kNetCfgClientName, &netCfg, &holder), os::kSOk);
    faults().Clear();
    EXPECT_TRUE(machine().InApartment());
    // Balances EnterMultithreadedApartment, so the count checked below can reach zero.
    machine().LeaveApartment();
    if (sim()) {
        EXPECT_EQ(sim()->netConfig.comInitialized, 0);
        EXPECT_EQ(sim()->netConfig.liveObjects, 0);
    }
}

// No component has this id. The texts are searched rather than compared whole, which leaves the
// error code at their start open.
TEST_F(ImDriverTest, UninstallLowersTheCallersIdAndReportsAMissingComponent) {
    char id[] = "ABC_Filter2";
    EXPECT_EQ(IM_Uninstall(id), 0);
    EXPECT_STREQ(id, "abc_filter2");
    const Texts texts = Debug();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find(": Couldn't get an interface pointer to abc_filter2."),
              std::string::npos)
        << texts[0];
    EXPECT_NE(texts[1].find(": Error uninstalling"), std::string::npos) << texts[1];
}

TEST_F(ImDriverTest, ArgumentsThatCannotBeConvertedAreRefused) {
    const std::string protocol = WriteInf("zt_proto", kProtocolInf);
    const std::string miniport = WriteInf("zt_mp", kMiniportInf);
    char id[] = "abc_filter";
    // A null argument gives 0 without any report, unlike a conversion that fails.
    EXPECT_EQ(IM_InstallInf(nullptr, miniport.c_str()), 0);
    EXPECT_EQ(IM_InstallInf(protocol.c_str(), nullptr), 0);
    EXPECT_EQ(IM_Uninstall(nullptr), 0);
    EXPECT_TRUE(Debug().empty());

    // The pattern picks out one argument by its ending, as the scratch path before it varies. In
    // the next round the protocol path converts and only the miniport path fails.
    faults().Fail("MultiByteToWideChar", os::kErrorInvalidParameter, "*zt_proto.inf", 1);
    EXPECT_EQ(IM_InstallInf(protocol.c_str(), miniport.c_str()), 0);
    faults().Fail("MultiByteToWideChar", os::kErrorInvalidParameter, "*zt_mp.inf", 1);
    EXPECT_EQ(IM_InstallInf(protocol.c_str(), miniport.c_str()), 0);
    faults().Fail("MultiByteToWideChar", os::kErrorInvalidParameter, "abc_filter", 1);
    EXPECT_EQ(IM_Uninstall(id), 0);
    // These reports have no "Error 0x" prefix, and IM_Uninstall stops here without adding its
    // "Error uninstalling" text.
    EXPECT_EQ(Debug(), (Texts{"IM_InstallInf: Ansi->Widechar Protocol conversion has failed!!",
                              "IM_InstallInf: Ansi->Widechar MP conversion has failed!!",
                              "IM_Uninstall: Ansi->Widechar IM name conversion has failed!!"}));
}

TEST_F(ImDriverTest, TaskMemoryThatCannotBeHadFailsTheInfRead) {
    const std::string protocol = WriteInf("zt_proto", kProtocolInf);
    // CoTaskMemAlloc signals failure by returning null and has no error code to give, hence the 0.
    // GetInfComponentId must supply one itself.
    faults().Fail("CoTaskMemAlloc", 0);
    char16_t* id = nullptr;
    EXPECT_EQ(GetInfComponentId(Wide(protocol).c_str(), &id),
              os::HresultFromWin32(os::kErrorNotEnoughMemory));
    EXPECT_EQ(id, nullptr);
}

// Code 0 gives the bare sentence; other codes, success codes such as 0x4a020 included, get the
// "Error" prefix. The cause follows only where the system has a text for the code.
TEST_F(ImDriverTest, ReportBuildsTheMessageWithinItsBuffer) {
    // Longer than the message can hold, to force the cut in the last row.
    const std::u16string longArgument(500, u'x');
    struct Row {
        os::HRESULT code;
        const char16_t* format;
        const char16_t* argument;
        std::string expected;
    };
    const Row rows[] = {
        {0, u"Plain %s, 100%%.", u"text", "Plain text, 100%."},
        {os::kNetCfgENoWriteLock, u"%s currently holds the lock, try later.", u"Other",
         "Error 0x8004a024: Other currently holds the lock, try later."},
        {os::kENotImpl, u"Couldn't install the network component.", nullptr,
         "Error 0x80004001: Couldn't install the network component.\n\nPossible cause:\n\n"
         "Not implemented.\r\n"},
        {os::HresultFromWin32(os::kErrorCancelled), u"Cancelled", nullptr,
         "Error 0x800704c7: Cancelled\n\nPossible cause:\n\nOperation canceled by user.\r\n"},
        {os::kNetCfgSReboot, u"Error uninstalling", nullptr, "Error 0x4a020: Error uninstalling"},
        {os::kEFail, u"Failed to uninstall %s.", longArgument.c_str(),
         "Error 0x80004005: Failed to uninstall " + std::string(399 - 38, 'x')},
    };
    for (const Row& r : rows) {
        ReportNetCfgError(r.code, r.format, r.argument);
    }
    const Texts texts = Debug();
    // One text per report, checked before the loop indexes both lists together.
    ASSERT_EQ(texts.size(), std::size(rows));
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i], rows[i].expected) << i;
    }
    // The prefix "Error 0x80004005: " takes 18 characters and "Failed to uninstall " 20, so 399 -
    // 38 = 361 of the 500 x's remain. The closing dot and the cause no longer fit.
    EXPECT_EQ(texts.back().size(), 399u);
}

}  // namespace
}  // namespace zor::test
