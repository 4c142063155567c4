/*
 * Runs line-based test sequences against a machine, simulated or real, and gives one answer line
 * per operation, so that the output of two builds can be compared as text. ParseSequences cuts the
 * text into sequences; Run makes an Interpreter for one, calls Start to clear and set up its
 * places, hands each line to Do, and the interpreter's destructor cleans up. Do splits a line at
 * its bars, calls the platform interface and words the result, keeping open handles in maps under
 * names the sequence chose. Results that depend on the machine are normalised or answered "not
 * compared".
 */
#include "difftest/interp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "difftest/normalise.h"
#include "platform/platform.h"
#include "platform/sim/sim_machine.h"
#include "platform/text_case.h"
#include "support/custom_module.h"
#include "support/pe_fixture.h"

namespace zor::difftest {

namespace {

using os::DWORD;
using os::HKEY;

constexpr char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPending[] = "PendingFileRenameOperations";
// Profile files named without a directory live in the Windows directory;
// the universe's bare names all start with this.
constexpr char kBarePrefix[] = "zdt";
// The services of a sequence: "$" and these.
constexpr const char* kServiceSuffixes[] = {"a", "b", "a ", "b\\x"};

// Cuts at each bar with no regard to escapes: a bar inside data is written \p and comes back in
// Unescape, after the split. "a||b" gives three fields, the middle one empty. An empty line gives
// one empty field, so the result has a first element whatever the line.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t bar = line.find('|', start);
        if (bar == std::string::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, bar - start));
        start = bar + 1;
    }
}

// The value of one hex digit of either case, or -1 for another character; Unescape relies on the
// -1 to tell a real \xHH from plain text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The escapes of a data field.
std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        // Moves i onto the letter after the backslash, so that the loop's own step then passes the
        // whole escape.
        const char c = s[++i];
        switch (c) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case '0':
                out += '\0';
                break;
            case 'p':
                out += '|';
                break;
            case 'x':
                // Both digits must be there: \x41 gives A and skips them. In \x4 the test fails,
                // the two characters \x are put out as text, and the 4 follows as ordinary text in
                // the next round.
                if (i + 2 < s.size() + 0 && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
                    out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
                    i += 2;
                } else {
                    out += "\\x";
                }
                break;
            default:
                // An unlisted character stands for itself without its backslash, which is also how
                // a doubled backslash becomes one.
                out += c;
                break;
        }
    }
    return out;
}

// Bytes as printable text: what is not printable ASCII as \xHH.
std::string Show(const char* data, size_t size) {
    std::string out;
    char buf[8];
    for (size_t i = 0; i < size; ++i) {
        // Taken as unsigned so that byte 0xE9 prints as \xE9. A negative char would be widened to
        // an int and print as eight hex digits.
        const unsigned char c = static_cast<unsigned char>(data[i]);
        // The bar is printable but still goes out as \x7C, because it is the field separator of
        // the sequence lines that stand beside the answers.
        if (c >= 0x20 && c < 0x7F && c != '|') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}
std::string Show(const std::string& s) {
    return Show(s.data(), s.size());
}

std::string Hex(DWORD v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

DWORD Number(const std::string& s) {
    // Base 0 lets the prefix choose: "16" and "0x10" are both 16, and "010" is 8. Text that is no
    // number, and the empty text of an absent field, give 0, so optional numeric fields default to
    // 0.
    return static_cast<DWORD>(std::strtoul(s.c_str(), nullptr, 0));
}

std::u16string Widen(const std::string& s) {
    std::u16string out;
    // Each byte becomes the code unit of the same value, with no code page involved. The unsigned
    // char matters: 0xE9 becomes U+00E9, where a negative char would become 0xFFE9.
    for (unsigned char c : s) {
        out += static_cast<char16_t>(c);
    }
    return out;
}

std::string Narrow(const char16_t* s, size_t n) {
    std::string out;
    // Stops at the first zero or after n units, whichever comes first, so a count that includes
    // the terminator adds nothing to the text. Units of 0x100 and above cannot be one byte and
    // show as a question mark.
    for (size_t i = 0; i < n && s[i] != 0; ++i) {
        out += s[i] < 0x100 ? static_cast<char>(s[i]) : '?';
    }
    return out;
}

// A buffer size token: a number, or "need", "need-1", "need+1" relative to
// the size the system asked for in a first query.
DWORD SizeToken(const std::string& token, DWORD need) {
    if (token.rfind("need", 0) == 0) {
        // The sign is part of what strtol reads: with need 5, "need-1" gives 4 and "need+1" gives
        // 6; plain "need" has delta 0. With need 0, "need-1" comes to -1 and is held at 0, since
        // as a DWORD it would ask for a buffer of some four billion bytes.
        const long delta = token.size() > 4 ? std::strtol(token.c_str() + 4, nullptr, 10) : 0;
        const long v = static_cast<long>(need) + delta;
        return v < 0 ? 0 : static_cast<DWORD>(v);
    }
    return Number(token);
}

// Removes a tree of the real system, read-only entries included; every
// error is ignored (what cannot go stays).
void RemoveTree(const std::filesystem::path& p) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // On Windows a read-only entry refuses deletion, and adding the write permission clears that
    // attribute. It comes first because it must hold for the entry itself before the remove at the
    // end.
    fs::permissions(p, fs::perms::owner_write, fs::perm_options::add, ec);
    // Looks at the entry itself and not at what a link points to, so a link to a folder is removed
    // as a link and the tree behind it is not entered.
    if (fs::is_directory(fs::symlink_status(p, ec))) {
        // The names are collected before anything is deleted, since what a directory iterator
        // yields after entries have gone is unspecified.
        std::vector<fs::path> children;
        for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
            children.push_back(it->path());
        }
        for (const fs::path& child : children) {
            RemoveTree(child);
        }
    }
    // Removes one entry and would fail on a folder that still has contents, hence the children
    // first.
    fs::remove(p, ec);
}

// Carries out one sequence. The constructor only works out names; Start must run before the first
// Do, because it opens the service manager and makes the base folder. Whatever the sequence opens
// stays in the maps until it closes it or the destructor does. The machine is held by reference
// and must outlive this object.
class Interpreter {
  public:
    Interpreter(test::Machine& machine, const Sequence& sequence)
        : machine_(machine),
          p_(machine.platform()),
          places_(PlacesFor(sequence.name)),
          sequenceName_(sequence.name) {
        char dir[260] = {};
        const os::UINT n = p_.system->GetWindowsDirectoryA(dir, sizeof dir);
        // The call returns the length without the terminator, or the size it needs when the buffer
        // is too small. In the second case, as on failure, the name stays empty and answers are
        // not normalised for it.
        windowsDir_.assign(dir, n < sizeof dir ? n : 0);
    }

