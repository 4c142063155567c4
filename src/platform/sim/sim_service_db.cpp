#include "platform/sim/sim_service_db.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include "platform/registry.h"
#include "platform/sim/sim_database.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_registry_tree.h"
#include "platform/text_case.h"

namespace zor::sim {

namespace {

constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services";
constexpr char kGroupOrderKey[] = "SYSTEM\\CurrentControlSet\\Control\\GroupOrderList";

// Who holds a running service's program file, by the service's folded name:
// one field of the machine's saved state, so without tabs and line ends.
std::string ProgramHolder(const std::string& fold) {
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
std::shared_ptr<RegNode> CreatePath(RegistryTree& tree, std::shared_ptr<RegNode> node,
                                    std::string_view path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string part(path.substr(start, end - start));
        if (!part.empty()) {
            std::shared_ptr<RegNode>& child = node->subkeys[RegFold(part)];
            if (!child) {
                child = std::make_shared<RegNode>();
                child->name = part;
                tree.KeyMade(*node, *child);
            }
            node = child;
        }
        start = end + 1;
    }
    return node;
}

void SetValue(RegistryTree& tree, RegNode& key, const std::string& name, DWORD type,
              std::string data) {
    RegValue& v = key.values[RegFold(name)];
    // Written again as it stands: nothing changes.
    if (v.name == name && v.type == type && v.data == data) {
        return;
    }
    v.name = name;
    v.type = type;
    v.data = std::move(data);
    tree.ValueSet(key, v);
}

void RemoveValue(RegistryTree& tree, RegNode& key, const std::string& name) {
    if (key.values.erase(RegFold(name)) != 0) {
        tree.ValueRemoved(key, name);
    }
}

void SetDword(RegistryTree& tree, RegNode& key, const std::string& name, DWORD value) {
    std::string data(4, '\0');
    for (int i = 0; i < 4; ++i) {
        data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    SetValue(tree, key, name, os::kRegDword, std::move(data));
}

// A text value, or none when the text is empty.
void SetText(RegistryTree& tree, RegNode& key, const std::string& name, const std::string& text) {
    if (text.empty()) {
        RemoveValue(tree, key, name);
    } else {
        SetValue(tree, key, name, os::kRegSz, text + '\0');
    }
}

void SetList(RegistryTree& tree, RegNode& key, const std::string& name,
             const std::vector<std::string>& list) {
    if (list.empty()) {
        RemoveValue(tree, key, name);
        return;
    }
    std::string data;
    for (const std::string& s : list) {
        data += s;
        data += '\0';
    }
    data += '\0';
    SetValue(tree, key, name, os::kRegMultiSz, std::move(data));
}

void MarkDeleted(RegNode& node) {
    node.deleted = true;
    for (auto& [fold, child] : node.subkeys) {
        MarkDeleted(*child);
    }
}

// services.txt texts: '%', line ends and other control characters as %XX.
std::string Escape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '%' || c < 0x20) {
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
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string hex = text.substr(i + 1, 2);
            char* end = nullptr;
            const long value = std::strtol(hex.c_str(), &end, 16);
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

// A whole decimal number of at most max, or false.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t* value) {
    if (text.empty() || text.size() > 20) {
        return false;
    }
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) {
            return false;
        }
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    *value = n;
    return n <= max;
}

// One service as name=value lines (the record of its row, and its part of
// an older machine's services.txt).
std::string RecordText(const SimService& s) {
    const SimServiceBehaviour& b = s.behaviour;
    std::ostringstream out;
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
        << "\nStartWaitHint=" << b.startWaitHint << "\nStartCheckPointMs=" << b.startCheckPointMs
        << "\nStartFallBackExitCode=" << b.startFallBackExitCode << "\nStopMs=" << b.stopMs
        << "\nStopWaitHint=" << b.stopWaitHint << "\nStopCheckPointMs=" << b.stopCheckPointMs
        << "\nAcceptsStop=" << (b.acceptsStop ? 1 : 0);
    if (b.stopRunningMs != 0) {
        out << "\nStopRunningMs=" << b.stopRunningMs;
    }
    out << "\nDeleteRunningError=" << b.deleteRunningError
        << "\nRequireImage=" << (b.requireImage ? 1 : 0) << "\n";
    return out.str();
}

// One name=value line of a service's record into *s: false when the line
// is no such line (an unknown name, a number that is none).
bool ParseRecordLine(const std::string& line, SimService* s) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
        return false;
    }
    const std::string key = line.substr(0, eq);
    const std::string value = Unescape(line.substr(eq + 1));
    SimServiceBehaviour& b = s->behaviour;
    struct Field {
        const char* name;
        DWORD* target;
    };
    const Field numbers[] = {{"Type", &s->type},
                             {"Start", &s->start},
                             {"ErrorControl", &s->errorControl},
                             {"Tag", &s->tag},
                             {"State", &s->state},
                             {"ExitCode", &s->exitCode},
                             {"StartError", &b.startError},
                             {"StartMs", &b.startMs},
                             {"StartWaitHint", &b.startWaitHint},
                             {"StartCheckPointMs", &b.startCheckPointMs},
                             {"StartFallBackExitCode", &b.startFallBackExitCode},
                             {"StopMs", &b.stopMs},
                             {"StopWaitHint", &b.stopWaitHint},
                             {"StopCheckPointMs", &b.stopCheckPointMs},
                             {"StopRunningMs", &b.stopRunningMs},
                             {"DeleteRunningError", &b.deleteRunningError}};
    for (const Field& f : numbers) {
        if (key == f.name) {
            uint64_t n = 0;
            if (!ParseNumber(value, 0xFFFFFFFFu, &n)) {
                return false;
            }
            *f.target = static_cast<DWORD>(n);
            return true;
        }
    }
    const struct {
        const char* name;
        bool* target;
    } flags[] = {{"MarkedForDelete", &s->markedForDelete},
                 {"AcceptsStop", &b.acceptsStop},
                 {"RequireImage", &b.requireImage}};
    for (const auto& f : flags) {
        if (key == f.name) {
            if (value != "0" && value != "1") {
                return false;
            }
            *f.target = value == "1";
            return true;
        }
    }
    const struct {
        const char* name;
        std::string* target;
    } texts[] = {{"Name", &s->name},
                 {"ImagePath", &s->imagePath},
                 {"DisplayName", &s->displayName},
                 {"Group", &s->group},
                 {"ObjectName", &s->objectName}};
    for (const auto& f : texts) {
        if (key == f.name) {
            *f.target = value;
            return true;
        }
    }
    if (key == "DependOnService" || key == "DependOnGroup") {
        (key == "DependOnService" ? s->dependOnService : s->dependOnGroup).push_back(value);
        return true;
    }
    if (key == "Since") {
        uint64_t n = 0;
        if (!ParseNumber(value, UINT64_MAX, &n)) {
            return false;
        }
        s->since = n;
        return true;
    }
    return false;
}

