/*
 * Simulates COM's network configuration engine on top of a SimMachine, with the lasting state in
 * the machine's SimNetConfig and the unapplied changes in each Engine. SimNetCfg::CreateNetCfg
 * hands out an Engine once COM is initialised, and the engine hands out lock, class and setup
 * objects that forward their calls back to it. Install and DeInstall queue a change, and Apply
 * writes the queue to the machine's components. All three need Initialize and the write lock
 * first. Engines of one machine share the components, the lock holder and the call trace, but not
 * their queues.
 */
#include "platform/sim/sim_netcfg.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/inf_models.h"
#include "platform/sim/sim_inf.h"
#include "platform/sim/sim_system.h"
#include "platform/sim/sim_text.h"

namespace zor::sim {

namespace {

using os::HRESULT;

// Callers turn a null string into an empty one, so a call with a null id is recorded by its bare
// name, such as "Install", with no trailing blank.
std::string Trace(const char* call, std::u16string_view argument = {}) {
    std::string t(call);
    if (!argument.empty()) {
        t += ' ';
        t += Utf16ToCp1252(argument);
    }
    return t;
}

// An object with a reference count; it counts itself among the machine's
// live engine objects.
template <typename Base>
class Counted : public Base {
  public:
    explicit Counted(SimNetConfig& state) : state_(state) { ++state_.liveObjects; }
    // A plain int holds the count, so references to one object must not be taken or dropped from
    // two threads at once.
    void AddRef() { ++refs_; }
    void Release() override {
        if (--refs_ == 0) {
            delete this;
        }
    }

  protected:
    // Protected, so that outside code has to give an object up through Release and cannot delete
    // it or place it on the stack.
    ~Counted() override { --state_.liveObjects; }
    SimNetConfig& state_;

  private:
    // A new object starts with its creator's reference: one Release without an AddRef destroys it.
    int refs_ = 1;
};

// Holds its own copies of the id and class, so it stays usable after the queued change or map
// entry it was made from is gone. DeInstall accepts objects of this type and no other.
class Component : public Counted<os::NetCfgComponent> {
  public:
    Component(SimNetConfig& state, std::u16string id, const os::Guid& classGuid)
        : Counted(state), id_(std::move(id)), classGuid_(classGuid) {}
    HRESULT GetClassGuid(os::Guid* classGuid) override {
        state_.calls.push_back(Trace("GetClassGuid", id_));
        if (classGuid == nullptr) {
            return os::kEPointer;
        }
        *classGuid = classGuid_;
        return os::kSOk;
    }
    const std::u16string& id() const { return id_; }

  private:
    std::u16string id_;
    os::Guid classGuid_;
};

class Engine : public Counted<os::NetCfgObject> {
  public:
    explicit Engine(SimMachine& machine) : Counted(machine.netConfig), machine_(machine) {}
    SimNetConfig& state() { return state_; }

    HRESULT QueryLock(os::NetCfgLock** lock) override;
    HRESULT Initialize() override {
        state_.calls.push_back("Initialize");
        if (initialized_) {
            return os::kNetCfgEAlreadyInitialized;
        }
        // Negative HRESULTs are failures. A failed Initialize leaves the engine uninitialised, so
        // the call can be repeated.
        if (state_.initializeResult < 0) {
            return state_.initializeResult;
        }
        initialized_ = true;
        return os::kSOk;
    }
    HRESULT Uninitialize() override {
        state_.calls.push_back("Uninitialize");
        if (!initialized_) {
            return os::kNetCfgENotInitialized;
        }
        // Only the queue and the initialised state are reset here. A write lock held by this
        // engine stays held until ReleaseWriteLock or the engine's destruction.
        pending_.clear();
        initialized_ = false;
        return os::kSOk;
    }
    HRESULT Apply() override {
        state_.calls.push_back("Apply");
        if (const HRESULT ready = ReadyToChange(); ready != os::kSOk) {
            return ready;
        }
        const HRESULT result = state_.applyResult;
        // A success code other than S_OK still commits and is returned to the caller. On a failure
        // code the queue is left as it was, so a later Apply can carry it out.
        if (result >= 0) {
            // Replayed in the order of the calls, because the last change to an id decides.
            // Install then DeInstall of "abc_filter" inserts the entry and erases it again,
            // leaving it absent; the reverse order leaves it installed.
            for (const Change& c : pending_) {
                if (c.install) {
                    state_.components[c.component.id] = c.component;
                } else {
                    state_.components.erase(c.component.id);
                }
            }
            pending_.clear();
            // The store is kept before Apply returns; when it cannot be,
            // Apply fails as on a full disk.
            machine_.Committed(0, 0);
            if (!machine_.Kept()) {
                return os::HresultFromWin32(os::kErrorDiskFull);
            }
        }
        return result;
    }
    HRESULT FindComponent(const char16_t* componentId, os::NetCfgComponent** component) override {
        state_.calls.push_back(Trace("FindComponent", componentId ? componentId : u""));
        if (component == nullptr || componentId == nullptr) {
            return os::kEPointer;
        }
        *component = nullptr;
        if (!initialized_) {
            return os::kNetCfgENotInitialized;
        }
        const SimNetComponent* found = Lookup(componentId);
        // An unknown id is no error: the answer is S_FALSE, a success code, with a null component.
        // Callers must therefore test for S_OK or the pointer, not just for failure.
        if (found == nullptr) {
            return os::kSFalse;
        }
        *component = new Component(state_, found->id, found->classGuid);
        return os::kSOk;
    }
    HRESULT QueryNetCfgClassSetup(const os::Guid& classGuid, os::NetCfgClassSetup** setup) override;
    HRESULT QueryNetCfgClass(const os::Guid& classGuid, os::NetCfgClass** netClass) override;
    // Hands out Part, one of the interfaces of a network class, after
    // recording the call.
    template <typename Part, typename Interface>
    HRESULT QueryClassPart(const char* call, const os::Guid& classGuid, Interface** part);

