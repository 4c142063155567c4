/*
 * Injects failures into INF reading, COM start-up and the network configuration engine.
 * CreateNetCfg wraps the backend's engine, and the engine in turn wraps the locks, classes and
 * class setups it hands out, so the injector is asked all along the chain. Each wrapper takes over
 * the one reference it was given, passes it back in Release and then deletes itself. On the COM
 * side injected errors are returned as HRESULTs bit for bit, so a rule needs a value such as
 * 0x80070005; a plain 5 would read as success.
 */
#include "platform/decorators/fault_netcfg.h"

#include <string>

namespace zor::os {

namespace {

// The pattern text of a UTF-16 argument: ASCII kept, anything else '?'.
std::string Arg(const char16_t* text) {
    std::string out;
    for (; text != nullptr && *text != u'\0'; ++text) {
        // One '?' is written for each UTF-16 unit: u"Zoë" becomes "Zo?", and a surrogate pair
        // gives two.
        out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    }
    return out;
}

class FaultLock : public NetCfgLock {
  public:
    FaultLock(NetCfgLock* inner, FaultInjector& f) : inner_(inner), f_(f) {}
    HRESULT AcquireWriteLock(DWORD timeoutMs, const char16_t* clientName,
                             char16_t** holder) override {
        DWORD e;
        // The holder is set to null on an injected failure, so a caller that frees or prints it
        // does not meet an unset pointer.
        if (f_.Hit("AcquireWriteLock", Arg(clientName), &e)) {
            *holder = nullptr;
            return static_cast<HRESULT>(e);
        }
        return inner_->AcquireWriteLock(timeoutMs, clientName, holder);
    }
    HRESULT ReleaseWriteLock() override {
        DWORD e;
        // The backend is not called when the fault is injected, so the write lock stays held.
        return f_.Hit("ReleaseWriteLock", "", &e) ? static_cast<HRESULT>(e)
                                                  : inner_->ReleaseWriteLock();
    }
    void Release() override {
        // The backend's reference goes first, as inner_ is gone once the wrapper is deleted;
        // nothing may touch this object afterwards.
        inner_->Release();
        delete this;
    }

  private:
    ~FaultLock() override = default;
    NetCfgLock* inner_;
    FaultInjector& f_;
};

class FaultClassSetup : public NetCfgClassSetup {
  public:
    FaultClassSetup(NetCfgClassSetup* inner, FaultInjector& f) : inner_(inner), f_(f) {}
    HRESULT Install(const char16_t* componentId, const OboToken* obo, DWORD setupFlags,
                    DWORD upgradeFromBuildNo, const char16_t* answerFile,
                    const char16_t* answerSections, NetCfgComponent** component) override {
        DWORD e;
        if (f_.Hit("Install", Arg(componentId), &e)) {
            if (component != nullptr) {
                *component = nullptr;
            }
            return static_cast<HRESULT>(e);
        }
        // Components are handed out unwrapped, so DeInstall can pass one straight to the backend
        // that made it.
        return inner_->Install(componentId, obo, setupFlags, upgradeFromBuildNo, answerFile,
                               answerSections, component);
    }
    HRESULT DeInstall(NetCfgComponent* component, const OboToken* obo) override {
        DWORD e;
        return f_.Hit("DeInstall", "", &e) ? static_cast<HRESULT>(e)
                                           : inner_->DeInstall(component, obo);
    }
    void Release() override {
        inner_->Release();
        delete this;
    }

  private:
    ~FaultClassSetup() override = default;
    NetCfgClassSetup* inner_;
    FaultInjector& f_;
};

class FaultClass : public NetCfgClass {
  public:
    FaultClass(NetCfgClass* inner, FaultInjector& f) : inner_(inner), f_(f) {}
    HRESULT QueryClassSetup(NetCfgClassSetup** setup) override {
        // Not an injection point itself: it only wraps the result. *setup is read whatever hr
        // says, so it has to be set, to null on failure, by the backend or the caller.
        const HRESULT hr = inner_->QueryClassSetup(setup);
        if (*setup != nullptr) {
            *setup = new FaultClassSetup(*setup, f_);
        }
        return hr;
    }
    void Release() override {
        inner_->Release();
        delete this;
    }

