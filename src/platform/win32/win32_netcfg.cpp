/*
 * Wraps the system's network configuration COM objects in the seam's classes, turning text, GUIDs
 * and tokens into the system's types on the way in and new interface pointers into wrappers on the
 * way out. CreateNetCfg gives an Engine, from which the lock, components and classes are reached,
 * and each wrapper lives until its Release. To make changes a caller starts COM, takes the write
 * lock, calls Initialize, makes and applies the changes, then undoes these steps in reverse.
 * HRESULTs are returned as they come, so success codes other than S_OK reach the caller.
 */
#include "platform/win32/win32_netcfg.h"

#include <cstring>

#include "platform/win32/win.h"

#include <objbase.h>
#include <netcfgx.h>

namespace zor::win32 {

// ToGuid and GetClassGuid copy these byte for byte.
static_assert(sizeof(GUID) == sizeof(os::Guid), "GUID");

namespace {

using os::HRESULT;

// Both character types have 16 bits on Windows, so text is lent without conversion, and null stays
// null.
const wchar_t* W(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

GUID ToGuid(const os::Guid& g) {
    GUID out;
    std::memcpy(&out, &g, sizeof out);
    return out;
}

// Each wrapper owns one reference of its COM object.
template <typename Base, typename Com>
class Wrapper : public Base {
  public:
    // Takes over the reference the caller holds and adds none; the destructor gives it back.
    explicit Wrapper(Com* com) : com_(com) {}
    // Ends the wrapper itself, whatever other references the COM object has, so it must be called
    // once and the pointer not used again.
    void Release() override { delete this; }
    // Lends the pointer without adding a reference, so it is good only while the wrapper lives.
    Com* com() const { return com_; }

  protected:
    ~Wrapper() override { com_->Release(); }
    Com* com_;
};

class Component : public Wrapper<os::NetCfgComponent, ::INetCfgComponent> {
  public:
    using Wrapper::Wrapper;
    HRESULT GetClassGuid(os::Guid* classGuid) override {
        GUID g;
        const HRESULT hr = com_->GetClassGuid(&g);
        if (SUCCEEDED(hr) && classGuid) {
            std::memcpy(classGuid, &g, sizeof g);
        }
        return hr;
    }
};

// The strings and the component are lent, not copied, so the source token must outlive the call
// that uses the result. Its Component must be a wrapper made here, because the cast down to
// Component is not checked.
OBO_TOKEN ToObo(const os::OboToken& t) {
    OBO_TOKEN obo;
    std::memset(&obo, 0, sizeof obo);
    obo.Type = static_cast<OBO_TOKEN_TYPE>(t.Type);
    obo.pncc = t.Component ? static_cast<Component*>(t.Component)->com() : nullptr;
    obo.pszwManufacturer = W(t.Manufacturer);
    obo.pszwProduct = W(t.Product);
    obo.pszwDisplayName = W(t.DisplayName);
    obo.fRegistered = t.Registered;
    return obo;
}

class ClassSetup : public Wrapper<os::NetCfgClassSetup, ::INetCfgClassSetup> {
  public:
    using Wrapper::Wrapper;
    HRESULT Install(const char16_t* componentId, const os::OboToken* obo, os::DWORD setupFlags,
                    os::DWORD upgradeFromBuildNo, const char16_t* answerFile,
                    const char16_t* answerSections, os::NetCfgComponent** component) override {
        OBO_TOKEN token;
        if (obo) {
            token = ToObo(*obo);
        }
        ::INetCfgComponent* installed = nullptr;
        // The installed component is asked for only when the caller wants it; otherwise there
        // would be a reference that nobody releases.
        const HRESULT hr =
            com_->Install(W(componentId), obo ? &token : nullptr, setupFlags, upgradeFromBuildNo,
                          W(answerFile), W(answerSections), component ? &installed : nullptr);
        if (component) {
            *component = installed ? new Component(installed) : nullptr;
        }
        return hr;
    }
    // The last argument would receive the names of what still refers to the component; null
    // declines it.
    HRESULT DeInstall(os::NetCfgComponent* component, const os::OboToken* obo) override {
        OBO_TOKEN token;
        if (obo) {
            token = ToObo(*obo);
        }
        return com_->DeInstall(component ? static_cast<Component*>(component)->com() : nullptr,
                               obo ? &token : nullptr, nullptr);
    }
};

class NetClass : public Wrapper<os::NetCfgClass, ::INetCfgClass> {
  public:
    using Wrapper::Wrapper;
    HRESULT QueryClassSetup(os::NetCfgClassSetup** setup) override {
        ::INetCfgClassSetup* p = nullptr;
        // QueryInterface adds a reference for the new pointer, so the setup wrapper and this one
        // can be released in either order.
        const HRESULT hr =
            com_->QueryInterface(IID_INetCfgClassSetup, reinterpret_cast<void**>(&p));
        *setup = SUCCEEDED(hr) && p ? new ClassSetup(p) : nullptr;
        return hr;
    }
};

class Lock : public Wrapper<os::NetCfgLock, ::INetCfgLock> {
  public:
    using Wrapper::Wrapper;
    // When another program keeps the lock past the timeout the system answers S_FALSE, which
    // SUCCEEDED accepts, so compare with S_OK. The holder's name is COM memory: the caller frees
    // it with CoTaskMemFree, or it is freed here if not asked for.
    HRESULT AcquireWriteLock(os::DWORD timeoutMs, const char16_t* clientName,
                             char16_t** holder) override {
        LPWSTR name = nullptr;
        const HRESULT hr = com_->AcquireWriteLock(timeoutMs, W(clientName), &name);
        if (holder) {
            *holder = reinterpret_cast<char16_t*>(name);
        } else if (name) {
            ::CoTaskMemFree(name);
        }
        return hr;
    }
    HRESULT ReleaseWriteLock() override { return com_->ReleaseWriteLock(); }
};

class Engine : public Wrapper<os::NetCfgObject, ::INetCfg> {
  public:
    using Wrapper::Wrapper;
    HRESULT QueryLock(os::NetCfgLock** lock) override {
        ::INetCfgLock* p = nullptr;
        const HRESULT hr = com_->QueryInterface(IID_INetCfgLock, reinterpret_cast<void**>(&p));
        *lock = SUCCEEDED(hr) && p ? new Lock(p) : nullptr;
        return hr;
    }
    // The write lock must be taken before this by a caller that means to change anything; without
    // it the configuration is read-only.
    HRESULT Initialize() override { return com_->Initialize(nullptr); }
    HRESULT Uninitialize() override { return com_->Uninitialize(); }
    // Changes made through the class setup objects take effect here.
    HRESULT Apply() override { return com_->Apply(); }
    HRESULT FindComponent(const char16_t* componentId, os::NetCfgComponent** component) override {
        ::INetCfgComponent* p = nullptr;
        // A component that is not installed gives S_FALSE, a success code, with a null pointer.
        // Callers must therefore test *component and not the HRESULT alone.
        const HRESULT hr = com_->FindComponent(W(componentId), &p);
        *component = p ? new Component(p) : nullptr;
        return hr;
    }
    // Gets in one step what QueryNetCfgClass followed by QueryClassSetup gives in two, by asking
    // the class for its setup interface directly.
    HRESULT QueryNetCfgClassSetup(const os::Guid& classGuid,
                                  os::NetCfgClassSetup** setup) override {
        ::INetCfgClassSetup* p = nullptr;
        const GUID g = ToGuid(classGuid);
        const HRESULT hr =
            com_->QueryNetCfgClass(&g, IID_INetCfgClassSetup, reinterpret_cast<void**>(&p));
        *setup = SUCCEEDED(hr) && p ? new ClassSetup(p) : nullptr;
        return hr;
    }
    HRESULT QueryNetCfgClass(const os::Guid& classGuid, os::NetCfgClass** netClass) override {
        ::INetCfgClass* p = nullptr;
        const GUID g = ToGuid(classGuid);
        const HRESULT hr =
            com_->QueryNetCfgClass(&g, IID_INetCfgClass, reinterpret_cast<void**>(&p));
        *netClass = SUCCEEDED(hr) && p ? new NetClass(p) : nullptr;
        return hr;
    }
};

}  // namespace

// Joins the calling thread to a single-threaded apartment. S_FALSE means it was already joined,
// and that call too needs its CoUninitialize.
os::HRESULT Win32NetCfg::CoInitialize() {
    return ::CoInitialize(nullptr);
}

void Win32NetCfg::CoUninitialize() {
    ::CoUninitialize();
}

// COM must be started on this thread first. On failure *netCfg is set to null, so it can be tested
// in place of the HRESULT.
os::HRESULT Win32NetCfg::CreateNetCfg(os::NetCfgObject** netCfg) {
    ::INetCfg* p = nullptr;
    const HRESULT hr = ::CoCreateInstance(CLSID_CNetCfg, nullptr, CLSCTX_INPROC_SERVER, IID_INetCfg,
                                          reinterpret_cast<void**>(&p));
    *netCfg = SUCCEEDED(hr) && p ? new Engine(p) : nullptr;
    return hr;
}

// Null when memory runs out. A block from here goes back through CoTaskMemFree, not delete or
// free.
void* Win32NetCfg::CoTaskMemAlloc(size_t size) {
    return ::CoTaskMemAlloc(size);
}

void Win32NetCfg::CoTaskMemFree(void* block) {
    ::CoTaskMemFree(block);
}

}  // namespace zor::win32
