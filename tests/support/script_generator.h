// Installation scripts made from a stream of choices (a seed, or a fuzz
// input): mostly sound records with the mistakes a script's author makes
// mixed in, for running check and an install side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zor::test {

// Where the choices come from: a seeded generator, or the bytes of an input
// (0 once they run out).
class Choices {
  public:
    // Leaves data_ null, and that null is what makes Below use the generator instead of input
    // bytes.
    explicit Choices(uint64_t seed) : state_(seed) {}
    // Keeps the pointer without copying, so the bytes must outlive this object. A null data
    // selects the generator starting from state 0, even when size is 0.
    Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // A number below n (n > 0).
    uint32_t Below(uint32_t n) {
        if (data_ != nullptr) {
            // Each choice uses up one byte, so an n above 256 can't reach its upper values. Once
            // the bytes run out each draw is 0: OneIn then answers true and Pick returns the first
            // item.
            const uint32_t b = at_ < size_ ? data_[at_++] : 0;
            return b % n;
        }
        // splitmix64: the same numbers on every platform.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        // The remainder is taken in 64 bits before the narrowing, so the result is below n
        // whatever the upper bits hold.
        return static_cast<uint32_t>((z ^ (z >> 31)) % n);
    }
    // True one time in n.
    bool OneIn(uint32_t n) { return Below(n) == 0; }
    // N comes from the array itself, so the index stays inside it. An item listed several times is
    // drawn that much more often.
    template <size_t N>
    const char* Pick(const char* const (&items)[N]) {
        return items[Below(N)];
    }

  private:
    uint64_t state_ = 0;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t at_ = 0;
};