  private:
    ~FaultClass() override = default;
    NetCfgClass* inner_;
    FaultInjector& f_;
};

class FaultEngine : public NetCfgObject {
  public:
    FaultEngine(NetCfgObject* inner, FaultInjector& f) : inner_(inner), f_(f) {}
    HRESULT QueryLock(NetCfgLock** lock) override {
        const HRESULT hr = inner_->QueryLock(lock);
        if (*lock != nullptr) {
            *lock = new FaultLock(*lock, f_);
        }
        return hr;
    }
    HRESULT Initialize() override {
        return Call("Initialize", [this] { return inner_->Initialize(); });
    }
    HRESULT Uninitialize() override {
        return Call("Uninitialize", [this] { return inner_->Uninitialize(); });
    }
    HRESULT Apply() override {
        return Call("Apply", [this] { return inner_->Apply(); });
    }
    HRESULT FindComponent(const char16_t* componentId, NetCfgComponent** component) override {
        DWORD e;
        if (f_.Hit("FindComponent", Arg(componentId), &e)) {
            *component = nullptr;
            return static_cast<HRESULT>(e);
        }
        return inner_->FindComponent(componentId, component);
    }
    HRESULT QueryNetCfgClassSetup(const Guid& classGuid, NetCfgClassSetup** setup) override {
        DWORD e;
        // Shares the name "QueryNetCfgClass" with the method below, so one rule reaches both ways
        // to a class setup and a count is spent by either.
        if (f_.Hit("QueryNetCfgClass", "", &e)) {
            *setup = nullptr;
            return static_cast<HRESULT>(e);
        }
        const HRESULT hr = inner_->QueryNetCfgClassSetup(classGuid, setup);
        if (*setup != nullptr) {
            *setup = new FaultClassSetup(*setup, f_);
        }
        return hr;
    }
    HRESULT QueryNetCfgClass(const Guid& classGuid, NetCfgClass** netClass) override {
        DWORD e;
        if (f_.Hit("QueryNetCfgClass", "", &e)) {
            *netClass = nullptr;
            return static_cast<HRESULT>(e);
        }
        const HRESULT hr = inner_->QueryNetCfgClass(classGuid, netClass);
        if (*netClass != nullptr) {
            *netClass = new FaultClass(*netClass, f_);
        }
        return hr;
    }
    void Release() override {
        inner_->Release();
        delete this;
    }

  private:
    ~FaultEngine() override = default;
    // The callable runs only when no fault is due, so an Initialize or Apply that was made to fail
    // has not reached the engine.
    template <typename F>
    HRESULT Call(const char* op, F call) {
        DWORD e;
        return f_.Hit(op, "", &e) ? static_cast<HRESULT>(e) : call();
    }
    NetCfgObject* inner_;
    FaultInjector& f_;
};

}  // namespace

HInf FaultSetupApi::SetupOpenInfFileW(const char16_t* fileName, DWORD style, DWORD* error) {
    const BackendScope scope;
    if (f_.Hit("SetupOpenInfFileW", Arg(fileName), error)) {
        return nullptr;
    }
    return inner_.SetupOpenInfFileW(fileName, style, error);
}

bool FaultSetupApi::SetupFindFirstLineW(HInf inf, const char16_t* section, const char16_t* key,
                                        InfContext* context, DWORD* error) {
    const BackendScope scope;
    // Only the section is matched; a rule cannot tell two keys of one section apart.
    if (f_.Hit("SetupFindFirstLineW", Arg(section), error)) {
        return false;
    }
    return inner_.SetupFindFirstLineW(inf, section, key, context, error);
}

bool FaultSetupApi::SetupGetStringFieldW(const InfContext* context, DWORD fieldIndex,
                                         char16_t* buffer, DWORD size, DWORD* requiredSize,
                                         DWORD* error) {
    const BackendScope scope;
    // The field index is matched as decimal text: "2" fails just the reading of field 2, while
    // "1*" would take 1, 10 and 11 alike. *requiredSize is left alone.
    if (f_.Hit("SetupGetStringFieldW", std::to_string(fieldIndex), error)) {
        return false;
    }
    return inner_.SetupGetStringFieldW(context, fieldIndex, buffer, size, requiredSize, error);
}

bool FaultSetupApi::SetupCopyOEMInfW(const char16_t* sourceInf, const char16_t* mediaLocation,
                                     DWORD mediaType, DWORD copyStyle, char16_t* destination,
                                     DWORD destinationSize, DWORD* requiredSize, DWORD* error) {
    const BackendScope scope;
    if (f_.Hit("SetupCopyOEMInfW", Arg(sourceInf), error)) {
        return false;
    }
    return inner_.SetupCopyOEMInfW(sourceInf, mediaLocation, mediaType, copyStyle, destination,
                                   destinationSize, requiredSize, error);
}

HRESULT FaultNetCfg::CoInitialize() {
    const BackendScope scope;
    DWORD e;
    // A failure injected here means COM was not initialised by this call, so no uninitialising is
    // owed for it.
    return f_.Hit("CoInitialize", "", &e) ? static_cast<HRESULT>(e) : inner_.CoInitialize();
}

HRESULT FaultNetCfg::CreateNetCfg(NetCfgObject** netCfg) {
    const BackendScope scope;
    DWORD e;
    if (f_.Hit("CoCreateInstance", "", &e)) {
        *netCfg = nullptr;
        return static_cast<HRESULT>(e);
    }
    const HRESULT hr = inner_.CreateNetCfg(netCfg);
    if (*netCfg != nullptr) {
        *netCfg = new FaultEngine(*netCfg, f_);
    }
    return hr;
}

void* FaultNetCfg::CoTaskMemAlloc(size_t size) {
    const BackendScope scope;
    DWORD e;
    // The byte count is the match text, so a rule for "80" fails only allocations of 80 bytes; the
    // error number is lost, as null is the whole answer.
    return f_.Hit("CoTaskMemAlloc", std::to_string(size), &e) ? nullptr
                                                              : inner_.CoTaskMemAlloc(size);
}

}  // namespace zor::os