    // The order matters. Held files, modules, the current directory and the open keys are let go
    // first, because each can keep Clean from removing what it refers to. Clean itself still needs
    // manager_ to find the services, so that handle is closed last.
    ~Interpreter() {
        held_.clear();
        // Free erases the entry it is given, so the map shrinks each round and the loop ends
        // whatever FreeLibrary answers.
        while (!modules_.empty()) {
            Free(modules_.begin()->first);
        }
        if (machine_.sim() == nullptr) {
            std::error_code ec;
            // On the real system Start moved the process into the base folder, and Windows does
            // not remove a folder that is a process's current directory.
            std::filesystem::current_path(startDirectory_, ec);
        }
        for (auto& [name, key] : keys_) {
            if (key != nullptr) {
                p_.registry->RegCloseKey(key);
            }
        }
        keys_.clear();
        for (auto& [name, service] : services_) {
            p_.services->CloseServiceHandle(service);
        }
        services_.clear();
        Clean();
        if (manager_ != nullptr) {
            p_.services->CloseServiceHandle(manager_);
        }
    }

    // Everything a sequence may have left, on either machine.
    void Clean() {
        if (machine_.sim() != nullptr) {
            machine_.Remove(places_.baseFolder);
        } else {
            // Named with "\\?\" so that names the path rules would change
            // ("d " made as "d \") go too, where Wine lets them; the runner
            // clears what stays.
            RemoveTree(std::filesystem::path("\\\\?\\" + places_.baseFolder));
        }
        for (const std::string& name : machine_.List(windowsDir_)) {
            // Only names of three or more characters that begin with the prefix in either case are
            // touched; the rest of the Windows directory is left alone.
            if (name.size() >= 3 && zor::EqualsNoCase(name.substr(0, 3), kBarePrefix)) {
                const std::string file = windowsDir_ + "\\" + name;
                // Flushed before the removal, so that a cached profile does not bring the file
                // back after it has gone.
                p_.profile->FlushPrivateProfile(file.c_str());
                machine_.Remove(file);
            }
        }
        // The same base key is removed under both roots, because a sequence may have made it under
        // either.
        machine_.RemoveRegistryTree(os::kHkeyCurrentUser, places_.baseKey);
        machine_.RemoveRegistryTree(os::kHkeyLocalMachine, places_.baseKey);
        machine_.ClearPendingFileRenames();
        for (const char* suffix : kServiceSuffixes) {
            DWORD error = 0;
            // Built through ServiceName, so the names match those the sequence used: for a
            // sequence "s" the suffix "a" gives "zdtsa". A service made under a name outside this
            // suffix list would not be found here.
            const std::string name = ServiceName(std::string("$") + suffix);
            if (os::SC_HANDLE h = manager_
                                      ? p_.services->OpenServiceA(manager_, name.c_str(),
                                                                  os::kServiceAllAccess, &error)
                                      : nullptr) {
                // Windows only marks a service for deletion here and drops it when its last handle
                // closes. That is why this handle is closed at once, and why the destructor closes
                // those in services_ before it calls Clean.
                p_.services->DeleteService(h);
                p_.services->CloseServiceHandle(h);
            }
        }
    }

    void Start() {
        DWORD error = 0;
        // Opened before Clean, which needs it to remove services left by an earlier run. If it
        // fails, manager_ is null, Clean passes over the services and each service operation
        // answers "no manager"; everything else still works.
        manager_ = p_.services->OpenSCManagerA(nullptr, nullptr, os::kScManagerAllAccess, &error);
        Clean();
        machine_.MakeDirs(places_.baseFolder);
        if (machine_.sim() != nullptr) {
            // Relative paths in a sequence resolve against the base folder on both kinds of
            // machine: the simulation has a field for it, while the real system uses the process's
            // own current directory.
            machine_.sim()->currentDirectory = places_.baseFolder;
        } else {
            std::error_code ec;
            startDirectory_ = std::filesystem::current_path(ec);
            std::filesystem::current_path(std::filesystem::path(places_.baseFolder), ec);
        }
    }