namespace generator {

// "Acme" and "acme" differ only in case, so a script can name one component in two spellings.
inline const char* const kComponents[] = {"Acme", "Reports", "Netmon", "Console", "acme"};
inline const char* const kSuffixes[] = {"COMMON", "COMMON",  "COMMON", "NT",    "64",
                                        "32",     "VISTA64", "XP",     "COMON", "9X"};
// The third and fifth entries are the same path once case is ignored.
inline const char* const kFiles[] = {"a.exe", "b.dll", "sub\\c.dll", "d.txt", "Sub\\C.DLL"};

inline std::string FileLine(Choices& c) {
    const std::string file = c.Pick(kFiles);
    // Cases 0 to 9 come up once in 16 each. The other six numbers, 10 to 15, fall to the default,
    // the plain "file=file" line.
    switch (c.Below(16)) {
        case 0:
            return file + "=%InstallPath%" + file;
        case 1:
            return "%SrcPath%" + file + "=" + file;
        case 2:
            return file + "=%System%" + file;
        case 3:
            return file + "=%Tools%" + file;  // an undefined variable
        case 4:
            return file;  // no "="
        case 5:
            return file + "=" + file + "=x";
        case 6:
            return file + "=";
        case 7:
            return file + "=%InstallPath";
        case 8:
            // The target is 255 to 274 characters long, as Below(20) adds 0 to 19.
            return file + "=" + std::string(255 + c.Below(20), 'x');
        case 9:
            // The file drawn above is dropped here. SourcesOf passes over this key, so no source
            // file is expected for it.
            return "CustomServiceName=net";
        default:
            return file + "=" + file;
    }
}

// Takes tables of exactly seven entries; one of another length does not compile.
inline std::string Number(Choices& c, const char* const (&values)[7]) {
    return c.Pick(values);
}

// Appends one service section to out. Most keys are drawn independently, so a section can lack
// nearly all of them or hold odd values, such as an ErrorControl with nothing after the "=".
inline void ServiceSection(Choices& c, const std::string& name, std::string* out) {
    static const char* const kTypes[] = {"16", "16", "32", "272", "1", "0", "0x10"};
    static const char* const kStarts[] = {"2", "3", "4", "3", "0", "7", "two"};
    static const char* const kErrors[] = {"1", "0", "3", "1", "4", "1", ""};
    static const char* const kNames[] = {"Acme",  "Reports", "Netmon", "Console",
                                         "Tcpip", "NoSuch",  "acme"};
    *out += "[SERVICE_ENTRY_" + name + "_" + (c.OneIn(6) ? "COMMON" : "NT") + "]\n";
    if (!c.OneIn(12)) {
        // Three of the six numbers give the plain unquoted path. Case 0 is quoted with an argument
        // after it, and case 2 opens a quote that it never closes.
        switch (c.Below(6)) {
            case 0:
                *out += "ImagePath=\"%InstallPath%" + name + ".exe\" -service\n";
                break;
            case 1:
                *out += "ImagePath=C:\\" + name + ".exe\n";
                break;
            case 2:
                *out += "ImagePath=\"%InstallPath%" + name + ".exe\n";
                break;
            default:
                *out += "ImagePath=%InstallPath%" + name + ".exe\n";
        }
    }
    if (!c.OneIn(10)) {
        *out += std::string("Type=") + Number(c, kTypes) + "\n";
    }
    if (!c.OneIn(10)) {
        *out += std::string("Start=") + Number(c, kStarts) + "\n";
    }
    if (c.OneIn(2)) {
        *out += std::string("ErrorControl=") + Number(c, kErrors) + "\n";
    }
    // One in three of these names is the fixed "Shared", so two services of a script can have the
    // same display name.
    if (c.OneIn(2)) {
        *out += std::string("DisplayName=") + (c.OneIn(3) ? "Shared" : name + " service") + "\n";
    }
    if (c.OneIn(3)) {
        *out += "Group=Acme\n";
    }
    if (c.OneIn(4)) {
        *out += std::string("DependOnService=") + c.Pick(kNames) + "\n";
    }
    if (c.OneIn(6)) {
        *out += std::string("StartJustAfterService=") + c.Pick(kNames) + "\n";
    }
    if (c.OneIn(12)) {
        *out += "Colour=blue\n";
    }
    // Independent of the DisplayName above, so a section may hold the key twice, the second time
    // with 260 characters.
    if (c.OneIn(12)) {
        *out += std::string("DisplayName=") + std::string(260, 'd') + "\n";
    }
}

inline void RegistrySection(Choices& c, const std::string& name, std::string* out) {
    static const char* const kTypes[] = {"REG_SZ",       "REG_SZ",     "REG_DWORD", "REG_EXPAND_SZ",
                                         "REG_MULTI_SZ", "REG_BINARY", "REG_LINK",  "reg_sz"};
    // Texts are drawn apart from the types, so pairs that don't fit, such as @REG_DWORD@twelve, do
    // occur.
    static const char* const kTexts[] = {
        "1",          "4500", "twelve", "99999999999", "%InstallPath%", "\"%InstallPath%a.exe\" -x",
        "%Nowhere%x", "a;b;", ""};
    static const char* const kRoots[] = {"HKEY_LOCAL_MACHINE\\SOFTWARE\\", "HKEY_CURRENT_USER\\",
                                         "HKLM\\SOFTWARE\\", "HKEY_LOCAL_MACHINE\\SOFTWARE\\"};
    *out += "[" + name + "]\n";
    const uint32_t keys = 1 + c.Below(3);
    for (uint32_t k = 0; k < keys; ++k) {
        // Only the first key can lose its KEY line, which puts its values ahead of any key in the
        // section. Later keys make no draw here, because k > 0 settles the test first.
        if (k > 0 || !c.OneIn(10)) {
            *out += std::string("KEY=") + c.Pick(kRoots) + "Acme" + std::to_string(k) + "\n";
        }
        // Usually 0 to 3 values, where 0 leaves a key with nothing under it; one time in 20 there
        // are 21.
        const uint32_t values = c.OneIn(20) ? 21 : c.Below(4);
        for (uint32_t v = 0; v < values; ++v) {
            // This form has no @type@ part, unlike the line below.
            if (c.OneIn(15)) {
                *out += "Bad" + std::to_string(v) + "=REG_SZ 1\n";
                continue;
            }
            *out += "V" + std::to_string(v) + "=@" + c.Pick(kTypes) + "@" + c.Pick(kTexts) + "\n";
        }
    }
}

}  // namespace generator