    // The write lock of the machine, taken and given back by this engine.
    HRESULT AcquireWriteLock(os::DWORD timeoutMs, const char16_t* client, char16_t** holder) {
        state_.calls.push_back(Trace("AcquireWriteLock", client ? client : u""));
        if (holder == nullptr) {
            return os::kEPointer;
        }
        *holder = nullptr;
        // Taking the lock again is not counted: after two acquires, a single ReleaseWriteLock
        // frees it.
        if (holdsLock_) {
            return os::kSOk;
        }
        if (!state_.lockHolder.empty()) {
            machine_.Advance(timeoutMs);  // waited in vain
            const std::u16string& name = state_.lockHolder;
            // The extra element is for the terminating zero: a name of 3 characters takes 4 * 2 =
            // 8 bytes. It must come from malloc, since CoTaskMemFree releases it with free. If the
            // allocation fails, the holder stays null and the answer is still S_FALSE.
            auto* copy = static_cast<char16_t*>(std::malloc((name.size() + 1) * sizeof(char16_t)));
            if (copy != nullptr) {
                std::memcpy(copy, name.c_str(), (name.size() + 1) * sizeof(char16_t));
            }
            *holder = copy;
            return os::kSFalse;
        }
        state_.lockHolder = client ? client : u"";
        holdsLock_ = true;
        return os::kSOk;
    }
    HRESULT ReleaseWriteLock() {
        state_.calls.push_back("ReleaseWriteLock");
        if (!holdsLock_) {
            return os::kSFalse;
        }
        holdsLock_ = false;
        state_.lockHolder.clear();
        return os::kSOk;
    }

    HRESULT Install(const os::Guid& classGuid, const char16_t* componentId, const os::OboToken* obo,
                    os::NetCfgComponent** component) {
        state_.calls.push_back(Trace("Install", componentId ? componentId : u""));
        // Cleared before any check, so each failure path leaves the caller with null. The pointer
        // itself is optional here.
        if (component != nullptr) {
            *component = nullptr;
        }
        if (componentId == nullptr || obo == nullptr) {
            return os::kEPointer;
        }
        // Recorded before the state checks, so the token type is kept even when the call then
        // fails.
        state_.oboType = obo->Type;
        if (const HRESULT ready = ReadyToChange(); ready != os::kSOk) {
            return ready;
        }
        const HRESULT result = state_.installResult;
        if (result < 0) {
            return result;
        }
        if (!InStore(componentId)) {
            // No INF of the store offers the id.
            return os::HresultFromWin32(os::kErrorNotFound);
        }
        // The id is lowered because Lookup and the components map compare lower-case ids exactly:
        // "ABC_Filter" is queued as "abc_filter".
        SimNetComponent c{ToLower16(componentId), classGuid};
        pending_.push_back({true, c});
        if (component != nullptr) {
            *component = new Component(state_, c.id, c.classGuid);
        }
        return result;
    }
    HRESULT DeInstall(os::NetCfgComponent* component, const os::OboToken* obo) {
        // Gives null both for a null pointer and for a component object of another implementation,
        // and either ends in E_POINTER below.
        auto* c = dynamic_cast<Component*>(component);
        state_.calls.push_back(Trace("DeInstall", c ? std::u16string_view(c->id()) : u""));
        if (c == nullptr || obo == nullptr) {
            return os::kEPointer;
        }
        state_.oboType = obo->Type;
        if (const HRESULT ready = ReadyToChange(); ready != os::kSOk) {
            return ready;
        }
        const HRESULT result = state_.deinstallResult;
        if (result >= 0) {
            // The empty class GUID is never read, since removal goes by id alone. Whether the id
            // is installed is not checked; erasing an absent one in Apply changes nothing.
            pending_.push_back({false, {c->id(), os::Guid{}}});
        }
        return result;
    }

