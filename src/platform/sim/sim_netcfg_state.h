// What the simulated machine keeps of its network configuration: the
// installed components, the engine's write lock, the results a test chooses
// for the engine, and a trace of the engine's calls.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/netcfg.h"

namespace zor::sim {

struct SimNetComponent {
    std::u16string id;  // lower case, as the engine keeps ids
    os::Guid classGuid;
};

// Where an INF in the store came from: the media type of its copy and the
// location kept with it (none for SPOST_NONE, whose location is ignored).
struct SimInfSource {
    os::DWORD mediaType = 0;
    std::u16string location;
};

struct SimNetConfig {
    // Installed components by id.
    std::map<std::u16string, SimNetComponent> components;

    // The client that holds the write lock; empty when it is free. A test
    // sets a name to stand for another program holding it.
    std::u16string lockHolder;

    // The answer of the engine's Initialize (an error makes it fail).
    os::HRESULT initializeResult = os::kSOk;

    // The answers of Install, DeInstall and Apply (S_OK unless a test
    // chooses another: NETCFG_S_REBOOT, a cancellation, an error). A
    // success code still carries the change out.
    os::HRESULT installResult = os::kSOk;
    os::HRESULT deinstallResult = os::kSOk;
    os::HRESULT applyResult = os::kSOk;

    // The engine's calls in order, e.g. "AcquireWriteLock IMInstaller",
    // "Install abc_filter", "FindComponent abc_filter", "Apply".
    std::vector<std::string> calls;

    // The source of each INF copied to the store, by the stored file's name
    // in lower case ("oem0.inf").
    std::map<std::string, SimInfSource> infSources;

    // The OBO token type of the last Install or DeInstall (0: none yet).
    os::DWORD oboType = 0;

    // COM initialisations not yet undone, and engine objects alive.
    int comInitialized = 0;
    // The thread is in the multithreaded apartment (the host program
    // initialised COM so): CoInitialize answers RPC_E_CHANGED_MODE.
    bool multithreadedApartment = false;
    int liveObjects = 0;
};

}  // namespace zor::sim
