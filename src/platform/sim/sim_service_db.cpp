/*
 * Keeps the simulated machine's services in a map by folded name and moves them between stopped,
 * pending and running on the virtual clock. Nothing happens between calls: Update compares each
 * service's since tick with the current one, lets Settle end a pending state that has run out, and
 * removes marked services that are stopped and no longer open. The configuration goes into the
 * registry tree through WriteConfig, the whole map into a text file through Save, which first
 * matches the machine's program holds to the states. Load reads only the text file, so a change
 * made through a pointer from Find needs a Save to last.
 */
#include "platform/sim/sim_service_db.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include "platform/registry.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_registry_tree.h"
#include "platform/text_case.h"

namespace zor::sim {

namespace {

// Both paths are relative to HKEY_LOCAL_MACHINE, the root that LocalMachine gives.
constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services";
constexpr char kGroupOrderKey[] = "SYSTEM\\CurrentControlSet\\Control\\GroupOrderList";

// Who holds a running service's program file, by the service's folded name:
// one field of the machine's saved state, so without tabs and line ends.
std::string ProgramHolder(const std::string& fold) {
    // HoldPrograms and Remove find a hold again by this text alone, so the same folded name must
    // give the same owner every time.
    std::string owner = "service " + fold;
    for (char& c : owner) {
        c = (c == '\t' || c == '\n' || c == '\r') ? '?' : c;
    }
    return owner;
}

std::shared_ptr<RegNode> LocalMachine(RegistryTree& tree) {
    return tree.root(RegistryTree::RootIndex("HKEY_LOCAL_MACHINE"));
}

// The key at a path below a node, created where missing.
std::shared_ptr<RegNode> CreatePath(std::shared_ptr<RegNode> node, std::string_view path) {
    // Empty parts are skipped, so a leading, doubled or trailing backslash adds no key. After the
    // last part start becomes path.size() + 1, which ends the loop.
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string part(path.substr(start, end - start));
        if (!part.empty()) {
            // The reference points into the parent's map, so filling it links the new key into the
            // tree. The map goes by the folded name; the node keeps the spelling it was created
            // with.
            std::shared_ptr<RegNode>& child = node->subkeys[RegFold(part)];
            if (!child) {
                child = std::make_shared<RegNode>();
                child->name = part;
            }
            node = child;
        }
        start = end + 1;
    }
    return node;
}

void SetValue(RegNode& key, const std::string& name, DWORD type, std::string data) {
    // A value already there under the same folded name is overwritten and takes the new spelling,
    // so no second one appears beside it.
    RegValue& v = key.values[RegFold(name)];
    v.name = name;
    v.type = type;
    v.data = std::move(data);
}

void SetDword(RegNode& key, const std::string& name, DWORD value) {
    // Four bytes, lowest first: 258 (0x102) is stored as 02 01 00 00.
    std::string data(4, '\0');
    for (int i = 0; i < 4; ++i) {
        data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    SetValue(key, name, os::kRegDword, std::move(data));
}

// A text value, or none when the text is empty.
void SetText(RegNode& key, const std::string& name, const std::string& text) {
    if (text.empty()) {
        key.values.erase(RegFold(name));
    } else {
        // The closing NUL is part of the stored data: "abc" takes 4 bytes.
        SetValue(key, name, os::kRegSz, text + '\0');
    }
}

void SetList(RegNode& key, const std::string& name, const std::vector<std::string>& list) {
    if (list.empty()) {
        key.values.erase(RegFold(name));
        return;
    }
    // Each name ends in a NUL and one more ends the list: {"a", "bc"} becomes a, NUL, b, c, NUL,
    // NUL, 6 bytes.
    std::string data;
    for (const std::string& s : list) {
        data += s;
        data += '\0';
    }
    data += '\0';
    SetValue(key, name, os::kRegMultiSz, std::move(data));
}

void MarkDeleted(RegNode& node) {
    // The whole subtree is flagged because nodes are shared: one that is still held elsewhere
    // outlives its removal from the tree, and the flag shows that it is gone.
    node.deleted = true;
    for (auto& [fold, child] : node.subkeys) {
        MarkDeleted(*child);
    }
}

// services.txt texts: '%', line ends and other control characters as %XX.
std::string Escape(const std::string& text) {
    // '%' itself must be escaped or Unescape could not tell it from an escape: "50%" is written as
    // "50%25". Bytes from 0x80 up pass unchanged; reading them as unsigned keeps them from
    // counting as control characters.
    std::string out;
    for (unsigned char c : text) {
        if (c == '%' || c < 0x20) {
            // Room for '%', two hex digits and the closing NUL.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two more characters after the '%'; one cut short by the end of the text
        // is kept as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string hex = text.substr(i + 1, 2);
            char* end = nullptr;
            const long value = std::strtol(hex.c_str(), &end, 16);
            // strtol must have read both characters, so "%zz" stays as text, while "%0A" becomes a
            // line end and the loop skips its digits.
            if (hex.size() == 2 && end == hex.c_str() + 2) {
                out += static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

DWORD Number(const std::string& text) {
    // Text that does not start with a number gives 0. kSimForever is written as 4294967295 and
    // comes back as the same value.
    return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
}

}  // namespace

SimServiceDb::SimServiceDb(SimMachine& machine, std::filesystem::path file)
    : m_(machine), file_(std::move(file)) {
    // Loading writes nothing back and takes no program holds; both wait for the first Save.
    Load();
}

uint64_t SimServiceDb::Now() const {
    return m_.Ticks();
}

SimService* SimServiceDb::Find(std::string_view name) {
    // The pointer leads into the map, whose entries do not move when others come or go. It stays
    // good until this service is removed, which Update may do.
    auto it = services_.find(RegFold(name));
    return it == services_.end() ? nullptr : &it->second;
}

std::vector<const SimService*> SimServiceDb::List() const {
    std::vector<const SimService*> list;
    for (const auto& [fold, service] : services_) {
        list.push_back(&service);
    }
    return list;
}

bool SimServiceDb::SetBehaviour(std::string_view name, const SimServiceBehaviour& behaviour) {
    SimService* s = Find(name);
    if (s == nullptr) {
        return false;
    }
    // A pending state already under way is measured by the new times from its old since tick at
    // the next Update.
    s->behaviour = behaviour;
    Save();
    return true;
}

bool SimServiceDb::SetState(std::string_view name, DWORD state) {
    SimService* s = Find(name);
    // Only the two settled states are accepted. A pending one needs its times, which come from the
    // behaviour.
    if (s == nullptr || (state != os::kServiceStopped && state != os::kServiceRunning)) {
        return false;
    }
    s->state = state;
    s->since = Now();
    s->exitCode = 0;
    Save();
    return true;
}

void SimServiceDb::HoldLockFor(DWORD milliseconds) {
    lockHeldForever_ = milliseconds == kSimForever;
    // The end is an absolute tick: 500 ms asked for at tick 1000 holds the lock up to tick 1499
    // and frees it at 1500. A length of 0 therefore holds nothing.
    lockHeldUntil_ = lockHeldForever_ ? 0 : Now() + milliseconds;
    Save();
}

void SimServiceDb::ReleaseLock() {
    lockHeldForever_ = false;
    lockHeldUntil_ = 0;
    Save();
}

bool SimServiceDb::LockHeldByOther() {
    return lockHeldForever_ || Now() < lockHeldUntil_;
}

void SimServiceDb::Settle(SimService& s, uint64_t now) {
    // The subtraction is unsigned, so now must not lie before s.since; Update sees to that first.
    const SimServiceBehaviour& b = s.behaviour;
    if (s.state == os::kServiceStartPending && b.startMs != kSimForever &&
        now - s.since >= b.startMs) {
        // The new state begins when the pending one ran out, not when somebody looked. Pending
        // since tick 1000 with startMs 300 and settled at tick 5000, the service has been running
        // since 1300.
        s.since += b.startMs;
        s.state = b.startFallBackExitCode ? os::kServiceStopped : os::kServiceRunning;
        s.exitCode = b.startFallBackExitCode;
    } else if (s.state == os::kServiceStopPending && b.stopMs != kSimForever &&
               now - s.since >= b.stopMs) {
        s.since += b.stopMs;
        s.state = os::kServiceStopped;
        s.exitCode = 0;
    }
}

void SimServiceDb::Update() {
    uint64_t now = Now();
    bool changed = false;
    for (auto it = services_.begin(); it != services_.end();) {
        SimService& s = it->second;
        // A clock set back (a machine reopened without its clock) restarts
        // the pending time rather than running it backwards.
        if (now < s.since) {
            s.since = now;
            changed = true;
        }
        const DWORD before = s.state;
        Settle(s, now);
        // A reset of since or a changed state is worth writing to disk; a pass that finds nothing
        // due leaves the file alone.
        changed = changed || s.state != before;
        if (s.markedForDelete && s.state == os::kServiceStopped && s.openHandles == 0) {
            // Remove erases this entry, so the name is copied out of it and the iterator moved on
            // beforehand. The other entries and their iterators are not affected.
            const std::string name = s.name;
            ++it;
            Remove(name);
            changed = true;
            continue;
        }
        ++it;
    }
    if (changed) {
        Save();
    }
}

os::ServiceStatus SimServiceDb::Status(const SimService& s) const {
    os::ServiceStatus st{};
    st.dwServiceType = s.type;
    st.dwCurrentState = s.state;
    st.dwWin32ExitCode = s.exitCode;
    // Guards the unsigned difference when the clock stands before the since tick and Update has
    // not yet corrected it.
    const uint64_t elapsed = Now() >= s.since ? Now() - s.since : 0;
    if (s.state == os::kServiceRunning && s.behaviour.acceptsStop) {
        st.dwControlsAccepted = os::kServiceAcceptStop;
    } else if (s.state == os::kServiceStartPending) {
        st.dwWaitHint = s.behaviour.startWaitHint;
        const DWORD step = s.behaviour.startCheckPointMs;
        // With a step of 100 ms and 250 ms gone by the check point is 1 + 2 = 3. A step of 0 must
        // not reach the division.
        st.dwCheckPoint = 1 + (step ? static_cast<DWORD>(elapsed / step) : 0);
    } else if (s.state == os::kServiceStopPending && elapsed < s.behaviour.stopRunningMs) {
        // Only the answer says running here; the stored state is already stop pending, and that is
        // what Settle and the manager's checks go by.
        st.dwCurrentState = os::kServiceRunning;
        st.dwControlsAccepted = os::kServiceAcceptStop;
    } else if (s.state == os::kServiceStopPending) {
        st.dwWaitHint = s.behaviour.stopWaitHint;
        const DWORD step = s.behaviour.stopCheckPointMs;
        // Counted from the stop control, including the time the service still answered running:
        // with stopRunningMs 200 and a step of 100 the first stop pending answer already shows 3.
        st.dwCheckPoint = 1 + (step ? static_cast<DWORD>(elapsed / step) : 0);
    }
    return st;
}

SimService& SimServiceDb::Add(SimService service) {
    // Taken before the move below empties the name. An entry with the same folded name would be
    // replaced, so the caller checks for one first.
    const std::string fold = RegFold(service.name);
    SimService& s = services_[fold] = std::move(service);
    WriteConfig(s);
    Save();
    return s;
}

void SimServiceDb::WriteConfig(const SimService& s) {
    RegistryTree& tree = m_.registry();
    std::shared_ptr<RegNode> key = CreatePath(LocalMachine(tree), kServicesKey);
    // CreatePath splits at backslashes, so a name holding one would make nested keys; CheckName in
    // the manager refuses such names.
    key = CreatePath(key, s.name);
    SetDword(*key, "Type", s.type);
    SetDword(*key, "Start", s.start);
    SetDword(*key, "ErrorControl", s.errorControl);
    SetText(*key, "ImagePath", s.imagePath);
    SetText(*key, "DisplayName", s.displayName);
    SetText(*key, "ObjectName", s.objectName);
    SetText(*key, "Group", s.group);
    SetList(*key, "DependOnService", s.dependOnService);
    // A group dependency the caller wrote into the key itself stays.
    if (!s.dependOnGroup.empty()) {
        SetList(*key, "DependOnGroup", s.dependOnGroup);
    }
    // Without a tag the value is left as it is, not erased as an empty text would be.
    if (s.tag != 0) {
        SetDword(*key, "Tag", s.tag);
    }
    if (s.markedForDelete) {
        SetDword(*key, "DeleteFlag", 1);
    }
    // The tree is saved once, after all the values, so the key is not written out half done.
    tree.Save();
}

DWORD SimServiceDb::NewTag(std::string_view group) const {
    DWORD highest = 0;
    for (const auto& [fold, s] : services_) {
        // Tags are numbered within a group, so services of other groups do not count, and group
        // names compare folded.
        if (s.tag != 0 && RegFold(s.group) == RegFold(group)) {
            highest = std::max(highest, s.tag);
        }
    }
    RegistryTree& tree = m_.registry();
    std::shared_ptr<RegNode> orders = RegistryTree::Find(LocalMachine(tree), kGroupOrderKey);
    if (orders) {
        auto it = orders->values.find(RegFold(group));
        if (it != orders->values.end() && it->second.type == os::kRegBinary) {
            const std::string& d = it->second.data;
            // The first four bytes of an order list hold the count of its tags and are stepped
            // over. In 12 bytes the tags lie at offsets 4 and 8; an incomplete one at the end is
            // ignored.
            for (size_t i = 4; i + 4 <= d.size(); i += 4) {
                DWORD tag = 0;
                for (int b = 0; b < 4; ++b) {
                    // The detour through unsigned char stops a byte of 0x80 or more from being
                    // sign-extended over the higher bits.
                    tag |= static_cast<DWORD>(static_cast<unsigned char>(d[i + b])) << (8 * b);
                }
                highest = std::max(highest, tag);
            }
        }
    }
    // Service tags 2 and 3 with an order list of 1 and 5 give 6; a group without any tag starts at
    // 1.
    return highest + 1;
}

void SimServiceDb::Remove(std::string_view name) {
    // A copy of its own, because name may point into the entry that is erased below.
    const std::string fold = RegFold(name);
    RegistryTree& tree = m_.registry();
    std::shared_ptr<RegNode> services = RegistryTree::Find(LocalMachine(tree), kServicesKey);
    if (services) {
        auto it = services->subkeys.find(fold);
        if (it != services->subkeys.end()) {
            // Flagged while the map still holds the subtree; after the erase there would be no way
            // to reach it from here.
            MarkDeleted(*it->second);
            services->subkeys.erase(it);
            tree.Save();
        }
    }
    services_.erase(fold);
    // HoldPrograms visits only services still in the map, so the hold of one that has left must be
    // dropped here or it would stay.
    m_.ReleaseImages(ProgramHolder(fold));
    Save();
}

void SimServiceDb::Restart() {
    lockedHere = false;
    lockHeldForever_ = false;
    lockHeldUntil_ = 0;
    // Remove erases from the map this loop walks, so the marked names are collected first and
    // removed afterwards.
    std::vector<std::string> marked;
    for (auto& [fold, s] : services_) {
        s.openHandles = 0;
        s.since = Now();
        s.exitCode = 0;
        s.state = os::kServiceStopped;
        if (s.markedForDelete) {
            // The start types are ordered boot, system, automatic, demand, disabled, so one
            // comparison picks the first three. Pending times play no part here: the service is
            // running at once or stays stopped.
            marked.push_back(s.name);
        } else if (s.start <= os::kServiceAutoStart && s.behaviour.startError == 0 &&
                   s.behaviour.startFallBackExitCode == 0) {
            s.state = os::kServiceRunning;
        }
    }
    for (const std::string& name : marked) {
        Remove(name);
    }
    Save();
}

bool IsWin32Service(DWORD type) {
    // The interactive flag is masked out before the comparison: 0x110 counts as 0x10, its own
    // process. Anything else left in the type makes it no Win32 service.
    const DWORD base = type & ~os::kServiceInteractiveProcess;
    return base == os::kServiceWin32OwnProcess || base == os::kServiceWin32ShareProcess;
}

std::string SimServiceDb::ProgramFile(const SimService& s) const {
    std::string path = s.imagePath;
    for (const char* name : {"%SystemRoot%", "%windir%"}) {
        // The search runs on lower-cased copies so that any letter case matches, while the
        // replacement is made in the original text.
        for (size_t at = 0; (at = ToLower(path).find(ToLower(name), at)) != std::string::npos;) {
            path.replace(at, std::strlen(name), m_.windowsDirectory);
            // Goes on behind the inserted directory, so its own text is never expanded again and
            // the loop ends.
            at += m_.windowsDirectory.size();
        }
    }
    auto file = [this](const std::string& candidate) {
        // The name as given comes before the one with ".exe". A directory does not count, so a
        // folder C:\Program does not stop the search for C:\Program.exe.
        for (const std::string& p : {candidate, candidate + ".exe"}) {
            const ResolvedPath r = m_.Resolve(p);
            if (r.error == 0 && r.exists && !r.isDirectory) {
                return p;
            }
        }
        return std::string();
    };
    if (!path.empty() && path[0] == '"') {
        // What follows the closing quote is arguments and is dropped; without a closing quote the
        // whole rest is the name.
        const size_t close = path.find('"', 1);
        return file(path.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    }
    // Without quotes each blank may end the program's name, as the system
    // tries them from the first.
    for (size_t at = path.find(' '); at != std::string::npos; at = path.find(' ', at + 1)) {
        // For C:\Program Files\a.exe -x this tries C:\Program, then C:\Program Files\a.exe, each
        // also with ".exe", and stops at the first file found.
        if (std::string found = file(path.substr(0, at)); !found.empty()) {
            return found;
        }
    }
    return file(path);
}

void SimServiceDb::HoldPrograms() {
    for (const auto& [fold, s] : services_) {
        const std::string owner = ProgramHolder(fold);
        // Drivers are released as well, so a service whose type was changed does not keep an old
        // hold.
        if (s.state == os::kServiceStopped || !IsWin32Service(s.type)) {
            m_.ReleaseImages(owner);
        } else if (!m_.HoldsImage(owner)) {
            // An existing hold is not looked up again: a running service given a new image path
            // keeps its old program held until it stops. When no file is found nothing is held,
            // and the next Save tries again.
            if (const std::string program = ProgramFile(s); !program.empty()) {
                m_.HoldImage(program, owner, true);
            }
        }
    }
}

void SimServiceDb::Save() {
    // Done even without a file to write, since the holds belong to the machine and not to
    // services.txt.
    HoldPrograms();
    if (file_.empty()) {
        return;
    }
    std::ostringstream out;
    out << "; Simulated service database: states and behaviours (configuration in the "
           "registry)\n";
    // The lock must come before the first [Service] line, as Load takes it only while no service
    // has begun.
    if (lockHeldForever_) {
        out << "LockHeldUntil=forever\n";
    } else if (lockHeldUntil_ != 0) {
        out << "LockHeldUntil=" << lockHeldUntil_ << "\n";
    }
    for (const auto& [fold, s] : services_) {
        const SimServiceBehaviour& b = s.behaviour;
        out << "[Service]\n";
        out << "Name=" << Escape(s.name) << "\n";
        out << "Type=" << s.type << "\nStart=" << s.start << "\nErrorControl=" << s.errorControl
            << "\n";
        out << "ImagePath=" << Escape(s.imagePath) << "\n";
        out << "DisplayName=" << Escape(s.displayName) << "\n";
        out << "Group=" << Escape(s.group) << "\n";
        out << "ObjectName=" << Escape(s.objectName) << "\n";
        for (const std::string& d : s.dependOnService) {
            out << "DependOnService=" << Escape(d) << "\n";
        }
        for (const std::string& d : s.dependOnGroup) {
            out << "DependOnGroup=" << Escape(d) << "\n";
        }
        out << "Tag=" << s.tag << "\nState=" << s.state << "\nSince=" << s.since
            << "\nExitCode=" << s.exitCode << "\nMarkedForDelete=" << (s.markedForDelete ? 1 : 0)
            << "\n";
        out << "StartError=" << b.startError << "\nStartMs=" << b.startMs
            << "\nStartWaitHint=" << b.startWaitHint
            << "\nStartCheckPointMs=" << b.startCheckPointMs
            << "\nStartFallBackExitCode=" << b.startFallBackExitCode << "\nStopMs=" << b.stopMs
            << "\nStopWaitHint=" << b.stopWaitHint << "\nStopCheckPointMs=" << b.stopCheckPointMs
            << "\nAcceptsStop=" << (b.acceptsStop ? 1 : 0);
        // Written only when set; Load leaves the field at its default of 0 when the line is
        // missing, so nothing is lost.
        if (b.stopRunningMs != 0) {
            out << "\nStopRunningMs=" << b.stopRunningMs;
        }
        out << "\nDeleteRunningError=" << b.deleteRunningError
            << "\nRequireImage=" << (b.requireImage ? 1 : 0) << "\n";
    }
    // The text is complete in memory before the old file is truncated. Binary mode keeps the line
    // ends as written on every platform.
    std::ofstream file(file_, std::ios::binary | std::ios::trunc);
    file << out.str();
}

void SimServiceDb::Load() {
    std::ifstream in(file_, std::ios::binary);
    // No file means a machine without services yet, not an error.
    if (!in) {
        return;
    }
    // Points at the last element of loaded. Growing the vector may move its elements, but s is set
    // anew right after each growth.
    SimService* s = nullptr;
    std::vector<SimService> loaded;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line == "[Service]") {
            loaded.emplace_back();
            s = &loaded.back();
            continue;
        }
        // Only the first '=' separates, so a value may contain more of them, as in an image path
        // with arguments.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq);
        const std::string value = Unescape(line.substr(eq + 1));
        // Lines before the first [Service] belong to the database as a whole.
        if (s == nullptr) {
            if (key == "LockHeldUntil") {
                lockHeldForever_ = value == "forever";
                lockHeldUntil_ = lockHeldForever_ ? 0 : std::strtoull(value.c_str(), nullptr, 10);
            }
            continue;
        }
        // A key that is missing keeps the default of its field, and an unknown one is passed over.
        // Repeated dependency lines add up in their order.
        SimServiceBehaviour& b = s->behaviour;
        if (key == "Name") {
            s->name = value;
        } else if (key == "Type") {
            s->type = Number(value);
        } else if (key == "Start") {
            s->start = Number(value);
        } else if (key == "ErrorControl") {
            s->errorControl = Number(value);
        } else if (key == "ImagePath") {
            s->imagePath = value;
        } else if (key == "DisplayName") {
            s->displayName = value;
        } else if (key == "Group") {
            s->group = value;
        } else if (key == "ObjectName") {
            s->objectName = value;
        } else if (key == "DependOnService") {
            s->dependOnService.push_back(value);
        } else if (key == "DependOnGroup") {
            s->dependOnGroup.push_back(value);
        } else if (key == "Tag") {
            s->tag = Number(value);
        } else if (key == "State") {
            s->state = Number(value);
        } else if (key == "Since") {
            s->since = std::strtoull(value.c_str(), nullptr, 10);
        } else if (key == "ExitCode") {
            s->exitCode = Number(value);
        } else if (key == "MarkedForDelete") {
            s->markedForDelete = value == "1";
        } else if (key == "StartError") {
            b.startError = Number(value);
        } else if (key == "StartMs") {
            b.startMs = Number(value);
        } else if (key == "StartWaitHint") {
            b.startWaitHint = Number(value);
        } else if (key == "StartCheckPointMs") {
            b.startCheckPointMs = Number(value);
        } else if (key == "StartFallBackExitCode") {
            b.startFallBackExitCode = Number(value);
        } else if (key == "StopMs") {
            b.stopMs = Number(value);
        } else if (key == "StopWaitHint") {
            b.stopWaitHint = Number(value);
        } else if (key == "StopCheckPointMs") {
            b.stopCheckPointMs = Number(value);
        } else if (key == "StopRunningMs") {
            b.stopRunningMs = Number(value);
        } else if (key == "AcceptsStop") {
            b.acceptsStop = value == "1";
        } else if (key == "DeleteRunningError") {
            b.deleteRunningError = Number(value);
        } else if (key == "RequireImage") {
            b.requireImage = value == "1";
        }
    }
    // Stored only now because the map key needs the name, which may come anywhere in a section. A
    // section without a name is dropped; of two with the same folded name the later one stays.
    for (SimService& service : loaded) {
        if (!service.name.empty()) {
            const std::string fold = RegFold(service.name);
            services_[fold] = std::move(service);
        }
    }
}

SimServiceDb& SimMachine::services() {
    // Made at the first call. services_ is set only after the constructor has returned, so nothing
    // the constructor runs may call services(), or it would start a second database.
    if (!services_) {
        services_ = std::make_shared<SimServiceDb>(*this, root_ / "services.txt");
    }
    return *services_;
}

}  // namespace zor::sim