  protected:
    // Runs after the last lock, class or setup object is released, as each holds a reference. A
    // lock still held is freed here, so that later engines can take it; unapplied changes vanish
    // with the queue.
    ~Engine() override {
        if (holdsLock_) {
            state_.lockHolder.clear();
        }
    }

  private:
    // Changes need an initialized engine that holds the write lock.
    HRESULT ReadyToChange() const {
        // Checked first, so an engine lacking both conditions reports the missing Initialize
        // rather than the missing lock.
        if (!initialized_) {
            return os::kNetCfgENotInitialized;
        }
        return holdsLock_ ? os::kSOk : os::kNetCfgENoWriteLock;
    }

    struct Change {
        bool install;
        SimNetComponent component;
    };

    // The component as this engine sees it: installed, with its own
    // changes not yet applied.
    const SimNetComponent* Lookup(std::u16string_view componentId) const {
        const std::u16string id = ToLower16(componentId);
        const SimNetComponent* found = nullptr;
        auto it = state_.components.find(id);
        if (it != state_.components.end()) {
            found = &it->second;
        }
        // No early exit: a later change overrides an earlier one. With the id in the map and a
        // removal queued, the result is null; a further queued install makes it found again.
        for (const Change& c : pending_) {
            if (c.component.id == id) {
                found = c.install ? &c.component : nullptr;
            }
        }
        return found;
    }

    // Walks each INF from its Manufacturer section to the models section in use and compares the
    // ids there without regard to case.
    bool InStore(std::u16string_view componentId) const {
        SimSystem system(machine_);
        const os::InfTarget target = os::ReadInfTarget(system);
        const std::string store = InfStoreDirectory(machine_);
        for (const std::string& name : ListInfStore(machine_)) {
            std::optional<SimInf> inf = ReadInf(machine_, store + name, true, nullptr);
            const SimInfSection* mfg = inf ? inf->Find(u"Manufacturer") : nullptr;
            // An INF that cannot be read or has no Manufacturer section offers nothing, and the
            // search goes on with the next one.
            if (mfg == nullptr) {
                continue;
            }
            for (const SimInfLine& line : mfg->lines) {
                if (line.values.empty()) {
                    continue;
                }
                // The models section the system uses here: the one of the
                // decoration that suits the machine, else the undecorated one.
                const std::vector<std::u16string> decorations(line.values.begin() + 1,
                                                              line.values.end());
                const int chosen = os::ChooseModelsDecoration(decorations, target);
                // The first value names the models section and the rest are its decorations. With
                // values "Acme", "NTx86", "NTamd64" and chosen 1, the section is "Acme.NTamd64"; a
                // negative choice gives plain "Acme".
                const SimInfSection* section = inf->Find(
                    chosen < 0 ? line.values[0] : line.values[0] + u"." + decorations[chosen]);
                for (size_t l = 0; section != nullptr && l < section->lines.size(); ++l) {
                    const std::vector<std::u16string>& v = section->lines[l].values;
                    // Starts at 1 because the first value of a models line names the install
                    // section; the hardware and compatible ids follow it.
                    for (size_t i = 1; i < v.size(); ++i) {
                        if (EqualsNoCase16(v[i], componentId)) {
                            return true;
                        }
                    }
                }
            }
        }
        return false;
    }

    SimMachine& machine_;
    bool initialized_ = false;
    // Tells whether the holder named in the shared state is this engine or someone else.
    bool holdsLock_ = false;
    std::vector<Change> pending_;
};

// Interfaces of the engine hold a reference to it.
template <typename Base>
class EnginePart : public Counted<Base> {
  public:
    explicit EnginePart(Engine* engine) : Counted<Base>(engine->state()), engine_(engine) {
        engine_->AddRef();
    }