constexpr int64_t kLockForever = -1;

}  // namespace

SimServiceDb::SimServiceDb(SimMachine& machine) : m_(machine) {}

uint64_t SimServiceDb::Now() const {
    return m_.Ticks();
}

SimService* SimServiceDb::Find(std::string_view name) {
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
    s->behaviour = behaviour;
    Save();
    return true;
}

bool SimServiceDb::SetState(std::string_view name, DWORD state) {
    SimService* s = Find(name);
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
    const SimServiceBehaviour& b = s.behaviour;
    if (s.state == os::kServiceStartPending && b.startMs != kSimForever &&
        now - s.since >= b.startMs) {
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
        changed = changed || s.state != before;
        if (s.markedForDelete && s.state == os::kServiceStopped && s.openHandles == 0) {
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
    const uint64_t elapsed = Now() >= s.since ? Now() - s.since : 0;
    if (s.state == os::kServiceRunning && s.behaviour.acceptsStop) {
        st.dwControlsAccepted = os::kServiceAcceptStop;
    } else if (s.state == os::kServiceStartPending) {
        st.dwWaitHint = s.behaviour.startWaitHint;
        const DWORD step = s.behaviour.startCheckPointMs;
        st.dwCheckPoint = 1 + (step ? static_cast<DWORD>(elapsed / step) : 0);
    } else if (s.state == os::kServiceStopPending && elapsed < s.behaviour.stopRunningMs) {
        st.dwCurrentState = os::kServiceRunning;
        st.dwControlsAccepted = os::kServiceAcceptStop;
    } else if (s.state == os::kServiceStopPending) {
        st.dwWaitHint = s.behaviour.stopWaitHint;
        const DWORD step = s.behaviour.stopCheckPointMs;
        st.dwCheckPoint = 1 + (step ? static_cast<DWORD>(elapsed / step) : 0);
    }
    return st;
}

SimService& SimServiceDb::Add(SimService service) {
    const std::string fold = RegFold(service.name);
    SimService& s = services_[fold] = std::move(service);
    WriteConfig(s);
    Save();
    return s;
}

void SimServiceDb::WriteConfig(const SimService& s) {
    RegistryTree& tree = m_.registry();
    std::shared_ptr<RegNode> key = CreatePath(tree, LocalMachine(tree), kServicesKey);
    key = CreatePath(tree, key, s.name);
    SetDword(tree, *key, "Type", s.type);
    SetDword(tree, *key, "Start", s.start);
    SetDword(tree, *key, "ErrorControl", s.errorControl);
    SetText(tree, *key, "ImagePath", s.imagePath);
    SetText(tree, *key, "DisplayName", s.displayName);
    SetText(tree, *key, "ObjectName", s.objectName);
    SetText(tree, *key, "Group", s.group);
    SetList(tree, *key, "DependOnService", s.dependOnService);
    // A group dependency the caller wrote into the key itself stays.
    if (!s.dependOnGroup.empty()) {
        SetList(tree, *key, "DependOnGroup", s.dependOnGroup);
    }
    if (s.tag != 0) {
        SetDword(tree, *key, "Tag", s.tag);
    }
    if (s.markedForDelete) {
        SetDword(tree, *key, "DeleteFlag", 1);
    }
}

DWORD SimServiceDb::NewTag(std::string_view group) const {
    DWORD highest = 0;
    for (const auto& [fold, s] : services_) {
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
            for (size_t i = 4; i + 4 <= d.size(); i += 4) {
                DWORD tag = 0;
                for (int b = 0; b < 4; ++b) {
                    tag |= static_cast<DWORD>(static_cast<unsigned char>(d[i + b])) << (8 * b);
                }
                highest = std::max(highest, tag);
            }
        }
    }
    return highest + 1;
}

void SimServiceDb::Remove(std::string_view name) {
    const std::string fold = RegFold(name);
    RegistryTree& tree = m_.registry();
    std::shared_ptr<RegNode> services = RegistryTree::Find(LocalMachine(tree), kServicesKey);
    if (services) {
        auto it = services->subkeys.find(fold);
        if (it != services->subkeys.end()) {
            tree.KeyRemoved(*it->second);
            MarkDeleted(*it->second);
            services->subkeys.erase(it);
        }
    }
    services_.erase(fold);
    m_.ReleaseImages(ProgramHolder(fold));
    Save();
}

void SimServiceDb::Restart() {
    lockedHere = false;
    lockHeldForever_ = false;
    lockHeldUntil_ = 0;
    std::vector<std::string> marked;
    for (auto& [fold, s] : services_) {
        s.openHandles = 0;
        s.since = Now();
        s.exitCode = 0;
        s.state = os::kServiceStopped;
        if (s.markedForDelete) {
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
    const DWORD base = type & ~os::kServiceInteractiveProcess;
    return base == os::kServiceWin32OwnProcess || base == os::kServiceWin32ShareProcess;
}

std::string SimServiceDb::ProgramFile(const SimService& s) const {
    std::string path = s.imagePath;
    for (const char* name : {"%SystemRoot%", "%windir%"}) {
        for (size_t at = 0; (at = ToLower(path).find(ToLower(name), at)) != std::string::npos;) {
            path.replace(at, std::strlen(name), m_.windowsDirectory);
            at += m_.windowsDirectory.size();
        }
    }
    auto file = [this](const std::string& candidate) {
        for (const std::string& p : {candidate, candidate + ".exe"}) {
            const ResolvedPath r = m_.Resolve(p);
            if (r.error == 0 && r.exists && !r.isDirectory) {
                return p;
            }
        }
        return std::string();
    };
    if (!path.empty() && path[0] == '"') {
        const size_t close = path.find('"', 1);
        return file(path.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    }
    // Without quotes each blank may end the program's name, as the system
    // tries them from the first.
    for (size_t at = path.find(' '); at != std::string::npos; at = path.find(' ', at + 1)) {
        if (std::string found = file(path.substr(0, at)); !found.empty()) {
            return found;
        }
    }
    return file(path);
}

void SimServiceDb::HoldPrograms() {
    for (const auto& [fold, s] : services_) {
        const std::string owner = ProgramHolder(fold);
        if (s.state == os::kServiceStopped || !IsWin32Service(s.type)) {
            m_.ReleaseImages(owner);
        } else if (!m_.HoldsImage(owner)) {
            if (const std::string program = ProgramFile(s); !program.empty()) {
                m_.HoldImage(program, owner, true);
            }
        }
    }
}

void SimServiceDb::Save() {
    HoldPrograms();
    changed_ = true;
}

bool SimServiceDb::WriteChanges(SimDatabase& db) {
    if (!changed_) {
        return true;
    }
    SimDatabase::Statement* put =
        db.Prepare("INSERT OR REPLACE INTO services(fold, record) VALUES(?1, ?2)");
    SimDatabase::Statement* gone = db.Prepare("DELETE FROM services WHERE fold = ?1");
    SimDatabase::Statement* lock =
        db.Prepare("INSERT OR REPLACE INTO state(name, value) VALUES('serviceLockUntil', ?1)");
    if (!put || !gone || !lock) {
        return false;
    }
    // Only the services whose record differs from the one written are
    // written again.
    pending_.clear();
    for (const auto& [fold, service] : services_) {
        std::string text = RecordText(service);
        auto it = written_.find(fold);
        if ((it == written_.end() || it->second != text) &&
            !put->Bind(1, fold).Bind(2, text).Run()) {
            return false;
        }
        pending_.emplace(fold, std::move(text));
    }
    for (const auto& [fold, text] : written_) {
        if (services_.count(fold) == 0 && !gone->Bind(1, fold).Run()) {
            return false;
        }
    }
    const int64_t until = lockHeldForever_ ? kLockForever : static_cast<int64_t>(lockHeldUntil_);
    return lock->Bind(1, until).Run();
}

std::vector<std::string> SimServiceDb::Records() const {
    std::vector<std::string> records;
    for (const auto& [fold, service] : services_) {
        records.push_back(RecordText(service));
    }
    return records;
}

void SimServiceDb::ChangesWritten() {
    if (changed_) {
        written_ = std::move(pending_);
        pending_.clear();
        changed_ = false;
    }
}

bool SimServiceDb::WriteAll(SimDatabase& db) {
    written_.clear();
    changed_ = true;
    return WriteChanges(db);
}

bool SimServiceDb::LoadRows(SimDatabase& db, std::string* error) {
    SimDatabase::Statement* rows = db.Prepare("SELECT rowid, fold, record FROM services");
    SimDatabase::Statement* lock =
        db.Prepare("SELECT value FROM state WHERE name = 'serviceLockUntil'");
    if (rows == nullptr || lock == nullptr) {
        *error = "services: " + db.LastError();
        return false;
    }
    bool ok = true;
    while (ok && rows->Step()) {
        const std::string where = "services row " + std::to_string(rows->Integer(0)) + ": ";
        const auto text = [](SimDatabase::Kind k) {
            return k == SimDatabase::Kind::kBlob || k == SimDatabase::Kind::kText;
        };
        if (!text(rows->KindOf(1)) || !text(rows->KindOf(2))) {
            *error = where + "a column of the wrong type";
            ok = false;
            break;
        }
        SimService service;
        const std::string record = rows->Bytes(2);
        std::istringstream in(record);
        for (std::string line; ok && std::getline(in, line);) {
            if (!ParseRecordLine(line, &service)) {
                *error = where + "cannot be read (" + line + ")";
                ok = false;
            }
        }
        const std::string fold = rows->Bytes(1);
        if (ok && (service.name.empty() || RegFold(service.name) != fold)) {
            *error = where + "its name and its key differ";
            ok = false;
        }
        if (ok && !services_.emplace(fold, std::move(service)).second) {
            *error = where + "a second service of the same name";
            ok = false;
        }
        if (ok) {
            written_[fold] = record;
        }
    }
    if (ok && !rows->Done()) {
        *error = "services: " + db.LastError();
        ok = false;
    }
    rows->Reset();
    if (ok && lock->Step()) {
        if (lock->KindOf(0) != SimDatabase::Kind::kInteger || lock->Integer(0) < kLockForever) {
            *error = "state row serviceLockUntil: not a number of ticks";
            ok = false;
        } else {
            lockHeldForever_ = lock->Integer(0) == kLockForever;
            lockHeldUntil_ = lockHeldForever_ ? 0 : static_cast<uint64_t>(lock->Integer(0));
        }
    }
    lock->Reset();
    return ok;
}

bool SimServiceDb::LoadText(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *error = "cannot be read";
        return false;
    }
    SimService* s = nullptr;
    std::vector<SimService> loaded;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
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
        bool ok = true;
        if (s != nullptr) {
            ok = ParseRecordLine(line, s);
        } else if (line == "LockHeldUntil=forever") {
            lockHeldForever_ = true;
        } else if (line.rfind("LockHeldUntil=", 0) == 0) {
            ok = ParseNumber(line.substr(14), UINT64_MAX, &lockHeldUntil_);
        } else {
            ok = false;
        }
        if (!ok) {
            *error = "line " + std::to_string(number) + ": " + line;
            return false;
        }
    }
    for (SimService& service : loaded) {
        const std::string fold = RegFold(service.name);
        if (service.name.empty() || !services_.emplace(fold, std::move(service)).second) {
            *error = "a service without a name or named twice";
            return false;
        }
    }
    changed_ = true;
    return true;
}

SimServiceDb& SimMachine::services() {
    if (!services_) {
        services_ = std::make_shared<SimServiceDb>(*this);
    }
    return *services_;
}

}  // namespace zor::sim
