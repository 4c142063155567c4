// The simulated machine's state beyond file bytes and registry, kept in the
// machine's folder as machine.ini so that a machine opened again (by another
// process) is the one that was saved.
//
// [system] and [clock] hold name=value lines; [files] one line per file with
// something kept for it (attributes, last-write time, short name), [holds]
// one line per open handle and [delete-pending] one line per deleted file
// still held open, [net-components] and [inf-sources] the network
// configuration's store. Paths are relative to the machine's folder (host
// separators) and come last on their line, fields separated by tabs (a
// Windows name holds no control characters).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/sim/sim_machine.h"

namespace zor::sim {

namespace fs = std::filesystem;

namespace {

constexpr char kStateFile[] = "machine.ini";
constexpr char kSeparator = static_cast<char>(fs::path::preferred_separator);

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// UTF-16 text on one line: ASCII as it is, anything else (and the
// backslash) as \uXXXX.
std::string Escape(const std::u16string& text) {
    std::string out;
    char code[8];
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(c));
            out += code;
        }
    }
    return out;
}

std::u16string Unescape(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 5 < text.size() && text[i + 1] == 'u') {
            out += static_cast<char16_t>(std::strtoul(text.substr(i + 2, 4).c_str(), nullptr, 16));
            i += 5;
        } else {
            out += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
        }
    }
    return out;
}

