/*
 * Drives the network configuration engine through one cycle: start COM, create the engine object,
 * take the write lock, initialise, change, apply, and undo it all in reverse. GetINetCfg does the
 * first half and ReleaseINetCfg the second, so each successful GetINetCfg needs one
 * ReleaseINetCfg, on the same thread because COM is initialised per thread. The set behind
 * ComOwners carries from one to the other whether COM has to be uninitialised. Interfaces needed
 * only for a step sit in Ref objects, which must be empty before COM goes.
 */
#include "imdriver/im_netcfg.h"

#include <set>
#include <string>

#include "platform/platform.h"

namespace zor {

namespace {

// The engine objects whose GetINetCfg initialised COM itself: their release
// undoes that initialisation, and only theirs.
std::set<const os::NetCfgObject*>& ComOwners() {
    static std::set<const os::NetCfgObject*> owners;
    return owners;
}

// Holds one reference of an engine object and gives it back when it goes.
template <typename T>
class Ref {
  public:
    Ref() = default;
    ~Ref() { Reset(); }
    // A copy would release the same reference a second time.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    // For calls that store a new reference through the pointer: the old one is released first,
    // since overwriting it would leak it.
    T** Out() {
        Reset();
        return &p_;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Passes the reference to the caller; the destructor then finds null and releases nothing.
    T* Detach() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    void Reset() {
        if (p_ != nullptr) {
            p_->Release();
            p_ = nullptr;
        }
    }

  private:
    T* p_ = nullptr;
};

// True for S_FALSE and NETCFG_S_REBOOT as well, which are positive codes. Where those must be told
// from S_OK, the code compares with kSOk instead.
bool Succeeded(os::HRESULT code) {
    return code >= 0;
}

os::OboToken UserToken() {
    os::OboToken token{};
    token.Type = os::kOboUser;
    return token;
}

// Reports a failure to get the engine: the program that holds the write
// lock when one was named, else the given message. Frees the holder's name.
void ReportNoEngine(os::HRESULT code, char16_t* holder, const char16_t* message) {
    if (code == os::kNetCfgENoWriteLock && holder != nullptr) {
        ReportNetCfgError(code, u"%s currently holds the lock, try later.", holder);
    } else {
        ReportNetCfgError(code, message);
    }
    if (holder != nullptr) {
        os::NetCfg().CoTaskMemFree(holder);
    }
}

// The drive and directory of a path ("C:\dir\"), as the media location of
// an INF copy.
std::u16string DriveAndDirectory(const char16_t* path) {
    std::u16string p(path);
    // "C:\drv\a.inf" has its last separator at index 6 and gives "C:\drv\"; "C:a.inf" gives "C:";
    // a bare "a.inf" gives an empty text.
    const size_t slash = p.find_last_of(u"\\/");
    if (slash != std::u16string::npos) {
        return p.substr(0, slash + 1);
    }
    if (p.size() >= 2 && p[1] == u':') {
        return p.substr(0, 2);
    }
    return std::u16string();
}

os::HRESULT CopyInfToStore(const char16_t* inf) {
    const std::u16string location = DriveAndDirectory(inf);
    os::DWORD error = 0;
    if (!os::SetupApi().SetupCopyOEMInfW(inf, location.c_str(), os::kSpostPath, 0, nullptr, 0,
                                         nullptr, &error)) {
        const os::HRESULT code = LastErrorAsHresult(error);
        ReportNetCfgError(code, u"Error instalando INF: %s.", inf);
        return code;
    }
    return os::kSOk;
}

}  // namespace

// On success *netCfg holds one reference, and the write lock is held if it was asked for. On
// failure everything done here is undone and *netCfg stays null. A name stored in *lockHolder
// belongs to the caller, who frees it with CoTaskMemFree.
os::HRESULT GetINetCfg(bool writeLock, const char16_t* clientName, os::NetCfgObject** netCfg,
                       char16_t** lockHolder) {
    *netCfg = nullptr;
    if (lockHolder != nullptr) {
        *lockHolder = nullptr;
    }
    os::INetCfg& com = os::NetCfg();
    // Only an initialisation of our own is undone: a thread that the host
    // program put in the multithreaded apartment answers RPC_E_CHANGED_MODE,
    // and uninitialising then would remove the host's own initialisation.
    const os::HRESULT init = com.CoInitialize();
    // S_FALSE means COM was already initialised on this thread, yet that call is counted too and
    // needs its own CoUninitialize.
    const bool ownsCom = init == os::kSOk || init == os::kSFalse;
    auto uninitialize = [&com, ownsCom] {
        if (ownsCom) {
            com.CoUninitialize();
        }
    };
    Ref<os::NetCfgObject> object;
    os::HRESULT code = com.CreateNetCfg(object.Out());
    if (!Succeeded(code)) {
        uninitialize();
        return code;
    }
    Ref<os::NetCfgLock> lock;
    if (writeLock) {
        code = object->QueryLock(lock.Out());
        if (Succeeded(code)) {
            char16_t* holder = nullptr;
            code = lock->AcquireWriteLock(kNetCfgLockTimeoutMs, clientName, &holder);
            // S_FALSE says the lock was not obtained within the timeout, but it passes Succeeded.
            // Without this change of code the engine would be initialised for writing with no lock
            // held.
            if (code == os::kSFalse) {
                code = os::kNetCfgENoWriteLock;
            }
            if (lockHolder != nullptr) {
                *lockHolder = holder;
            } else if (holder != nullptr) {
                com.CoTaskMemFree(holder);
            }
        }
        if (!Succeeded(code)) {
            // The destructors would run only after uninitialize, and an interface must not be
            // released once COM is gone, so both are emptied by hand.
            lock.Reset();
            object.Reset();
            uninitialize();
            return code;
        }
    }
    // Comes after the lock, because the engine has to be locked before it is initialised if
    // changes are to be made.
    code = object->Initialize();
    if (!Succeeded(code)) {
        // lock is set only when writeLock was asked for, and by now it has been acquired.
        if (lock) {
            lock->ReleaseWriteLock();
        }
        lock.Reset();
        object.Reset();
        uninitialize();
        return code;
    }
    // Drops the interface only. The write lock itself stays held until ReleaseINetCfg queries the
    // interface again and gives it back.
    lock.Reset();
    *netCfg = object.Detach();
    if (ownsCom) {
        ComOwners().insert(*netCfg);
    }
    return os::kSOk;
}

// hasWriteLock must match the writeLock given to GetINetCfg. The result is the answer of
// Uninitialize; the later steps do not change it.
os::HRESULT ReleaseINetCfg(os::NetCfgObject* netCfg, bool hasWriteLock) {
    const os::HRESULT code = netCfg->Uninitialize();
    if (Succeeded(code) && hasWriteLock) {
        Ref<os::NetCfgLock> lock;
        if (Succeeded(netCfg->QueryLock(lock.Out()))) {
            lock->ReleaseWriteLock();
        }
    }
    netCfg->Release();
    // The pointer is no more than a key here, as its reference is already gone. Erasing it also
    // keeps a later object at the same address from being taken for an owner.
    if (ComOwners().erase(netCfg) > 0) {
        os::NetCfg().CoUninitialize();
    }
    return code;
}

os::HRESULT InstallNetComponentFromInf(const char16_t* protocolInf, const char16_t* miniportInf,
                                       const char16_t* componentId, const os::Guid& classGuid) {
    os::NetCfgObject* netCfg = nullptr;
    char16_t* holder = nullptr;
    os::HRESULT code = GetINetCfg(true, kNetCfgClientName, &netCfg, &holder);
    if (code != os::kSOk) {
        ReportNoEngine(code, holder, u"Couldn't the get notify object interface.");
        return code;
    }
    code = InstallNetComponent(netCfg, componentId, classGuid, protocolInf, miniportInf);
    // NETCFG_S_REBOOT can come straight from Install, in which case InstallNetComponent returned
    // before its own Apply and this one commits the change. Either way the answer of this Apply
    // becomes the result.
    if (code == os::kSOk || code == os::kNetCfgSReboot) {
        code = netCfg->Apply();
    } else if (code != os::HresultFromWin32(os::kErrorCancelled)) {
        ReportNetCfgError(code, u"Couldn't install the network component.");
    }
    ReleaseINetCfg(netCfg, true);
    return code;
}

// Copies both INFs into the store before asking for the class setup, as Install finds the
// component there by its id. The caller must hold the write lock on an initialised engine. A later
// failure does not take the copied INFs out again.
os::HRESULT InstallNetComponent(os::NetCfgObject* netCfg, const char16_t* componentId,
                                const os::Guid& classGuid, const char16_t* protocolInf,
                                const char16_t* miniportInf) {
    os::HRESULT code = CopyInfToStore(protocolInf);
    if (code != os::kSOk) {
        return code;
    }
    code = CopyInfToStore(miniportInf);
    if (code != os::kSOk) {
        return code;
    }
    Ref<os::NetCfgClassSetup> setup;
    code = netCfg->QueryNetCfgClassSetup(classGuid, setup.Out());
    if (code == os::kSOk) {
        const os::OboToken token = UserToken();
        Ref<os::NetCfgComponent> component;
        // component is not used further; its reference goes at the end of this block, before
        // Apply.
        code = setup->Install(componentId, &token, 0, 0, nullptr, nullptr, component.Out());
    }
    if (code == os::kSOk) {
        return netCfg->Apply();
    }
    return code;
}

os::HRESULT UninstallNetComponent(const char16_t* componentId) {
    os::NetCfgObject* netCfg = nullptr;
    char16_t* holder = nullptr;
    os::HRESULT code = GetINetCfg(true, kNetCfgClientName, &netCfg, &holder);
    if (code != os::kSOk) {
        ReportNoEngine(code, holder, u"Couldn't get the notify object interface.");
        return code;
    }
    // Released in reverse order before the engine itself.
    {
        Ref<os::NetCfgComponent> component;
        Ref<os::NetCfgClass> netClass;
        Ref<os::NetCfgClassSetup> setup;
        os::Guid classGuid{};
        // S_FALSE, the answer for a component that is not installed, is a success code with no
        // object behind it, hence the comparison with kSOk. Each following condition assigns code
        // as it tests, so the first failing step leaves its own code as the result.
        code = netCfg->FindComponent(componentId, component.Out());
        if (code != os::kSOk) {
            ReportNetCfgError(code, u"Couldn't get an interface pointer to %s.", componentId);
        } else if (!Succeeded(code = component->GetClassGuid(&classGuid))) {
            ReportNetCfgError(code, u"Couldn't get the class guid of %s.", componentId);
        } else if (!Succeeded(code = netCfg->QueryNetCfgClass(classGuid, netClass.Out()))) {
            ReportNetCfgError(code, u"Couldn't get a pointer to class interface of %s.",
                              componentId);
        } else if (!Succeeded(code = netClass->QueryClassSetup(setup.Out()))) {
            ReportNetCfgError(code, u"Couldn't get an interface to setup class.");
        } else {
            const os::OboToken token = UserToken();
            code = setup->DeInstall(component.get(), &token);
            if (code != os::kSOk && code != os::kNetCfgSReboot) {
                ReportNetCfgError(code, u"Failed to uninstall %s.", componentId);
            } else {
                // Also reached when DeInstall asked for a restart; the answer of Apply then
                // replaces that code.
                code = netCfg->Apply();
                if (code != os::kSOk && code != os::kNetCfgSReboot) {
                    ReportNetCfgError(code, u"Couldn't apply the changes after uninstalling %s.",
                                      componentId);
                }
            }
        }
        setup.Reset();
        netClass.Reset();
        component.Reset();
    }
    // Runs after failures too, so the lock and COM are given back on every path that got the
    // engine. Its own answer is dropped in favour of the removal's.
    ReleaseINetCfg(netCfg, true);
    return code;
}

}  // namespace zor
