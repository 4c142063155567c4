// The component id of driver INFs written for x64, whose manufacturer line
// carries platform decorations, on the machine the suite runs on and, on the
// simulated machine, on other systems too.
#include <string>
#include <vector>

#include "imdriver/im_driver.h"
#include "imdriver/im_netcfg.h"
#include "platform/platform.h"
#include "platform/sim/sim_machine.h"
#include "support/driver_infs.h"
#include "support/sim_systems.h"
#include "support/test_env.h"
#include "support/utf16.h"

namespace zor::test {
namespace {

// The systems of the table. Wine runs the suite as Windows 7 x64 (its
// default, as the simulator's); the others are simulated only.
enum class System { Here, Windows10X64, Windows7X86 };

// Tests set the system first and then read an INF through ComponentId, which folds the id or the
// error into one string so that a table can hold either.
class InfDecoratedTest : public TestEnv {
  protected:
    // Sets the machine to a system; false when this backend cannot.
    bool Become(System system) {
        // Without the simulator the system cannot be changed, so only rows for the present one can
        // run.
        if (sim() == nullptr) {
            return system == System::Here;
        }
        // Starts from the defaults, so nothing of the previous row's system carries over.
        sim()->os = sim::SimOs{};
        if (system == System::Windows10X64) {
            BecomeWindows10X64(sim()->os);
        } else if (system == System::Windows7X86) {
            BecomeWindows7X86(sim()->os);
        }
        return true;
    }
    // The component id read from an INF of this text, or the error code.
    std::string ComponentId(const std::string& name, const std::string& text) {
        const std::string path = Scratch() + name + ".inf";
        EXPECT_TRUE(machine().WriteFile(path, text));
        char16_t* id = nullptr;
        const os::HRESULT code = GetInfComponentId(Wide(path).c_str(), &id);
        std::string result;
        if (code != os::kSOk) {
            char hex[16];
            // The # flag adds the 0x, giving texts such as "error 0xe0000102". That is ten
            // characters at most for the number, plus the terminator.
            std::snprintf(hex, sizeof hex, "%#x", static_cast<unsigned>(code));
            result = std::string("error ") + hex;
        } else if (id != nullptr) {
            result = Narrow(id);
        }
        // Outside the branches above, so an id handed out together with an error is freed as well.
        if (id != nullptr) {
            os::NetCfg().CoTaskMemFree(id);
        }
        return result;
    }
};

// Ends with the [Manufacturer] heading, so a row's body must begin with the manufacturer line. The
// strings behind %M% and %D% are defined here for the bodies to use.
const std::string kHead =
    "[Version]\r\nSignature = \"$Windows NT$\"\r\nClass = NetService\r\n"
    "ClassGUID = {4D36E974-E325-11CE-BFC1-08002BE10318}\r\n[Strings]\r\nM = \"Kellmar\"\r\n"
    "D = \"Zorvik\"\r\n[Manufacturer]\r\n";

// An undecorated section with a line in it wins, even over a fitting decorated one; an empty one
// is passed over. Otherwise the closest decoration that the system meets is used, whatever the
// listing order: in "newerbuild", 25286 is listed first but is too new, so 19041 is taken over
// 6.2. In "noneapplies", 6.1.3 asks for a server, which this system is not.
TEST_F(InfDecoratedTest, ModelsSectionIsTheOneTheSystemWouldUse) {
    struct Row {
        const char* name;
        System system;
        const char* body;  // the manufacturer line and the models sections
        const char* result;
    };
    // The same code covers no fitting decoration, a chosen section that is empty and one that does
    // not exist.
    const char* const notFound = "error 0xe0000102";
    const Row rows[] = {
        {"undecorated", System::Here, "%M% = Std\r\n[Std]\r\n%D% = I.ndi, plain_id\r\n",
         "plain_id"},
        {"decorated", System::Here, "%M% = Std,NTamd64\r\n[Std.NTamd64]\r\n%D% = I.ndi, x64_id\r\n",
         "x64_id"},
        {"both", System::Here,
         "%M% = Std,NTamd64\r\n[Std.NTamd64]\r\n%D% = I.ndi, x64_id\r\n"
         "[Std]\r\n%D% = I.ndi, plain_id\r\n",
         "plain_id"},
        {"undecoratedempty", System::Here,
         "%M% = Std,NTamd64\r\n[Std]\r\n[Std.NTamd64]\r\n%D% = I.ndi, x64_id\r\n", "x64_id"},
        {"newer", System::Here,
         "%M% = Std,NTamd64,NTamd64.10.0\r\n[Std.NTamd64]\r\n%D% = I.ndi, seven_id\r\n"
         "[Std.NTamd64.10.0]\r\n%D% = I.ndi, ten_id\r\n",
         "seven_id"},
        {"ten", System::Windows10X64,
         "%M% = Std,NTamd64,NTamd64.10.0\r\n[Std.NTamd64]\r\n%D% = I.ndi, seven_id\r\n"
         "[Std.NTamd64.10.0]\r\n%D% = I.ndi, ten_id\r\n",
         "ten_id"},
        {"newerbuild", System::Windows10X64,
         "%M% = Std,NTamd64.6.2,NTamd64.10.0...25286,NTamd64.10.0...19041\r\n"
         "[Std.NTamd64.6.2]\r\n%D% = I.ndi, eight_id\r\n"
         "[Std.NTamd64.10.0...25286]\r\n%D% = I.ndi, future_id\r\n"
         "[Std.NTamd64.10.0...19041]\r\n%D% = I.ndi, ten_id\r\n",
         "ten_id"},
        {"architecture", System::Here,
         "%M% = Std,NTx86,NTamd64\r\n[Std.NTx86]\r\n%D% = I.ndi, x86_id\r\n"
         "[Std.NTamd64]\r\n%D% = I.ndi, x64_id\r\n",
         "x64_id"},
        {"architecture32", System::Windows7X86,
         "%M% = Std,NTx86,NTamd64\r\n[Std.NTx86]\r\n%D% = I.ndi, x86_id\r\n"
         "[Std.NTamd64]\r\n%D% = I.ndi, x64_id\r\n",
         "x86_id"},
        {"otherarchitecture", System::Here,
         "%M% = Std,NTx86\r\n[Std.NTx86]\r\n%D% = I.ndi, x86_id\r\n", notFound},
        {"noneapplies", System::Here,
         "%M% = Std,NTx86,NTamd64.10.0,NTamd64.6.1.3\r\n[Std.NTx86]\r\n%D% = I.ndi, x86_id\r\n"
         "[Std.NTamd64.10.0]\r\n%D% = I.ndi, ten_id\r\n"
         "[Std.NTamd64.6.1.3]\r\n%D% = I.ndi, server_id\r\n",
         notFound},
        {"chosenempty", System::Here, "%M% = Std,NTamd64\r\n[Std.NTamd64]\r\n", notFound},
        {"chosenmissing", System::Here, "%M% = Std,NTamd64\r\n", notFound},
        {"fixture", System::Here, nullptr, "kel_zorim"},
        {"fixtureten", System::Windows10X64, nullptr, "kel_zorim"},
        {"fixture32", System::Windows7X86, nullptr, notFound},
    };
    for (const Row& r : rows) {
        // Skipping keeps the remaining rows running on a real system.
        if (!Become(r.system)) {
            continue;  // a system Wine is not set to in this suite
        }
        // A null body stands for the complete x64 fixture INF, which brings its own head.
        const std::string text = r.body ? kHead + r.body : std::string(kX64ProtocolInf);
        EXPECT_EQ(ComponentId(r.name, text), r.result) << r.name;
    }
}

// A decoration that cannot be read must fail the whole read, not be treated as one that does not
// fit.
TEST_F(InfDecoratedTest, DecorationThatCannotBeReadFailsTheInfRead) {
    // The task memory for the 21 characters of the decoration (42 bytes).
    faults().Fail("CoTaskMemAlloc", 0, "42");
    // There is no models section, so skipping over the failed decoration would end in 0xe0000102.
    // The 0x80070008 expected here is the out-of-memory error.
    EXPECT_EQ(ComponentId("zt_nomemory", kHead + "%M% = Std,NTamd64.10.0...25286\r\n"),
              "error 0x80070008");
    faults().Clear();
    // With memory available the same decoration is read, found too new for this system and passed
    // over in favour of NTamd64.
    EXPECT_EQ(ComponentId("zt_nomemory", kHead + "%M% = Std,NTamd64.10.0...25286,NTamd64\r\n"
                                                 "[Std.NTamd64]\r\n%D% = I.ndi, x64_id\r\n"),
              "x64_id");
}

// A package for x86 alone fails on x64 with the ordinary report for an INF that cannot be read,
// and has no wording of its own.
TEST_F(InfDecoratedTest, PackageWithoutModelsForThisMachineIsReportedAsToday) {
    const std::string protocol = Scratch() + "zt_x86only.inf";
    const std::string miniport = Scratch() + "zt_x86onlymp.inf";
    const std::string body = "%M% = Std,NTx86\r\n[Std.NTx86]\r\n%D% = I.ndi, x86_id\r\n";
    ASSERT_TRUE(machine().WriteFile(protocol, kHead + body));
    // The miniport INF is a valid x64 one, so the failure can come only from the protocol INF.
    ASSERT_TRUE(machine().WriteFile(miniport, kX64MiniportInf));
    EXPECT_EQ(IM_InstallInf(protocol.c_str(), miniport.c_str()), 0);
    EXPECT_EQ(
        Narrow(debugTextsW()),
        std::vector<std::string>{"Error 0xe0000102: Error reading the INF file " + protocol + "."});
    // Nothing was copied or asked of the engine, as the id is read first. This fixture also has no
    // store cleanup, so it relies on the installation stopping there.
    if (sim()) {
        EXPECT_TRUE(sim()->netConfig.calls.empty());
        EXPECT_TRUE(sim()->netConfig.infSources.empty());
    }
}

}  // namespace
}  // namespace zor::test