  protected:
    // This may destroy the engine. The base destructor that follows still works, because its state
    // reference leads to the machine's SimNetConfig and not into the engine.
    ~EnginePart() override { engine_->Release(); }
    Engine* engine_;
};

class Lock : public EnginePart<os::NetCfgLock> {
  public:
    using EnginePart::EnginePart;
    HRESULT AcquireWriteLock(os::DWORD timeoutMs, const char16_t* clientName,
                             char16_t** holder) override {
        return engine_->AcquireWriteLock(timeoutMs, clientName, holder);
    }
    HRESULT ReleaseWriteLock() override { return engine_->ReleaseWriteLock(); }
};

class ClassSetup : public EnginePart<os::NetCfgClassSetup> {
  public:
    ClassSetup(Engine* engine, const os::Guid& classGuid)
        : EnginePart(engine), classGuid_(classGuid) {}
    // The class comes from the query that made this object. The unnamed parameters have no effect
    // on the simulated install.
    HRESULT Install(const char16_t* componentId, const os::OboToken* obo, os::DWORD, os::DWORD,
                    const char16_t*, const char16_t*, os::NetCfgComponent** component) override {
        return engine_->Install(classGuid_, componentId, obo, component);
    }
    HRESULT DeInstall(os::NetCfgComponent* component, const os::OboToken* obo) override {
        return engine_->DeInstall(component, obo);
    }

  private:
    os::Guid classGuid_;
};

class NetClass : public EnginePart<os::NetCfgClass> {
  public:
    NetClass(Engine* engine, const os::Guid& classGuid)
        : EnginePart(engine), classGuid_(classGuid) {}
    // The setup object refers to the engine and not to this object, so it may outlive the class
    // object it came from.
    HRESULT QueryClassSetup(os::NetCfgClassSetup** setup) override {
        if (setup == nullptr) {
            return os::kEPointer;
        }
        *setup = new ClassSetup(engine_, classGuid_);
        return os::kSOk;
    }

  private:
    os::Guid classGuid_;
};

bool IsNetworkClass(const os::Guid& g) {
    return g == os::kGuidDevClassNet || g == os::kGuidDevClassNetClient ||
           g == os::kGuidDevClassNetService || g == os::kGuidDevClassNetTrans;
}

// Neither traced nor dependent on Initialize, which lets a client take the lock before
// initialising the engine.
HRESULT Engine::QueryLock(os::NetCfgLock** lock) {
    if (lock == nullptr) {
        return os::kEPointer;
    }
    *lock = new Lock(this);
    return os::kSOk;
}

template <typename Part, typename Interface>
HRESULT Engine::QueryClassPart(const char* call, const os::Guid& classGuid, Interface** part) {
    state_.calls.push_back(call);
    if (part == nullptr) {
        return os::kEPointer;
    }
    *part = nullptr;
    if (!initialized_) {
        return os::kNetCfgENotInitialized;
    }
    // Class GUIDs other than the four network ones are refused here, so Install never receives a
    // foreign class.
    if (!IsNetworkClass(classGuid)) {
        return os::kEInvalidArg;
    }
    *part = new Part(this, classGuid);
    return os::kSOk;
}

HRESULT Engine::QueryNetCfgClassSetup(const os::Guid& classGuid, os::NetCfgClassSetup** setup) {
    return QueryClassPart<ClassSetup>("QueryNetCfgClass INetCfgClassSetup", classGuid, setup);
}

HRESULT Engine::QueryNetCfgClass(const os::Guid& classGuid, os::NetCfgClass** netClass) {
    return QueryClassPart<NetClass>("QueryNetCfgClass INetCfgClass", classGuid, netClass);
}

}  // namespace

os::HRESULT SimNetCfg::CoInitialize() {
    if (m_.netConfig.multithreadedApartment) {
        return os::kRpcEChangedMode;  // nothing counted: nothing to undo
    }
    // The first call counts 0 to 1 and answers S_OK; a second counts 1 to 2 and answers S_FALSE.
    // Both succeed, and each needs its own CoUninitialize.
    return m_.netConfig.comInitialized++ == 0 ? os::kSOk : os::kSFalse;
}

void SimNetCfg::CoUninitialize() {
    // A surplus call is ignored, so the count cannot fall below zero and spoil the test in
    // CreateNetCfg.
    if (m_.netConfig.comInitialized > 0) {
        --m_.netConfig.comInitialized;
    }
}

// The caller owns the new engine's first reference and gives it up with Release. Each call makes a
// separate engine with its own queue and lock flag.
os::HRESULT SimNetCfg::CreateNetCfg(os::NetCfgObject** netCfg) {
    if (netCfg == nullptr) {
        return os::kEPointer;
    }
    *netCfg = nullptr;
    if (m_.netConfig.comInitialized == 0) {
        return static_cast<os::HRESULT>(0x800401F0u);  // CO_E_NOTINITIALIZED
    }
    *netCfg = new Engine(m_);
    return os::kSOk;
}

void* SimNetCfg::CoTaskMemAlloc(size_t size) {
    // malloc(0) may return null, so one byte is asked for instead; null then means that memory ran
    // out.
    return std::malloc(size == 0 ? 1 : size);
}

// Also frees the holder name returned by AcquireWriteLock. A null block is allowed, as free
// ignores it.
void SimNetCfg::CoTaskMemFree(void* block) {
    std::free(block);
}

}  // namespace zor::sim