std::string GuidText(const os::Guid& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

bool ParseGuid(const std::string& text, os::Guid* g) {
    unsigned a, b, c, d[8];
    if (text.size() != 36 ||
        std::sscanf(text.c_str(), "%8X-%4X-%4X-%2X%2X-%2X%2X%2X%2X%2X%2X", &a, &b, &c, &d[0], &d[1],
                    &d[2], &d[3], &d[4], &d[5], &d[6], &d[7]) != 11) {
        return false;
    }
    g->Data1 = a;
    g->Data2 = static_cast<uint16_t>(b);
    g->Data3 = static_cast<uint16_t>(c);
    for (int i = 0; i < 8; ++i) {
        g->Data4[i] = static_cast<uint8_t>(d[i]);
    }
    return true;
}

bool ParseNumber(const std::string& text, int64_t* value) {
    if (text.empty()) {
        return false;
    }
    try {
        size_t used = 0;
        *value = std::stoll(text, &used, 0);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

}  // namespace

bool SimMachine::SaveState() const {
    CatchUpWithHost();  // the clock is kept as it stands at the save
    // Only what lies inside the machine's folder is kept (a read-only drive
    // is not): the records by their path relative to it, the short names
    // by their lower-cased host path.
    const std::string base = ToLower((root_ / "").string());
    auto relative = [&base](const std::string& key, std::string* out) {
        if (key.compare(0, base.size(), base) != 0) {
            return false;
        }
        *out = key.substr(base.size());
        return true;
    };
    struct FileEntry {
        std::string attributes = "-", time = "-", shortName = "-";
    };
    std::map<std::string, FileEntry> files;
    std::string rel;
    for (const auto& [directory, records] : records_) {
        for (const auto& [name, record] : records) {
            if (record.attributes == 0 && !record.hasWriteTime) {
                continue;
            }
            rel = directory.empty() ? name : directory + kSeparator + name;
            FileEntry& entry = files[rel];
            if (record.attributes != 0) {
                entry.attributes = std::to_string(record.attributes);
            }
            if (record.hasWriteTime) {
                entry.time = std::to_string(os::FileTimeValue(record.writeTime));
            }
        }
    }
    for (const auto& [key, value] : shortNames_) {
        if (relative(key, &rel)) {
            files[rel].shortName = value;
        }
    }

    std::ostringstream out;
    out << "; The simulated machine beyond its files and registry.\n"
        << "[system]\n"
        << "major=" << os.major << "\nminor=" << os.minor << "\nbuild=" << os.build
        << "\nplatform=" << os.platformId << "\nproductType=" << int(os.productType)
        << "\narchitecture=" << os.nativeArchitecture << "\ncsdVersion=" << os.csdVersion
        << "\nnativeSystemInfo=" << int(os.hasNativeSystemInfo)
        << "\nextendedVersionInfo=" << int(os.extendedVersionInfo)
        << "\nversionQuery=" << int(os.versionQuery) << "\ntrueMajor=" << os.trueMajor
        << "\ntrueMinor=" << os.trueMinor << "\ntrueBuild=" << os.trueBuild
        << "\nsuiteMask=" << os.suiteMask << "\nrtlGetVersion=" << int(os.hasRtlGetVersion)
        << "\ncodePage=" << os.ansiCodePage << "\nwindowsDirectory=" << windowsDirectory
        << "\nsystemDirectory=" << systemDirectory << "\ncurrentDirectory=" << currentDirectory
        << "\n"
        << "[clock]\n"
        << "localMs=" << localMs_ << "\nticks=" << ticks_
        << "\nutcOffsetMinutes=" << utcOffsetMinutes << "\nnextHandle=" << nextHandle_ << "\n"
        << "[files]\n";
    for (const auto& [path, entry] : files) {
        out << entry.attributes << '\t' << entry.time << '\t' << entry.shortName << '\t' << path
            << '\n';
    }
    out << "[holds]\n";
    for (const auto& [handle, holder] : holders_) {
        if (holder.kept && relative(holder.key, &rel)) {
            out << handle << '\t' << (holder.shareMode | (holder.image ? kImageHold : 0)) << '\t'
                << rel;
            if (holder.image) {
                out << '\t' << holder.owner;
            }
            out << '\n';
        }
    }
    out << "[delete-pending]\n";
    const std::string rootText = (root_ / "").string();
    for (const auto& [key, host] : deletePending_) {
        const std::string text = host.string();
        if (text.compare(0, rootText.size(), rootText) == 0) {
            out << text.substr(rootText.size()) << '\n';
        }
    }

    // The network configuration's components and the sources of the INF
    // files in its store.
    out << "[net-components]\n";
    for (const auto& [id, component] : netConfig.components) {
        out << GuidText(component.classGuid) << '\t' << Escape(component.id) << '\n';
    }
    out << "[inf-sources]\n";
    for (const auto& [name, source] : netConfig.infSources) {
        out << source.mediaType << '\t' << Escape(source.location) << '\t' << name << '\n';
    }

    // Unchanged: nothing is written. Otherwise written beside and renamed
    // over, so that a reader never sees half.
    const fs::path file = root_ / kStateFile;
    {
        std::ifstream current(file, std::ios::binary);
        std::ostringstream text;
        text << current.rdbuf();
        if (current && text.str() == out.str()) {
            return true;
        }
    }
    const fs::path temporary = root_ / (std::string(kStateFile) + ".new");
    {
        std::ofstream f(temporary, std::ios::binary | std::ios::trunc);
        f << out.str();
        if (!f.flush()) {
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, file, ec);
    return !ec;
}

bool SimMachine::LoadState() {
    std::ifstream in(root_ / kStateFile, std::ios::binary);
    if (!in) {
        return false;
    }
    const std::string base = ToLower((root_ / "").string());
    std::string section;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line[0] == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        if (section == "system" || section == "clock") {
            const size_t eq = line.find('=');
            if (eq == std::string::npos) {
                continue;
            }
            const std::string name = line.substr(0, eq);
            const std::string text = line.substr(eq + 1);
            int64_t n = 0;
            const bool isNumber = ParseNumber(text, &n);
            if (name == "csdVersion") {
                os.csdVersion = text;
            } else if (name == "windowsDirectory") {
                windowsDirectory = text;
            } else if (name == "systemDirectory") {
                systemDirectory = text;
            } else if (name == "currentDirectory") {
                currentDirectory = text;
            } else if (!isNumber) {
                continue;
            } else if (name == "major") {
                os.major = static_cast<DWORD>(n);
            } else if (name == "minor") {
                os.minor = static_cast<DWORD>(n);
            } else if (name == "build") {
                os.build = static_cast<DWORD>(n);
            } else if (name == "platform") {
                os.platformId = static_cast<DWORD>(n);
            } else if (name == "productType") {
                os.productType = static_cast<BYTE>(n);
            } else if (name == "architecture") {
                os.nativeArchitecture = static_cast<WORD>(n);
            } else if (name == "nativeSystemInfo") {
                os.hasNativeSystemInfo = n != 0;
            } else if (name == "extendedVersionInfo") {
                os.extendedVersionInfo = n != 0;
            } else if (name == "versionQuery") {
                os.versionQuery = n != 0;
            } else if (name == "trueMajor") {
                os.trueMajor = static_cast<DWORD>(n);
            } else if (name == "trueMinor") {
                os.trueMinor = static_cast<DWORD>(n);
            } else if (name == "trueBuild") {
                os.trueBuild = static_cast<DWORD>(n);
            } else if (name == "suiteMask") {
                os.suiteMask = static_cast<WORD>(n);
            } else if (name == "rtlGetVersion") {
                os.hasRtlGetVersion = n != 0;
            } else if (name == "codePage") {
                os.ansiCodePage = static_cast<os::UINT>(n);
            } else if (name == "localMs") {
                localMs_ = n;
            } else if (name == "ticks") {
                ticks_ = static_cast<uint64_t>(n);
            } else if (name == "utcOffsetMinutes") {
                utcOffsetMinutes = n;
            } else if (name == "nextHandle") {
                nextHandle_ = static_cast<int>(n);
            }
            continue;
        }
        const std::vector<std::string> f = SplitTabs(line);
        int64_t a = 0, b = 0;
        if (section == "files" && f.size() == 4 && !f[3].empty()) {
            const std::string key = base + ToLower(f[3]);
            // Attributes 0 (written so by older machines) are no attributes.
            if (ParseNumber(f[0], &a) && a != 0) {
                RecordOf(key).attributes = static_cast<DWORD>(a);
            }
            if (ParseNumber(f[1], &b)) {
                FileRecord& record = RecordOf(key);
                record.writeTime = os::MakeFileTime(static_cast<uint64_t>(b));
                record.hasWriteTime = true;
            }
            if (f[2] != "-") {
                shortNames_[key] = f[2];
            }
        } else if (section == "holds" && (f.size() == 3 || f.size() == 4) &&
                   ParseNumber(f[0], &a) && ParseNumber(f[1], &b) && !f[2].empty()) {
            const DWORD share = static_cast<DWORD>(b);
            holders_[static_cast<int>(a)] =
                Holder{base + ToLower(f[2]), share & ~kImageHold, (share & kImageHold) != 0, true,
                       f.size() == 4 ? f[3] : std::string()};
            if (a >= nextHandle_) {
                nextHandle_ = static_cast<int>(a) + 1;
            }
        } else if (section == "net-components" && f.size() == 2 && !f[1].empty()) {
            SimNetComponent component;
            if (ParseGuid(f[0], &component.classGuid)) {
                component.id = Unescape(f[1]);
                netConfig.components[component.id] = component;
            }
        } else if (section == "inf-sources" && f.size() == 3 && ParseNumber(f[0], &a) &&
                   !f[2].empty()) {
            netConfig.infSources[f[2]] = SimInfSource{static_cast<DWORD>(a), Unescape(f[1])};
        } else if (section == "delete-pending" && f.size() == 1 && !f[0].empty()) {
            const fs::path host = root_ / fs::path(f[0]);
            deletePending_[ToLower(host.string())] = host;
        }
    }
    return true;
}

}  // namespace zor::sim
