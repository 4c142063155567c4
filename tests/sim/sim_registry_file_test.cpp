// The simulated registry kept in the machine's database, exported as REGEDIT4 text,
// and the REGEDIT4 text of an older machine folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/sim/sim_backend.h"
#include "platform/sim/sim_registry_tree.h"
#include "support/scratch_folder.h"

namespace zor::sim {
namespace {

namespace fs = std::filesystem;
using os::DWORD;

class SimRegistryFileTest : public ::testing::Test {
  protected:
    // The registry as the machine exports it, read by another opening.
    std::string FileText() { return SimMachine(root_, SimStorage::kRead).registry().ToRegedit4(); }
    std::string HostText(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    test::ScratchFolder scratch_{"zt-regfile"};
    // Bound to the path inside scratch_, so scratch_ has to stay declared above it: members are
    // initialised in order of declaration.
    const fs::path& root_ = scratch_.path();
};

// Creates the key if need be and passes on exactly the bytes given, with no terminator added here.
// A string value passed without its NUL gains one in the registry: "v" goes in as one byte and is
// dumped as 7600. Zero bytes stay zero bytes. A failed ASSERT leaves only this helper, not the
// calling test.
void Set(os::IRegistry& reg, os::HKEY root, const char* key, const char* name, DWORD type,
         const std::string& bytes) {
    os::HKEY k;
    ASSERT_EQ(reg.RegCreateKeyExA(root, key, os::kKeyAllAccess, &k, nullptr), 0u) << key;
    ASSERT_EQ(reg.RegSetValueExA(k, name, type, reinterpret_cast<const os::BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
              0u)
        << name;
    reg.RegCloseKey(k);
}

// The explicit length keeps NUL bytes; building the string from the bare literal would stop at the
// first one.
std::string B(const char* data, size_t n) {
    return std::string(data, n);
}

TEST_F(SimRegistryFileTest, EveryTypeReadsBackByteForByte) {
    std::string dump;
    {
        SimMachine machine(root_);
        SimBackend backend(machine);
        SimRegistry& reg = backend.registry();
        const os::HKEY lm = os::kHkeyLocalMachine;
        const char* key = "SOFTWARE\\Kellmar\\Zorvik";
        Set(reg, lm, key, "MainPath", 1, "C:\\Program Files\\Zorvik\\");
        Set(reg, lm, key, "", 1, "default");
        Set(reg, lm, key, "Count", 4, B("\x0c\0\0\0", 4));
        // Three bytes cannot make a dword, so the export has to fall back to hex(4) to keep the
        // length, while Count's 0c 00 00 00 is read low byte first as dword:0000000c.
        Set(reg, lm, key, "Short", 4, B("\1\2\3", 3));
        Set(reg, lm, key, "Quoted \"name\" \\x", 1, "a \"b\" c:\\d");
        Set(reg, lm, key, "Ansi", 1, "acci\xF3n \xB4");
        // No bytes at all, not even a terminator, which the export shows as hex(1): with nothing
        // after it.
        Set(reg, lm, key, "EmptySz", 1, "");
        Set(reg, lm, key, "Embedded", 1, B("a\0b\0", 4));
        Set(reg, lm, key, "Lines", 1, B("one\r\ntwo\0", 9));
        Set(reg, lm, key, "Expand", 2, "%SystemRoot%\\x");
        Set(reg, lm, key, "Multi", 7, B("first\0second\0\0", 14));
        Set(reg, lm, key, "EmptyBin", 3, "");
        std::string longBin;
        for (int i = 0; i < 100; ++i) {
            // The bytes go up by 7 and wrap at 256: 00, 07, 0e, 15 and so on, the start that is
            // looked for in the dump below.
            longBin += static_cast<char>(i * 7);
        }
        Set(reg, lm, key, "LongBin", 3, longBin);
        Set(reg, lm, key, "None", 0, "raw");
        Set(reg, lm, key, "Qword", 11, B("\1\0\0\0\0\0\0\x80", 8));
        Set(reg, lm, key, "Odd", 0x12345678, "z");
        Set(reg, os::kHkeyCurrentUser, "", "AtRoot", 1, "r");
        os::HKEY k;
        // KELLMAR finds the Kellmar key made above, as key names ignore case; the export is
        // expected to show the first spelling.
        ASSERT_EQ(
            reg.RegCreateKeyExA(lm, "SOFTWARE\\KELLMAR\\Empty Key", os::kKeyAllAccess, &k, nullptr),
            0u);
        reg.RegCloseKey(k);
        dump = machine.registry().Dump();
    }

    const std::string text = FileText();
    EXPECT_EQ(text.substr(0, 10), "REGEDIT4\r\n");
    // Each entry is searched for on its own, so the order of values is left open except where an
    // entry spans lines: @= has to follow its header directly although MainPath was set first.
    for (const char* line : {
             "\r\n[HKEY_CURRENT_USER]\r\n\"AtRoot\"=\"r\"\r\n",
             "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar\\Empty Key]\r\n",
             "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar\\Zorvik]\r\n@=\"default\"\r\n",
             "\"MainPath\"=\"C:\\\\Program Files\\\\Zorvik\\\\\"\r\n",
             "\"Count\"=dword:0000000c\r\n",
             "\"Short\"=hex(4):01,02,03\r\n",
             "\"Quoted \\\"name\\\" \\\\x\"=\"a \\\"b\\\" c:\\\\d\"\r\n",
             "\"Ansi\"=\"acci\xF3n \xB4\"\r\n",
             "\"EmptySz\"=hex(1):\r\n",
             "\"Multi\"=hex(7):66,69,72,73,74,00,73,65,63,6f,6e,64,00,00\r\n",
             "\"EmptyBin\"=hex:\r\n",
             "\"Odd\"=hex(12345678):7a\r\n",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // Long hex data is continued on indented lines of readable width.
    std::istringstream lines(text);
    int continued = 0;
    for (std::string line; std::getline(lines, line);) {
        // getline takes off the LF but leaves the CR, so 81 allows 80 visible characters.
        EXPECT_LE(line.size(), 81u) << line;
        continued += line.rfind("  ", 0) == 0;
    }
    // LongBin's 100 bytes take 299 characters of digits and commas, more than three full lines, so
    // at least three continuations must appear.
    EXPECT_GE(continued, 3);

    SimMachine reopened(root_);
    EXPECT_EQ(reopened.registry().Dump(), dump);
    EXPECT_NE(dump.find("LongBin=3:00070e15"), std::string::npos);
    // The data already ended in a NUL, so no second one is added, and the inner NUL does not cut
    // it short.
    EXPECT_NE(dump.find("Embedded=1:61006200\n"), std::string::npos);
    EXPECT_NE(dump.find("Lines=1:6f6e650d0a74776f00\n"), std::string::npos);
}

TEST_F(SimRegistryFileTest, TextThatIsNotRegedit4IsRefused) {
    struct Row {
        const char* text;
        bool ok;
    };
    const Row rows[] = {
        {"REGEDIT4\r\n\r\n[HKEY_USERS\\A]\r\n\"x\"=dword:00000001\r\n", true},
        {"REGEDIT4\n[HKEY_USERS\\A]\n\"x\"=hex:01,\\\n  02\n", true},  // LF only, continued
        {"Windows Registry Editor Version 5.00\r\n", false},
        {"REGEDIT4\r\n[HKLM\\A]\r\n", false},         // roots go by their full names
        {"REGEDIT4\r\n\"x\"=\"no key\"\r\n", false},  // a value before any key
        {"REGEDIT4\r\n[HKEY_USERS\\A]\r\n\"x\"=hex:1g\r\n", false},
        {"REGEDIT4\r\n[HKEY_USERS\\A]\r\n\"x\"=dword:123456789\r\n", false},
        {"REGEDIT4\r\n[HKEY_USERS\\A]\r\n\"x\"=\"open\r\n", false},
        {"REGEDIT4\r\n[HKEY_USERS\\A]\r\n\"x\"=hex:01,\r\n", false},
    };
    for (const Row& r : rows) {
        // A fresh tree per row, so that what one text left behind cannot affect the next.
        RegistryTree tree;
        EXPECT_EQ(tree.FromRegedit4(r.text), r.ok) << r.text;
    }
    RegistryTree tree;
    ASSERT_TRUE(tree.FromRegedit4(rows[1].text));
    EXPECT_NE(tree.Dump().find("[HKEY_USERS\\A]\nx=3:0102\n"), std::string::npos) << tree.Dump();
}

TEST_F(SimRegistryFileTest, AFileThatCannotBeReadWholeIsRefusedNamingTheLine) {
    {
        std::ofstream out(root_ / "registry.reg", std::ios::binary);
        out << "REGEDIT4\r\n\r\n[HKEY_USERS\\A]\r\n\"x\"=dword:00000001\r\n"
               "\"bad\"=hex:1g\r\n\r\n[HKEY_USERS\\B]\r\n\"y\"=\"kept\"\r\n";
    }
    const std::string before = HostText(root_ / "registry.reg");
    try {
        SimMachine machine(root_);
        FAIL() << "a machine whose registry file was read only partly was opened";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("registry.reg"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("line 5: \"bad\"=hex:1g"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(HostText(root_ / "registry.reg"), before) << "nothing was written over it";
    EXPECT_FALSE(fs::exists(root_ / "machine.db"));

    std::string error;
    RegistryTree tree;
    // The backslash and the indent of the next line go when the lines are joined, so the message
    // shows hex:01,0g.
    EXPECT_FALSE(tree.FromRegedit4("REGEDIT4\n[HKEY_USERS\\A]\n\"x\"=hex:01,\\\n  0g\n", &error));
    EXPECT_EQ(error, "line 3: \"x\"=hex:01,0g") << "a continued line is named by its first";
    EXPECT_FALSE(tree.FromRegedit4("", &error));
    EXPECT_EQ(error, "no REGEDIT4 header");
}

TEST_F(SimRegistryFileTest, LineEndsInNamesReadBackOrAreRefused) {
    std::string dump;
    {
        SimMachine machine(root_);
        SimBackend backend(machine);
        SimRegistry& reg = backend.registry();
        Set(reg, os::kHkeyLocalMachine, "SOFTWARE\\Names", "two\nlines", 1, "v");
        // This name holds a real CR and then a backslash followed by the letter n. The export
        // doubles the backslash, so the pair cannot be taken for an escaped line feed.
        Set(reg, os::kHkeyLocalMachine, "SOFTWARE\\Names", "cr\rand\\n", 1, "w\r\nx");
        // A key name with a line feed cannot stand on its header line.
        os::HKEY k = nullptr;
        EXPECT_EQ(reg.RegCreateKeyExA(os::kHkeyLocalMachine, "SOFTWARE\\bad\nkey",
                                      os::kKeyAllAccess, &k, nullptr),
                  os::kErrorInvalidParameter);
        dump = machine.registry().Dump();
    }
    EXPECT_NE(FileText().find("\"two\\nlines\"=\"v\"\r\n"), std::string::npos) << FileText();
    EXPECT_NE(FileText().find("\"cr\\rand\\\\n\"="), std::string::npos) << FileText();
    SimMachine reopened(root_);
    EXPECT_EQ(reopened.registry().Dump(), dump);
    EXPECT_NE(dump.find("two\nlines=1:7600\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("cr\rand\\n=1:"), std::string::npos) << dump;
}

}  // namespace
}  // namespace zor::sim
