// The network configuration engine (COM's INetCfg family), and the parts of
// COM it needs. Each object a call hands out carries one reference that the
// receiver gives back with Release().
#pragma once

#include <cstddef>

#include "platform/types.h"

namespace zor::os {

struct Guid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

inline bool operator==(const Guid& a, const Guid& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return true;
}
inline bool operator!=(const Guid& a, const Guid& b) {
    return !(a == b);
}

// Device setup classes of network components.
constexpr Guid kGuidDevClassNet = {
    0x4d36e972, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr Guid kGuidDevClassNetClient = {
    0x4d36e973, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr Guid kGuidDevClassNetService = {
    0x4d36e974, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr Guid kGuidDevClassNetTrans = {
    0x4d36e975, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

constexpr HRESULT kSOk = 0;
constexpr HRESULT kSFalse = 1;
constexpr HRESULT kENotImpl = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT kENoInterface = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT kEPointer = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT kEFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kEOutOfMemory = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT kEInvalidArg = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT kRpcEChangedMode = static_cast<HRESULT>(0x80010106u);
constexpr HRESULT kNetCfgEAlreadyInitialized = static_cast<HRESULT>(0x8004A020u);
constexpr HRESULT kNetCfgENotInitialized = static_cast<HRESULT>(0x8004A021u);
constexpr HRESULT kNetCfgEInUse = static_cast<HRESULT>(0x8004A022u);
constexpr HRESULT kNetCfgENoWriteLock = static_cast<HRESULT>(0x8004A024u);
constexpr HRESULT kNetCfgSReboot = 0x0004A020;
constexpr DWORD kErrorNotFound = 1168;
constexpr DWORD kErrorCancelled = 1223;

// HRESULT_FROM_WIN32.
constexpr HRESULT HresultFromWin32(DWORD error) {
    return static_cast<HRESULT>(error) <= 0
               ? static_cast<HRESULT>(error)
               : static_cast<HRESULT>((error & 0x0000FFFFu) | (7u << 16) | 0x80000000u);
}

class NetCfgComponent;

// OBO_TOKEN: on whose behalf a component is installed or removed.
constexpr DWORD kOboUser = 1;
struct OboToken {
    DWORD Type;
    NetCfgComponent* Component;
    const char16_t* Manufacturer;
    const char16_t* Product;
    const char16_t* DisplayName;
    int32_t Registered;
};

// INetCfgComponent.
class NetCfgComponent {
  public:
    virtual HRESULT GetClassGuid(Guid* classGuid) = 0;
    virtual void Release() = 0;

  protected:
    virtual ~NetCfgComponent() = default;
};

// INetCfgClassSetup.
class NetCfgClassSetup {
  public:
    // Install(id, obo, setupFlags, upgradeFromBuildNo, answerFile,
    // answerSections, component): component may be null; otherwise it
    // receives the installed component, or null.
    virtual HRESULT Install(const char16_t* componentId, const OboToken* obo, DWORD setupFlags,
                            DWORD upgradeFromBuildNo, const char16_t* answerFile,
                            const char16_t* answerSections, NetCfgComponent** component) = 0;
    // DeInstall(component, obo, no references returned).
    virtual HRESULT DeInstall(NetCfgComponent* component, const OboToken* obo) = 0;
    virtual void Release() = 0;

  protected:
    virtual ~NetCfgClassSetup() = default;
};

// INetCfgClass; QueryClassSetup is its QueryInterface for INetCfgClassSetup.
class NetCfgClass {
  public:
    virtual HRESULT QueryClassSetup(NetCfgClassSetup** setup) = 0;
    virtual void Release() = 0;

  protected:
    virtual ~NetCfgClass() = default;
};

// INetCfgLock.
class NetCfgLock {
  public:
    // AcquireWriteLock(timeout ms, client, holder): S_OK; S_FALSE when
    // another client holds the lock, whose name *holder then receives
    // (CoTaskMemAlloc'd, may be null); or an error.
    virtual HRESULT AcquireWriteLock(DWORD timeoutMs, const char16_t* clientName,
                                     char16_t** holder) = 0;
    virtual HRESULT ReleaseWriteLock() = 0;
    virtual void Release() = 0;

  protected:
    virtual ~NetCfgLock() = default;
};

// INetCfg. QueryLock is its QueryInterface for INetCfgLock; the two class
// queries are QueryNetCfgClass for INetCfgClassSetup and INetCfgClass.
class NetCfgObject {
  public:
    virtual HRESULT QueryLock(NetCfgLock** lock) = 0;
    virtual HRESULT Initialize() = 0;
    virtual HRESULT Uninitialize() = 0;
    virtual HRESULT Apply() = 0;
    // S_OK with *component, S_FALSE (null) when there is none, or an error.
    virtual HRESULT FindComponent(const char16_t* componentId, NetCfgComponent** component) = 0;
    virtual HRESULT QueryNetCfgClassSetup(const Guid& classGuid, NetCfgClassSetup** setup) = 0;
    virtual HRESULT QueryNetCfgClass(const Guid& classGuid, NetCfgClass** netClass) = 0;
    virtual void Release() = 0;

  protected:
    virtual ~NetCfgObject() = default;
};

class INetCfg {
  public:
    virtual ~INetCfg() = default;

    // CoInitialize(null) / CoUninitialize for the calling thread. Only an
    // answer of S_OK or S_FALSE is to be undone by CoUninitialize; a thread
    // that is in the multithreaded apartment already answers
    // RPC_E_CHANGED_MODE and keeps its own initialisation.
    virtual HRESULT CoInitialize() = 0;
    virtual void CoUninitialize() = 0;
    // CoCreateInstance(CLSID_CNetCfg, no outer object, in-process server,
    // IID_INetCfg).
    virtual HRESULT CreateNetCfg(NetCfgObject** netCfg) = 0;
    // The COM task allocator; texts the engine hands out are freed with it.
    virtual void* CoTaskMemAlloc(size_t size) = 0;
    virtual void CoTaskMemFree(void* block) = 0;
};

}  // namespace zor::os
