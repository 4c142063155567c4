// The simulated machine's service database.
//
// Each service's configuration is kept where the system keeps it, in
// HKLM\SYSTEM\CurrentControlSet\Services\<name> of the machine's registry
// (Type, Start, ErrorControl, ImagePath, DisplayName, ObjectName, Group,
// DependOnService, DependOnGroup, Tag), written whenever the manager changes
// it. What the registry cannot hold (the services the manager knows, their
// states, how each behaves when started or stopped, the database lock held
// by another program) lives in <root>/services.txt, written after every
// change, so a machine opened again sees the same services.
//
// A simulated service runs no code: a test chooses how it behaves. States
// move on the machine's virtual clock; each call of the manager first brings
// every service up to the current tick.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"

namespace zor::sim {

class SimMachine;

using os::DWORD;

// A time that never ends: a pending state that is never left, a lock that is
// never released.
constexpr DWORD kSimForever = 0xFFFFFFFFu;

// How a service behaves when started or stopped.
struct SimServiceBehaviour {
    // StartServiceA fails with this error and the service stays stopped
    // (1053 for a program that never reaches its dispatcher, 1069, ...).
    DWORD startError = 0;
    // How long the service stays start pending (kSimForever: for good); 0
    // runs at once.
    DWORD startMs = 0;
    // The wait hint it reports while start pending.
    DWORD startWaitHint = 0;
    // The check point goes up by one every startCheckPointMs while start
    // pending, from 1; 0 leaves it at 1.
    DWORD startCheckPointMs = 0;
    // At the end of the start the service falls back to stopped with this
    // exit code instead of running (0: it runs).
    DWORD startFallBackExitCode = 0;

    // The same for a stop. A stopped service always reports exit code 0.
    DWORD stopMs = 0;
    DWORD stopWaitHint = 0;
    DWORD stopCheckPointMs = 0;
    // For this long after it took the stop control the service still
    // answers running (its status changes only once its handler returns);
    // part of stopMs.
    DWORD stopRunningMs = 0;

    // False: the service does not accept the stop control (1052 while it
    // runs, no kServiceAcceptStop in its status).
    bool acceptsStop = true;

    // What DeleteService answers for a service that is running (it is
    // marked for deletion all the same): 0, or 1 as some systems answer.
    DWORD deleteRunningError = 0;

    // StartServiceA looks for the program of the image path (a Win32
    // service) on the machine's disk: 2 when it is not there.
    bool requireImage = true;
};

// True for the type of a Win32 service (its own process or a shared one).
bool IsWin32Service(DWORD type);

// One service of the database.
struct SimService {
    std::string name;  // spelling of its creation
    DWORD type = os::kServiceWin32OwnProcess;
    DWORD start = os::kServiceDemandStart;
    DWORD errorControl = os::kServiceErrorNormal;
    std::string imagePath;
    std::string displayName;
    std::string group;
    std::string objectName;
    std::vector<std::string> dependOnService;
    std::vector<std::string> dependOnGroup;  // without the leading '+'
    DWORD tag = 0;                           // 0: none

    SimServiceBehaviour behaviour;

    // The current state, settled or pending, since the tick it began.
    DWORD state = os::kServiceStopped;
    uint64_t since = 0;
    DWORD exitCode = 0;
    bool markedForDelete = false;

    // Handles open on the service in this process (not kept on disk: a
    // reopened machine is another process).
    int openHandles = 0;
};

class SimServiceDb {
  public:
    SimServiceDb(SimMachine& machine, std::filesystem::path file);

    // ---- For tests and the front end ----------------------------------
    // The service of that name (any letter case), or null.
    SimService* Find(std::string_view name);
    // Every service, in the order of their lower-cased names.
    std::vector<const SimService*> List() const;
    // Sets a service's behaviour; false when there is no such service.
    bool SetBehaviour(std::string_view name, const SimServiceBehaviour& behaviour);
    // Puts a service into a settled state (stopped or running) at once, as
    // if it had been started or stopped earlier; false when it is missing.
    bool SetState(std::string_view name, DWORD state);

    // Another program holds the database lock for so many milliseconds of
    // the virtual clock from now (kSimForever: until released).
    void HoldLockFor(DWORD milliseconds);
    void ReleaseLock();
    // True while another program holds the lock.
    bool LockHeldByOther();

    // The manager's calls that change something, in order, for tests to
    // read: "CreateServiceA name", "StartServiceA name",
    // "ControlService name 1", "ChangeServiceConfigA name",
    // "DeleteService name", "LockServiceDatabase", "UnlockServiceDatabase".
    // Kept in memory only.
    std::vector<std::string> calls;

    // ---- For the manager's calls -------------------------------------
    // Brings every service up to the machine's current tick: pending states
    // that have run their time are settled, and services marked for
    // deletion that are stopped and have no open handle go away.
    void Update();
    // Status of a service at the current tick (after Update).
    os::ServiceStatus Status(const SimService& service) const;
    // A new service; its configuration is written to the registry.
    SimService& Add(SimService service);
    // Writes a service's configuration to its registry key.
    void WriteConfig(const SimService& service);
    // A tag not yet used in a load-order group: one above the highest tag
    // of the group's services and of its order list.
    DWORD NewTag(std::string_view group) const;
    // Removes a service and its registry key.
    void Remove(std::string_view name);
    // The lock as the manager sees it: held by this process or not.
    bool lockedHere = false;

    // A restart of the machine: every service stops, the ones marked for
    // deletion go, and those of the boot, system and automatic start types
    // run again (at once; one whose start fails stays stopped).
    void Restart();

    // The Windows path of a Win32 service's program file as its image path
    // names it (in quotes, or up to a blank the system tries, with or
    // without ".exe"; %SystemRoot% and %windir% expanded), empty when no
    // such file is there.
    std::string ProgramFile(const SimService& service) const;

    // Writes services.txt; first every Win32 service that is not stopped
    // holds its program file as a running program does, and every stopped
    // one lets it go.
    void Save();

    uint64_t Now() const;

  private:
    void Load();
    void Settle(SimService& service, uint64_t now);
    void HoldPrograms();

    SimMachine& m_;
    std::filesystem::path file_;
    std::map<std::string, SimService> services_;  // by RegFold of the name
    uint64_t lockHeldUntil_ = 0;                  // another program's lock, by tick
    bool lockHeldForever_ = false;
};

}  // namespace zor::sim