    // Carries out one line and returns its answer. The operation is the first field; fields a line
    // leaves out read as empty, so their numbers are 0. Branches are tried from the top, so a
    // guarded one, such as "read" of a module or "load" of another PE file, must stand before the
    // plain one of the same name.
    std::string Do(const std::string& line) {
        const std::vector<std::string> f = Split(line);
        const std::string& op = f[0];
        auto arg = [&](size_t i) -> std::string { return i < f.size() ? f[i] : std::string(); };
        auto path = [&](size_t i) { return Path(arg(i)); };
        std::string out;
        if (machine_.sim() != nullptr) {
            // Each operation a second after the one before, as real ones are
            // apart (last-write times are compared).
            machine_.sim()->Advance(1000);
        }
        // Both checks look at the files as they are now and come before the operation, so a line
        // that is not compared also changes nothing.
        if (WritesReadOnlyFile(op, f)) {
            return "not compared (a read-only file written)";
        }
        if (ReplacesWithFolder(op, f)) {
            return "not compared (a folder replacing an entry)";
        }
        if (op == "acp") {
            out = std::to_string(p_.system->GetACP());
        } else if (op == "mkdir") {
            out = Err(FolderPathTooLong(path(1)) ? os::kErrorFilenameExcedRange
                                                 : p_.files->CreateDirectoryA(path(1).c_str()));
        } else if (op == "rmdir") {
            out = Err(p_.files->RemoveDirectoryA(path(1).c_str()));
        } else if (op == "copy") {
            // The third argument is the fail-if-exists flag: "1" makes an existing target an
            // error, anything else overwrites it.
            out = Err(p_.files->CopyFileA(path(1).c_str(), path(2).c_str(), arg(3) == "1"));
        } else if (op == "del") {
            out = Err(p_.files->DeleteFileA(path(1).c_str()));
        } else if (op == "move") {
            // Kept in a variable so that the pointer passed below stays valid. A literal "<null>"
            // passes no target at all, which differs from an empty name.
            const std::string target = path(2);
            out = Err(p_.files->MoveFileExA(
                path(1).c_str(), arg(2) == "<null>" ? nullptr : target.c_str(), Number(arg(3))));
        } else if (op == "attr") {
            DWORD a = 0;
            const DWORD e = p_.files->GetFileAttributesA(path(1).c_str(), &a);
            out = Err(e) + (e == 0 ? " attr=" + Hex(a) : "");
        } else if (op == "attrex") {
            os::FileAttributeData d{};
            const DWORD e = p_.files->GetFileAttributesExA(path(1).c_str(), &d);
            out = Err(e);
            if (e == 0) {
                out += " attr=" + Hex(d.dwFileAttributes);
                if (!(d.dwFileAttributes & os::kFileAttributeDirectory)) {
                    // Normalisation 16.
                    const long extra = ModuleExtra(path(1));
                    out += " size=" + (extra < 0    ? std::to_string(d.nFileSizeLow)
                                       : extra == 0 ? std::string("module")
                                                    : "module+" + std::to_string(extra));
                }
            }
        } else if (op == "samewrite") {
            os::FileAttributeData a{}, b{};
            // Both calls are made before either result is looked at, so the answer carries two
            // error codes even when the first file is missing.
            const DWORD ea = p_.files->GetFileAttributesExA(path(1).c_str(), &a);
            const DWORD eb = p_.files->GetFileAttributesExA(path(2).c_str(), &b);
            out = Err(ea) + " " + Err(eb);
            // Normalisation 3: the times of files only.
            if (ea == 0 && eb == 0 &&
                ((a.dwFileAttributes | b.dwFileAttributes) & os::kFileAttributeDirectory)) {
                out += " a folder";
            } else if (ea == 0 && eb == 0) {
                out += FileTimeValue(a.ftLastWriteTime) == FileTimeValue(b.ftLastWriteTime)
                           ? " same"
                           : " differ";
            }
        } else if (op == "readonly") {
            out = machine_.SetReadOnly(path(1), arg(2) == "1") ? "ok" : "fail";
        } else if (op == "open") {
            out = Err(p_.files->CreateFileAndClose(path(1).c_str(), Number(arg(2)), Number(arg(3)),
                                                   Number(arg(4))));
        } else if (op == "append") {
            DWORD e = 0;
            std::unique_ptr<os::ITextFile> t = p_.files->OpenTextForAppend(path(1).c_str(), &e);
            if (!t) {
                out = "open " + Err(e);
            } else {
                const std::string text = Unescape(arg(2));
                out = t->Write(text.data(), text.size()) ? "ok" : "write failed";
            }
        } else if (op == "read" && HoldsModule(path(1))) {
            // The contents of a module differ from build to build, so only the success of the open
            // is answered, not the lines.
            DWORD e = 0;
            out = p_.files->OpenTextForRead(path(1).c_str(), &e) ? "ok module" : "open " + Err(e);
        } else if (op == "read") {
            DWORD e = 0;
            std::unique_ptr<os::ITextReader> t = p_.files->OpenTextForRead(path(1).c_str(), &e);
            if (!t) {
                out = "open " + Err(e);
            } else {
                const int size = static_cast<int>(Number(arg(2)));
                // The size goes to ReadLine as the sequence gives it, even 0 or negative, while
                // the buffer has at least two bytes. The X filling makes bytes the reader did not
                // write recognisable.
                std::vector<char> buffer(static_cast<size_t>(std::max(size, 1)) + 1, 'X');
                out = "ok";
                // At most 64 lines are shown. The bound also ends the loop if a tiny size makes
                // the reader succeed again and again without moving on.
                for (int n = 0; n < 64 && t->ReadLine(buffer.data(), size); ++n) {
                    out += " [" + Show(buffer.data(), std::strlen(buffer.data())) + "]";
                }
            }
        } else if (op == "put") {
            out = Put(path(1), Unescape(arg(2)));
        } else if (op == "mkpe") {
            std::string image;
            if (arg(2) == "none") {
                image = test::MakeUnversionedPe();
            } else if (arg(2).find(':') != std::string::npos) {
                // "0407:1.0.0.7+0409:2.0.0.9": one version block per language.
                std::vector<test::LanguageVersion> languages;
                std::istringstream list(arg(2));
                for (std::string item; std::getline(list, item, '+');) {
                    unsigned lang = 0, a = 0, b = 0, c = 0, d = 0;
                    std::sscanf(item.c_str(), "%x:%u.%u.%u.%u", &lang, &a, &b, &c, &d);
                    languages.push_back({static_cast<uint16_t>(lang), static_cast<uint16_t>(a),
                                         static_cast<uint16_t>(b), static_cast<uint16_t>(c),
                                         static_cast<uint16_t>(d)});
                }
                image = test::MakeMultiLanguagePe(languages);
            } else {
                unsigned a = 0, b = 0, c = 0, d = 0;
                std::sscanf(arg(2).c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
                image = test::MakeVersionedPe(static_cast<uint16_t>(a), static_cast<uint16_t>(b),
                                              static_cast<uint16_t>(c), static_cast<uint16_t>(d));
            }
            out = Put(path(1), image);
        } else if (op == "hostfile") {
            // A file of the host (an absolute path there), its bytes written
            // to the machine: the same real file on both.
            std::string host = arg(1);
#if defined(_WIN32)
            // Wine shows the host's root folder as drive Z:, so "/tmp/a.dll" becomes
            // "Z:\tmp\a.dll" in a Windows build.
            for (char& c : host) {
                c = c == '/' ? '\\' : c;
            }
            host = "Z:" + host;
#endif
            std::ifstream in(host, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            // The stream in tells only whether the file could be opened: an empty host file sets
            // the fail state of bytes and not of in, so it still counts as read. A failed write to
            // the machine gives the "cannot read" answer as well.
            out = in && machine_.WriteFile(path(2), bytes.str()) ? "ok" : "cannot read " + arg(1);
        } else if (op == "cut") {
            // The file's first N bytes, written as put writes.
            const std::optional<std::string> bytes = machine_.ReadFile(path(1));
            // The bytes are already in memory when Put empties the file. An N beyond the end keeps
            // the whole file, since substr stops at the end.
            out = bytes ? Put(path(1), bytes->substr(0, Number(arg(2)))) : "nothing to cut";
        } else if (op == "mkmod") {
            out = Put(path(1), test::TestModuleBytes());
        } else if (op == "load" && IsOtherPe(path(2))) {
            out = "not compared (a PE file that is no module of the simulated machine)";
        } else if (op == "load") {
            // A module already loaded under this name is freed first; otherwise its handle would
            // be overwritten and never freed. If the new load then fails, the name stands for
            // nothing.
            Free(arg(1));
            DWORD e = 0;
            os::HMODULE m = p_.loader->LoadLibraryExA(path(2).c_str(), 0, &e);
            if (m != nullptr) {
                modules_[arg(1)] = m;
            }
            out = Err(e);
        } else if (op == "free") {
            out = modules_.count(arg(1)) ? Err(Free(arg(1))) : "not loaded";
        } else if (op == "list") {
            // Normalisation 1: the listing is sorted (Machine::List sorts).
            out = "[";
            for (const std::string& n : machine_.List(path(1))) {
                out += Show(n) + ";";
            }
            out += "]";
        } else if (op == "short" || op == "full" || op == "long") {
            out = PathForm(op, path(1), arg(2));
        } else if (op == "setattr") {
            out = Err(p_.files->SetFileAttributesA(path(1).c_str(), Number(arg(2))));
        } else if (op == "hold") {
            // The new hold is taken while one already kept under this name still stands, so it is
            // subject to the old one's sharing. The assignment below then ends the old hold, even
            // when the new one failed and is null.
            std::unique_ptr<test::HeldFile> h = machine_.Hold(path(2), Number(arg(3)));
            out = h ? "ok" : "fail";
            held_[arg(1)] = std::move(h);
        } else if (op == "close") {
            held_.erase(arg(1));
            out = "ok";
        } else if (op == "pending") {
            out = "[";
            for (const std::string& s : machine_.PendingFileRenames()) {
                out += Show(s) + ";";
            }
            out += "]";
        } else if (op == "version") {
            out = Version(path(1));
        } else if ((op == "profread" || op == "profwrite" || op == "proflush") &&
                   ProfileNameTooLong(ProfilePath(op == "proflush" ? arg(1) : arg(3)))) {
            out = "not compared (full name of 260 or more)";
        } else if (op == "profread") {
            out = ProfileRead(arg(1), arg(2), ProfilePath(arg(3)));
        } else if (op == "profwrite") {
            std::string lines = Unescape(arg(2));
            // A section is passed as strings that each end in a zero, with one more zero after the
            // last. The sequence writes the inner zeros as \0, and these two close the last string
            // and the list.
            lines.append(2, '\0');
            out = Err(p_.profile->WritePrivateProfileSectionA(arg(1).c_str(), lines.data(),
                                                              ProfilePath(arg(3)).c_str()));
        } else if (op == "proflush") {
            p_.profile->FlushPrivateProfile(ProfilePath(arg(1)).c_str());
            out = "ok";
        } else if (op == "inf") {
            out = Inf(path(1), arg(2), arg(3), Number(arg(4)));
        } else if (op == "regcreate" || op == "regopen") {
            HKEY parent = nullptr;
            if (!Key(arg(2), &parent)) {
                return "no key";
            }
            HKEY result = nullptr;
            DWORD disposition = 0;
            const std::string sub = SubKey(arg(3));
            // An access field left out means full access; a "0" that is written out is passed on
            // as 0.
            const DWORD access = arg(4).empty() ? os::kKeyAllAccess : Number(arg(4));
            const DWORD e = op == "regcreate"
                                ? p_.registry->RegCreateKeyExA(parent, sub.c_str(), access, &result,
                                                               &disposition)
                                : p_.registry->RegOpenKeyExA(parent, sub.c_str(), access, &result);
            out = Err(e);
            // Normalisation 8: no disposition for the key itself.
            if (e == 0 && op == "regcreate" && !sub.empty()) {
                out += " disp=" + std::to_string(disposition);
            }
            // Comes after the call because the parent may be the key kept under this same name:
            // "regopen|k|k|sub" needs the old k open until the new one is there. The old key is
            // dropped even when the call failed.
            Forget(arg(1));
            if (e == 0) {
                keys_[arg(1)] = result;
            }
        } else if (op == "regclose") {
            HKEY k = nullptr;
            if (!Key(arg(1), &k)) {
                return "no key";
            }
            out = Err(p_.registry->RegCloseKey(k));
            // The name goes whatever the close answered, so the destructor does not close the
            // handle a second time. For a root such as HKCU there is usually no entry and nothing
            // happens.
            keys_.erase(arg(1));
        } else if (op == "regset") {
            HKEY k = nullptr;
            if (!Key(arg(1), &k)) {
                return "no key";
            }
            std::string data = RegData(arg(4));
            // The size is taken before the extra zero is added, so the call is told the exact
            // length: "n:abc" passes 3 while four bytes are there to be read.
            const DWORD size = static_cast<DWORD>(data.size());
            data.push_back('\0');  // the byte a string without its terminator is read up to
            out = Err(p_.registry->RegSetValueExA(k, Name(arg(2)), Number(arg(3)),
                                                  reinterpret_cast<const os::BYTE*>(data.data()),
                                                  size));
        } else if (op == "regquery") {
            HKEY k = nullptr;
            if (!Key(arg(1), &k)) {
                return "no key";
            }
            out = RegQuery(k, Name(arg(2)), arg(3));
        } else if (op == "regdelval") {
            HKEY k = nullptr;
            if (!Key(arg(1), &k)) {
                return "no key";
            }
            out = Err(p_.registry->RegDeleteValueA(k, Name(arg(2))));
        } else if (op == "regdelkey") {
            HKEY k = nullptr;
            if (!Key(arg(1), &k)) {
                return "no key";
            }
            out = Err(p_.registry->RegDeleteKeyA(k, SubKey(arg(2)).c_str()));
        } else if (op == "reginfo") {
            HKEY k = nullptr;
            if (!Key(arg(1), &k)) {
                return "no key";
            }
            DWORD subKeys = 0, values = 0;
            // Both counts start at 0 and are shown only on success, as a failed call need not set
            // them.
            const DWORD e = p_.registry->RegQueryInfoKeyA(k, &subKeys, &values);
            out = Err(e);
            if (e == 0) {
                out += " keys=" + std::to_string(subKeys) + " values=" + std::to_string(values);
            }
        } else if (op == "regenum") {
            HKEY k = nullptr;
            if (!Key(arg(1), &k)) {
                return "no key";
            }
            out = RegEnum(k, Number(arg(2)), Number(arg(3)), arg(4));
        } else if (op.rfind("svc", 0) == 0) {
            out = Service(op, f);
        } else {
            out = "unknown operation";
        }
        // The real and the simulated Windows directory may differ in name, so it is replaced in
        // the finished answer, whichever operation put it there.
        return NormaliseWindowsDirectory(out, windowsDir_);
    }

  private:
    // Its sim() is null on a real system; that is the test used throughout to tell the two kinds
    // of machine apart.
    test::Machine& machine_;
    const os::Platform& p_;
    Places places_;
    std::string sequenceName_;
    // Empty when the system could not give it; see the constructor.
    std::string windowsDir_;
    // Set only on a real system, where Start records it for the destructor to go back to.
    std::filesystem::path startDirectory_;
    // An entry may be null, left by a hold that failed.
    std::map<std::string, std::unique_ptr<test::HeldFile>> held_;
    std::map<std::string, os::HMODULE> modules_;  // loaded, by the sequence's name
    std::string moduleBytes_;                     // the test module's, once read
    // Opened by regcreate and regopen, and closed by regclose, by reuse of the name or by the
    // destructor. The predefined roots are not looked up here.
    std::map<std::string, HKEY> keys_;
    os::SC_HANDLE manager_ = nullptr;
    std::map<std::string, os::SC_HANDLE> services_;

    static std::string Err(DWORD e) {
        return "err=" + std::to_string(e);
    }

    // Normalisation 16: the file starts with the test module's bytes (each
    // build's own) and so many more after them; -1 when it does not.
    long ModuleExtra(const std::string& file) {
        // Read on first use and kept, since each later check would otherwise fetch the same bytes
        // again.
        if (moduleBytes_.empty()) {
            moduleBytes_ = test::TestModuleBytes();
        }
        const std::optional<std::string> bytes = machine_.ReadFile(file);
        // A file shorter than the module compares unequal and gives -1, so the subtraction below
        // cannot go under zero. Without the empty test, an empty module would match the start of
        // each file.
        if (!bytes || moduleBytes_.empty() ||
            bytes->compare(0, moduleBytes_.size(), moduleBytes_) != 0) {
            return -1;
        }
        return static_cast<long>(bytes->size() - moduleBytes_.size());
    }
    bool HoldsModule(const std::string& file) {
        return ModuleExtra(file) >= 0;
    }

    // Normalisation 17: a file in the PE format that is not the test module.
    bool IsOtherPe(const std::string& file) {
        const std::optional<std::string> bytes = machine_.ReadFile(file);
        // Only the "MZ" that opens such files is looked at, so a damaged image with that start
        // counts too. Files of fewer than two bytes do not match.
        return bytes && bytes->compare(0, 2, "MZ") == 0 && !HoldsModule(file);
    }

    // Frees a module the sequence loaded: FreeLibrary's answer, 0 when none.
    DWORD Free(const std::string& name) {
        auto it = modules_.find(name);
        if (it == modules_.end()) {
            return 0;
        }
        // The entry is erased whatever the call answers, so one load is freed at most once.
        const DWORD e = p_.loader->FreeLibrary(it->second);
        modules_.erase(it);
        return e;
    }

    // A service name: "$" stands for "zdt" and the sequence's name, so that
    // each sequence has services of its own in the machine's one manager.
    std::string ServiceName(const std::string& s) const {
        // For a sequence "s", "$b" becomes "zdtsb". A name without the "$" is used as it stands
        // and may reach a service of the system itself.
        return !s.empty() && s[0] == '$' ? "zdt" + sequenceName_ + s.substr(1) : s;
    }

    std::string Service(const std::string& op, const std::vector<std::string>& f) {
        auto arg = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
        if (manager_ == nullptr) {
            return "no manager";
        }
        DWORD error = 0;
        if (op == "svccreate" || op == "svcopen") {
            const std::string name = ServiceName(arg(2));
            os::SC_HANDLE h = nullptr;
            if (op == "svccreate") {
                // A named variable, because config keeps only a pointer to its characters and they
                // must last until CreateServiceA returns.
                const std::string image = Path(arg(5));
                os::ServiceConfig config;
                config.serviceType = Number(arg(3));
                config.startType = Number(arg(4));
                config.errorControl = os::kServiceErrorNormal;
                config.binaryPathName = image.c_str();
                h = p_.services->CreateServiceA(manager_, name.c_str(), os::kServiceAllAccess,
                                                config, &error);
            } else {
                h = p_.services->OpenServiceA(manager_, name.c_str(), os::kServiceAllAccess,
                                              &error);
            }
            // Runs after the new handle has been asked for and whether or not it came: a failed
            // create or open also closes the old handle, and the name then answers "no service".
            auto it = services_.find(arg(1));
            if (it != services_.end()) {
                p_.services->CloseServiceHandle(it->second);
                services_.erase(it);
            }
            if (h == nullptr) {
                return Err(error);
            }
            services_[arg(1)] = h;
            return Err(0);
        }
        auto it = services_.find(arg(1));
        if (it == services_.end()) {
            return "no service";
        }
        // Copied out of the map because svcclose erases the entry before it closes the handle, and
        // the iterator is dead from then on.
        os::SC_HANDLE h = it->second;
        if (op == "svcclose") {
            services_.erase(it);
            return Err(p_.services->CloseServiceHandle(h));
        }
        if (op == "svcdelete") {
            return Err(p_.services->DeleteService(h));
        }
        if (op == "svcchange") {
            os::ServiceConfig config;
            // Only the start type is filled in here; the other members stay as ServiceConfig sets
            // them up.
            config.startType = Number(arg(2));
            return Err(p_.services->ChangeServiceConfigA(h, config));
        }
        if (op == "svcstart") {
            const bool ok = p_.services->StartServiceA(h, &error);
            return ok ? "ok" : Err(error);
        }
        os::ServiceStatus status{};
        const DWORD e = op == "svcstop"
                            ? p_.services->ControlService(h, os::kServiceControlStop, &status)
                            : p_.services->QueryServiceStatus(h, &status);
        std::string out = Err(e);
        // A failed stop shows its error alone. A query shows type and state even when it failed;
        // status starts zeroed, so members the call did not fill read as 0.
        if (e == 0 || op == "svcquery") {
            out += " type=" + Hex(status.dwServiceType) +
                   " state=" + std::to_string(status.dwCurrentState);
        }
        return out;
    }

    bool IsReadOnlyFile(const std::string& file) const {
        DWORD a = 0;
        // Both bits are tested at once so that a read-only folder does not count: attributes 0x21
        // masked with 0x11 leave 0x01, a read-only file, but 0x11 stays 0x11, a folder. A file
        // that is missing or cannot be asked is not read-only.
        return p_.files->GetFileAttributesA(file.c_str(), &a) == 0 &&
               (a & (os::kFileAttributeReadOnly | os::kFileAttributeDirectory)) ==
                   os::kFileAttributeReadOnly;
    }

    // Normalisation 11: a replacing move of a folder onto an existing entry.
    // (15): under Wine, a folder whose full path with its terminator is
    // over 248 characters is answered 206 without the call, as Windows
    // answers it.
    bool FolderPathTooLong(const std::string& p) const {
        // The simulation applies the limit in its own call, so there is nothing to answer for it
        // here.
        if (machine_.sim() != nullptr) {
            return false;
        }
        char full[600] = {};
        DWORD error = 0;
        // A full name that fits is counted without its terminator: 247 characters make 248 with it
        // and pass, 248 make 249 and are refused. If the buffer is too small, the size returned is
        // far above the limit as well.
        const DWORD n = p_.files->GetFullPathNameA(p.c_str(), full, sizeof full, &error);
        // A full form no path buffer holds is refused by that call itself.
        return n >= 248 || (n == 0 && error == os::kErrorFilenameExcedRange);
    }

    bool ReplacesWithFolder(const std::string& op, const std::vector<std::string>& f) const {
        // With fewer than four fields there are no flags, so nothing can be replaced; a "<null>"
        // target has no entry to replace.
        if (op != "move" || f.size() < 4 || f[2] == "<null>") {
            return false;
        }
        const DWORD flags = Number(f[3]);
        DWORD a = 0, b = 0;
        // A move delayed until reboot is only recorded and replaces nothing now, so it is still
        // compared. The target is looked up last, and only when the source is a folder.
        return (flags & os::kMoveFileReplaceExisting) && !(flags & os::kMoveFileDelayUntilReboot) &&
               p_.files->GetFileAttributesA(Path(f[1]).c_str(), &a) == 0 &&
               (a & os::kFileAttributeDirectory) &&
               p_.files->GetFileAttributesA(Path(f[2]).c_str(), &b) == 0;
    }

    // Normalisation 9: an operation that would write into an existing
    // read-only file is not made.
    bool WritesReadOnlyFile(const std::string& op, const std::vector<std::string>& f) const {
        auto arg = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
        auto path = [&](size_t i) { return Path(arg(i)); };
        if (op == "put" || op == "mkpe" || op == "mkmod" || op == "append") {
            return IsReadOnlyFile(path(1));
        }
        if (op == "open") {
            const DWORD disposition = Number(arg(4));
            // Write access is not the only way to change a file: these dispositions act on the
            // contents of an existing file whatever access is asked for, so they count alone.
            return ((Number(arg(2)) & os::kGenericWrite) || disposition == os::kCreateAlways ||
                    disposition == 5) &&
                   IsReadOnlyFile(path(1));
        }
        if (op == "copy") {
            // The target is what gets written; a read-only source is no obstacle to a copy.
            return IsReadOnlyFile(path(2));
        }
        if (op == "move") {
            // Without the replace flag an existing target makes the move fail untouched, and a
            // delayed move does not write now, so neither is held back.
            return arg(2) != "<null>" && (Number(arg(3)) & os::kMoveFileReplaceExisting) &&
                   !(Number(arg(3)) & os::kMoveFileDelayUntilReboot) && IsReadOnlyFile(path(2));
        }
        if (op == "profwrite") {
            return IsReadOnlyFile(ProfilePath(arg(3)));
        }
        return false;
    }

    // A file written whole: the system opens it for writing (sharing,
    // read-only and path checked through the seam), the machine fills it.
    std::string Put(const std::string& file, const std::string& bytes) {
        // Creates the file empty, or empties an existing one, with no sharing. If the system
        // refuses, its error is the answer and the machine does not write, so the fill cannot go
        // round a lock or a bad path.
        const DWORD e =
            p_.files->CreateFileAndClose(file.c_str(), os::kGenericWrite, 0, os::kCreateAlways);
        if (e != 0) {
            return "open " + Err(e);
        }
        return machine_.WriteFile(file, bytes) ? "ok" : "fill failed";
    }

    std::string Path(const std::string& s) const {
        // For a sequence "s", "$\a" becomes "C:\zdt\s\a". Other text passes unchanged, so relative
        // and malformed names reach the system as written.
        return !s.empty() && s[0] == '$' ? places_.baseFolder + s.substr(1) : s;
    }
    // A profile file: "%windir%" at the start stands for the Windows directory.
    std::string ProfilePath(const std::string& s) const {
        // The match is exact, lower case included, and 8 is the length of "%windir%". Other names
        // follow the rules of Path.
        if (s.rfind("%windir%", 0) == 0) {
            return windowsDir_ + s.substr(8);
        }
        return Path(s);
    }
    // Normalisation 6: a profile file whose full name does not fit MAX_PATH.
    bool ProfileNameTooLong(const std::string& file) const {
        if (file.find_first_of("\\/:") == std::string::npos) {
            return false;  // a bare name, taken from the Windows directory
        }
        char buffer[300];
        DWORD error = 0;
        // Only a refusal with this one error counts. A name that fails in another way goes on to
        // the profile call, whose own answer is then compared.
        return p_.files->GetFullPathNameA(file.c_str(), buffer, sizeof buffer, &error) == 0 &&
               error == 206;
    }
    std::string SubKey(const std::string& s) const {
        return !s.empty() && s[0] == '$' ? places_.baseKey + s.substr(1) : s;
    }
    static const char* Name(const std::string& s) {
        // The pointer leads into s. Callers pass a temporary, which lives to the end of the full
        // expression, so the result must be used inside the call it is written in and not stored.
        return s == "<null>" ? nullptr : s.c_str();
    }

    // The three root names are recognised before the map is searched, so a key kept under one of
    // them cannot be reached by it. On false, *key is left as it was.
    bool Key(const std::string& token, HKEY* key) const {
        if (token == "HKCU") {
            *key = os::kHkeyCurrentUser;
        } else if (token == "HKLM") {
            *key = os::kHkeyLocalMachine;
        } else if (token == "HKCR") {
            *key = os::kHkeyClassesRoot;
        } else {
            auto it = keys_.find(token);
            if (it == keys_.end()) {
                return false;
            }
            *key = it->second;
        }
        return true;
    }
    void Forget(const std::string& token) {
        auto it = keys_.find(token);
        if (it != keys_.end()) {
            p_.registry->RegCloseKey(it->second);
            keys_.erase(it);
        }
    }

    // Registry data: s:text (with its terminator), n:text (without), m:a;b
    // (a multi-string), d:number (four bytes), x:hex bytes, e: (nothing).
    static std::string RegData(const std::string& spec) {
        const std::string kind = spec.substr(0, 2);
        // Escapes are undone before the data is taken apart, so in a multi-string a semicolon
        // written as \x3B also separates items.
        const std::string rest = Unescape(spec.size() > 2 ? spec.substr(2) : "");
        if (kind == "s:") {
            return rest + std::string(1, '\0');
        }
        if (kind == "n:") {
            return rest;
        }
        if (kind == "m:") {
            std::string out;
            // Each item gets its own zero and the list one more: "m:a;b" becomes a, 0, b, 0, 0,
            // five bytes. "m:" has no items and gives the single closing zero.
            std::stringstream ss(rest);
            std::string item;
            while (std::getline(ss, item, ';')) {
                out += item;
                out += '\0';
            }
            out += '\0';
            return out;
        }
        if (kind == "d:") {
            const DWORD v = Number(rest);
            // The four bytes as they lie in memory: on a little-endian machine "d:258" gives 02 01
            // 00 00.
            return std::string(reinterpret_cast<const char*>(&v), 4);
        }
        if (kind == "x:") {
            std::string out;
            // Takes the digits in pairs and drops an odd one at the end: "x:0AFF1" gives the two
            // bytes 0A and FF.
            for (size_t i = 0; i + 1 < rest.size(); i += 2) {
                out += static_cast<char>(HexDigit(rest[i]) * 16 + HexDigit(rest[i + 1]));
            }
            return out;
        }
        return std::string();
    }

    std::string RegQuery(HKEY k, const char* name, const std::string& sizeToken) {
        // The type starts at a marker value, so an answer shows it if the call succeeded without
        // setting one. This first query passes no buffer and only learns the size that "need"
        // refers to.
        DWORD type = 0xFFFF, need = 0;
        const DWORD first = p_.registry->RegQueryValueExA(k, name, &type, nullptr, &need);
        if (sizeToken == "null") {
            std::string out = Err(first);
            if (first == 0) {
                out += " type=" + std::to_string(type) + " size=" + std::to_string(need);
            }
            return out;
        }
        DWORD size = SizeToken(sizeToken, need);
        // One byte more than the size passed, so that a size of 0 still has a real buffer behind
        // it. Bytes the call does not write show as \xCC in the answer.
        std::vector<char> buffer(size + 1, '\xCC');
        type = 0xFFFF;
        const DWORD e = p_.registry->RegQueryValueExA(
            k, name, &type, reinterpret_cast<os::BYTE*>(buffer.data()), &size);
        std::string out = Err(e);
        // Normalisation 5: type and size only where the call defines them.
        if (e == 0 || e == os::kErrorMoreData) {
            // With kErrorMoreData the size is what the value needs, not what was passed, so a
            // short buffer still shows it. The data is shown on success alone.
            out += " type=" + std::to_string(type) + " size=" + std::to_string(size);
        }
        if (e == 0) {
            out += " data=" + Show(buffer.data(), std::min<size_t>(size, buffer.size()));
        }
        return out;
    }

    std::string RegEnum(HKEY k, DWORD index, DWORD nameSize, const std::string& dataToken) {
        std::vector<char> name(nameSize + 1, '\xCC');
        // Goes in as the room for the name and comes back as its length, so nameSize keeps the
        // original for the bound below.
        DWORD nameLength = nameSize;
        DWORD type = 0xFFFF;
        const bool withData = dataToken != "null";
        // With "null" no data buffer is passed, but size still is, so the call can report how long
        // the data would be.
        DWORD size = withData ? Number(dataToken) : 0;
        std::vector<char> data(size + 1, '\xCC');
        const DWORD e = p_.registry->RegEnumValueA(
            k, index, name.data(), &nameLength, &type,
            withData ? reinterpret_cast<os::BYTE*>(data.data()) : nullptr, &size);
        std::string out = Err(e);
        if (e == 0) {
            out += " name=" + Show(name.data(), std::min<size_t>(nameLength, nameSize)) +
                   " len=" + std::to_string(nameLength) + " type=" + std::to_string(type) +
                   " size=" + std::to_string(size);
            if (withData) {
                out += " data=" + Show(data.data(), std::min<size_t>(size, data.size()));
            }
        }
        return out;
    }

    // GetShortPathNameA, GetFullPathNameA or GetLongPathNameA, first with a
    // large buffer to learn the length L of the answer.
    std::string PathForm(const std::string& op, const std::string& path,
                         const std::string& sizeToken) {
        auto call = [&](char* buffer, DWORD size, DWORD* error) {
            if (op == "short") {
                return p_.files->GetShortPathNameA(path.c_str(), buffer, size, error);
            }
            if (op == "full") {
                return p_.files->GetFullPathNameA(path.c_str(), buffer, size, error);
            }
            return p_.files->GetLongPathNameA(path.c_str(), buffer, size, error);
        };
        std::vector<char> big(1024, '\0');
        DWORD bigError = 0;
        // This first answer is L, without the terminator, so "need" below is L+1. If the call
        // fails, L is 0 and "need" becomes 1.
        const DWORD length = call(big.data(), static_cast<DWORD>(big.size()), &bigError);
        const DWORD size = SizeToken(sizeToken, length + 1);
        std::vector<char> buffer(size + 1, 'X');
        DWORD error = 0;
        const DWORD rc = call(buffer.data(), size, &error);
        std::string out = "rc=";
        // Must come first: when the first call failed too, length is 0 and the next test would
        // answer "L" for a failure.
        if (rc == 0) {
            out += "0 " + Err(error);
        } else if (rc == length) {
            out += "L";
        } else if (rc == length + 1) {
            out += "L+1";
        } else {
            out += std::to_string(rc) + " L=" + std::to_string(length);
        }
        // A result below the size means the path was written with its terminator; otherwise the
        // buffer may hold no complete string to read.
        if (rc != 0 && rc < size) {
            const std::string answer = Show(buffer.data(), std::strlen(buffer.data()));
            out += " path=" + (op == "short"  ? NormaliseShortPath(answer)
                               : op == "long" ? NormaliseLongPath(answer)
                                              : answer);
        }
        return out;
    }

    std::string Version(const std::string& file) {
        DWORD error = 0;
        // The size comes first because the block must be that large; a size of 0 is the failure
        // and carries the error. The answer names the step that failed.
        const DWORD size = p_.versions->GetFileVersionInfoSizeA(file.c_str(), &error);
        if (size == 0) {
            return "size=0 " + Err(error);
        }
        std::vector<char> block(size, '\0');
        const DWORD e = p_.versions->GetFileVersionInfoA(file.c_str(), size, block.data());
        if (e != 0) {
            return "info " + Err(e);
        }
        os::VsFixedFileInfo info{};
        if (!p_.versions->QueryFixedFileInfo(block.data(), &info)) {
            return "no fixed info";
        }
        // Each DWORD holds two parts, the high word first: 0x00010002 and 0x00030004 give 1.2.3.4.
        return "version=" + std::to_string(info.dwFileVersionMS >> 16) + "." +
               std::to_string(info.dwFileVersionMS & 0xFFFF) + "." +
               std::to_string(info.dwFileVersionLS >> 16) + "." +
               std::to_string(info.dwFileVersionLS & 0xFFFF);
    }

    std::string ProfileRead(const std::string& section, const std::string& sizeToken,
                            const std::string& file) {
        std::vector<char> big(32768, '\0');
        // Read once into a large buffer to learn the length. Two closing zeros are added for
        // "need", so a length of 4 makes "need" 6 and "need-1" 5.
        const DWORD length = p_.profile->GetPrivateProfileSectionA(
            section.c_str(), big.data(), static_cast<DWORD>(big.size()), file.c_str(), nullptr);
        // A size of 0 or 1 is never passed (Wine's reader fails on it).
        const DWORD size = std::max<DWORD>(2, SizeToken(sizeToken, length + 2));
        std::vector<char> buffer(size, 'X');
        DWORD error = 0;
        const DWORD rc = p_.profile->GetPrivateProfileSectionA(section.c_str(), buffer.data(), size,
                                                               file.c_str(), &error);
        return "rc=" + std::to_string(rc) + " " + Err(error) +
               " data=" + Show(buffer.data(), std::min<size_t>(size, rc + 2));
    }

    std::string Inf(const std::string& file, const std::string& section, const std::string& key,
                    DWORD field) {
        DWORD error = 0;
        const std::u16string wfile = Widen(file);
        // Opens, finds the line, asks for the field's size and then reads the field, and each step
        // needs the one before. The first failure adds its error to the answer, and once the file
        // is open all ways lead to the close at the end.
        os::HInf inf = p_.setupapi->SetupOpenInfFileW(wfile.c_str(), os::kInfStyleWin4, &error);
        if (inf == nullptr) {
            return "open " + Err(error);
        }
        std::string out = "open ok";
        os::InfContext context{};
        const std::u16string wsection = Widen(section), wkey = Widen(key);
        if (!p_.setupapi->SetupFindFirstLineW(inf, wsection.c_str(),
                                              key == "<null>" ? nullptr : wkey.c_str(), &context,
                                              &error)) {
            out += " find " + Err(error);
        } else {
            DWORD required = 0;
            // Called without a buffer, to learn the size only. The buffer made from it has one
            // unit more and starts zeroed.
            if (!p_.setupapi->SetupGetStringFieldW(&context, field, nullptr, 0, &required,
                                                   &error)) {
                out += " size " + Err(error);
            } else {
                std::vector<char16_t> buffer(required + 1, 0);
                if (!p_.setupapi->SetupGetStringFieldW(&context, field, buffer.data(), required,
                                                       &required, &error)) {
                    out += " field " + Err(error);
                } else {
                    out += " size=" + std::to_string(required) +
                           " field=" + Show(Narrow(buffer.data(), required));
                }
            }
        }
        p_.setupapi->SetupCloseInfFile(inf);
        return out;
    }
};

}  // namespace

// For "s" these are C:\zdt\s and Software\ZorDiff\s. Clean removes both trees whole, so sequences
// that run side by side on one system need different names.
Places PlacesFor(const std::string& name) {
    return Places{"C:\\zdt\\" + name, "Software\\ZorDiff\\" + name};
}

std::string NormaliseShortPath(const std::string& shortPath) {
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t slash = shortPath.find('\\', start);
        const std::string part =
            shortPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // The number in a generated short name depends on what else is in the folder, so the whole
        // part is replaced: "C:\PROGRA~1\a.txt" becomes "C:\<8.3>\a.txt". A long name that itself
        // contains a tilde is replaced too.
        out += part.find('~') != std::string::npos ? "<8.3>" : part;
        if (slash == std::string::npos) {
            return out;
        }
        out += '\\';
        start = slash + 1;
    }
}