// A whole script: [MANAGERS] with a few components (some listed twice or
// disabled, one with plug-ins), their file and service sections, registry
// sections and now and then a stray section.
inline std::string GenerateScript(Choices& c) {
    using namespace generator;
    std::string out = "[MANAGERS]\n";
    std::vector<std::string> managers;
    const uint32_t count = 1 + c.Below(3);
    for (uint32_t i = 0; i < count; ++i) {
        const std::string name = c.Pick(kComponents);
        out += name + "=" + (c.OneIn(6) ? "0" : "1") + "\n";
        // Disabled and repeated components are kept too, so each listing gets its own round of
        // sections later.
        managers.push_back(name);
    }
    // Has to come before the plug-in header, or the line would fall in that section instead of
    // [MANAGERS].
    if (c.OneIn(10)) {
        out += "Broken\n";
    }
    std::vector<std::string> plugins;
    if (c.OneIn(2)) {
        // managers[0] exists because count is at least 1. It may be a component that was listed as
        // disabled.
        out += "[MANAGER_PLUGINS_" + managers[0] + "]\n";
        const uint32_t n = 1 + c.Below(2);
        for (uint32_t i = 0; i < n; ++i) {
            const std::string name = c.Pick(kComponents);
            out += name + "=1\n";
            plugins.push_back(name);
        }
    }
    // Writes 0 to 2 file sections, and the same suffix can be drawn twice, giving two equal
    // headers. The service section's name doesn't carry the prefix, so a manager and a plug-in of
    // one name can both write the same service header.
    auto component = [&](const std::string& prefix, const std::string& name) {
        const uint32_t sections = c.Below(3);
        for (uint32_t s = 0; s < sections; ++s) {
            out += "[" + prefix + "_" + name + "_" + c.Pick(kSuffixes) + "]\n";
            const uint32_t lines = 1 + c.Below(3);
            for (uint32_t l = 0; l < lines; ++l) {
                out += FileLine(c) + "\n";
            }
        }
        if (c.OneIn(2)) {
            ServiceSection(c, name, &out);
        }
    };
    for (const std::string& m : managers) {
        component("MANAGER", m);
    }
    for (const std::string& p : plugins) {
        component("PLUGIN", p);
    }
    if (!c.OneIn(3)) {
        RegistrySection(c, std::string("REGISTRY_ENTRIES_") + c.Pick(kSuffixes), &out);
    }
    if (c.OneIn(5)) {
        RegistrySection(c, "UNINSTALL_REGISTRY_ENTRIES_COMMON", &out);
    }
    // No component is called Stray, so nothing lists this plug-in. SourcesOf still returns x.dll,
    // since it looks at section names alone.
    if (c.OneIn(8)) {
        out += "[PLUGIN_Stray_COMMON]\nx.dll=x.dll\n";
    }
    return out;
}

// The source files a script's file lines name below the source folder
// (their paths relative to it, with backslashes), so that an install of
// the script finds every one of them.
inline std::vector<std::string> SourcesOf(const std::string& script) {
    std::vector<std::string> sources;
    bool files = false;
    size_t start = 0;
    // Folds ASCII letters only, so the result does not depend on the locale.
    auto lower = [](std::string s) {
        for (char& ch : s) {
            ch = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
        }
        return s;
    };
    while (start < script.size()) {
        size_t end = script.find('\n', start);
        // A last line without a newline ends at the script's size; start then passes the size and
        // the loop stops.
        end = end == std::string::npos ? script.size() : end;
        std::string line = script.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line[0] == '[') {
            // For "[PLUGIN_A_NT]" the bracket is at 12, so 11 characters from 1 give
            // "plugin_a_nt". Without a closing bracket the rest of the line is taken.
            const std::string name = lower(line.substr(1, line.find(']') - 1));
            // The plug-in lists share the "manager_" prefix but name components, not files, so
            // they are taken out again. [MANAGERS] fails the first test because it has no
            // underscore there.
            files = (name.compare(0, 8, "manager_") == 0 &&
                     name.compare(0, 16, "manager_plugins_") != 0) ||
                    name.compare(0, 7, "plugin_") == 0 ||
                    name.compare(0, 16, "uninstall_files_") == 0 ||
                    name.compare(0, 21, "upgrade_delete_files_") == 0;
            continue;
        }
        const size_t eq = line.find('=');
        if (!files || eq == std::string::npos || line[0] == ';') {
            continue;
        }
        // Cuts at the first "=", so "a.exe=a.exe=x" gives a.exe.
        std::string key = line.substr(0, eq);
        // The prefix is nine characters long: "%SrcPath%a.exe" becomes "a.exe", already relative
        // to the source folder.
        if (lower(key).compare(0, 9, "%srcpath%") == 0) {
            key = key.substr(9);
        }
        const std::string k = lower(key);
        // A key still starting with "%" uses some other variable and so isn't below the source
        // folder. The two prefixes are matched in any case, DeleteAfterReboot only as spelled.
        // Fuzz input can bring NUL bytes, which no file name can hold.
        if (key.empty() || key[0] == '%' || k.compare(0, 9, "sourceinf") == 0 ||
            k.compare(0, 17, "customservicename") == 0 || key == "DeleteAfterReboot" ||
            key.find('\0') != std::string::npos) {
            continue;
        }
        // Script order, spelling and repeats are kept, so one file can appear twice, also in two
        // cases.
        sources.push_back(key);
    }
    return sources;
}

}  // namespace zor::test