std::string NormaliseLongPath(const std::string& longPath) {
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t slash = longPath.find('\\', start);
        std::string part = ToLower(
            longPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        // Lower-cases each part and strips the dots and spaces at its end: "C:\Dir. \A.TXT"
        // becomes "c:\dir\a.txt". The size test keeps a part of one character, such as ".", and
        // ".." is spared as the parent folder.
        while (part.size() > 1 && part != ".." && (part.back() == '.' || part.back() == ' ')) {
            part.pop_back();
        }
        out += part;
        if (slash == std::string::npos) {
            return out;
        }
        out += '\\';
        start = slash + 1;
    }
}

std::string NormaliseWindowsDirectory(const std::string& text, const std::string& windowsDir) {
    // An empty name would match at each position and move i by nothing, so the loop below would
    // not end.
    if (windowsDir.empty()) {
        return text;
    }
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // Compares plain text at each position without case, with no check for a path boundary:
        // with "C:\windows", both "C:\WINDOWS\x.ini" and "C:\windows2" begin with %windir%
        // afterwards. After a match the whole name is skipped.
        if (text.size() - i >= windowsDir.size() &&
            zor::EqualsNoCase(text.substr(i, windowsDir.size()), windowsDir)) {
            out += "%windir%";
            i += windowsDir.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::vector<std::string> Run(test::Machine& machine, const Sequence& sequence,
                             const std::function<void(const std::string&)>& trace) {
    std::vector<std::string> answers;
    // Its destructor runs when this function returns, after the last answer, and takes away what
    // the sequence left on the machine.
    Interpreter interpreter(machine, sequence);
    interpreter.Start();
    for (const std::string& line : sequence.lines) {
        // Blank lines and lines that start with "#" give no answer, so they can be added to a
        // sequence without changing its output.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (trace) {
            // Told before the operation runs, so that if it hangs or crashes the last line traced
            // names it.
            trace(line);
        }
        answers.push_back(line + " -> " + interpreter.Do(line));
    }
    return answers;
}

std::vector<Sequence> ParseSequences(const std::string& text) {
    std::vector<Sequence> out;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) {
        // getline leaves the carriage return of a file with Windows line ends, and it would
        // otherwise become part of the last field or of the sequence's name.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("=== ", 0) == 0) {
            // The rest of the line after the four characters is the name, spaces included. A name
            // that comes again starts another sequence and does not add to the first.
            out.push_back(Sequence{line.substr(4), {}});
            continue;
        }
        // Lines before the first header go into a sequence named "s", so a text with no header at
        // all is one sequence. A blank or "#" line there opens it as well, while an empty text
        // gives none.
        if (out.empty()) {
            out.push_back(Sequence{"s", {}});
        }
        out.back().lines.push_back(line);
    }
    return out;
}

}  // namespace zor::difftest
