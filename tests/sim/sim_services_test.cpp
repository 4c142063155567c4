// The simulated service control manager: its database kept in the registry
// and beside it, tags per load-order group, the lock another program holds,
// pending states on the virtual clock, deletion, and the refusals Wine does
// not show or only stubs.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/sim/sim_backend.h"
#include "platform/sim/sim_registry_tree.h"
#include "platform/sim/sim_service_db.h"
#include "support/registry_fixture.h"
#include "support/scratch_folder.h"

namespace zor::test {
namespace {

using os::DWORD;

constexpr char kServices[] = "SYSTEM\\CurrentControlSet\\Services\\";

// The four bytes of a REG_DWORD as stored, low byte first: Dword(0x10) is 10 00 00 00.
std::string Dword(DWORD v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

// The terminator is part of the stored data. Applied twice it gives a REG_MULTI_SZ of one string:
// Sz(Sz("Base")) is Base and two NULs.
std::string Sz(const std::string& s) {
    return s + '\0';
}

// Adds an open manager handle and a program file to the registry fixture. Calls go through the
// Win32-style interface of scm(), while db() reaches into the simulation to set behaviour and read
// state. Create leaves its error in e_, which a later call may overwrite.
class SimServicesTest : public RegistryTest {
  protected:
    // The base class sets up first and tears down last, so the manager handle lives inside the
    // base fixture's lifetime. run.exe has to exist because a start is refused with file-not-found
    // when the image is missing.
    void SetUp() override {
        RegistryTest::SetUp();
        manager_ = scm().OpenSCManagerA(nullptr, nullptr, os::kScManagerAllAccess, &e_);
        ASSERT_NE(manager_, nullptr);
        ASSERT_TRUE(machine().MakeDirs("C:\\svc"));
        ASSERT_TRUE(machine().WriteFile("C:\\svc\\run.exe", "MZ"));
    }
    void TearDown() override {
        scm().CloseServiceHandle(manager_);
        RegistryTest::TearDown();
    }
    os::IServices& scm() { return os::Services(); }
    sim::SimServiceDb& db() { return sim()->services(); }
    // A configuration that is accepted as it stands; tests change single fields. The image is
    // unquoted and has an argument, so a start also has to find where the path ends.
    os::ServiceConfig Config(const char* image = "C:\\svc\\run.exe -x") {
        os::ServiceConfig c;
        c.serviceType = os::kServiceWin32OwnProcess;
        c.startType = os::kServiceDemandStart;
        c.errorControl = os::kServiceErrorNormal;
        c.binaryPathName = image;
        return c;
    }
    os::SC_HANDLE Create(const char* name, const os::ServiceConfig& c) {
        return scm().CreateServiceA(manager_, name, os::kServiceAllAccess, c, &e_);
    }
    // For tests that need only the outcome: 0 when created, with the handle closed again, else the
    // error. e_ is cleared first so that an earlier call's error is not reported.
    DWORD CreateError(const char* name, const os::ServiceConfig& c) {
        e_ = 0;
        os::SC_HANDLE h = Create(name, c);
        if (h != nullptr) {
            scm().CloseServiceHandle(h);
            return 0;
        }
        return e_;
    }
    DWORD Start(os::SC_HANDLE h) {
        DWORD e = 0;
        return scm().StartServiceA(h, &e) ? 0 : e;
    }
    // EXPECT rather than ASSERT, since gtest's fatal checks need a function returning void. s
    // starts zeroed, so a failed query does not hand back random contents.
    os::ServiceStatus Status(os::SC_HANDLE h) {
        os::ServiceStatus s{};
        EXPECT_EQ(scm().QueryServiceStatus(h, &s), 0u);
        return s;
    }
    std::optional<Value> Reg(const std::string& service, const char* value) {
        return GetValue(kServices + service, value);
    }

    os::SC_HANDLE manager_ = nullptr;
    DWORD e_ = 0;
};

TEST_F(SimServicesTest, ConfigurationIsKeptInTheServiceKey) {
    os::ServiceConfig c = Config();
    c.displayName = "Zor Service";
    c.loadOrderGroup = "ZorGroup";
    DWORD tag = 99;
    c.tagId = &tag;
    // Names are separated by NULs and the list closes with two, the last being the literal's own.
    // A leading + marks a group: Base goes to DependOnService and BaseGroup, without its +, to
    // DependOnGroup.
    c.dependencies = "Base\0+BaseGroup\0";
    os::SC_HANDLE h = Create("ZorSvc", c);
    ASSERT_NE(h, nullptr) << e_;
    EXPECT_EQ(tag, 1u);
    EXPECT_EQ(Reg("ZorSvc", "Type"), (Value{os::kRegDword, Dword(0x10)}));
    EXPECT_EQ(Reg("ZorSvc", "Start"), (Value{os::kRegDword, Dword(3)}));
    EXPECT_EQ(Reg("ZorSvc", "ErrorControl"), (Value{os::kRegDword, Dword(1)}));
    EXPECT_EQ(Reg("ZorSvc", "ImagePath"), (Value{os::kRegSz, Sz("C:\\svc\\run.exe -x")}));
    EXPECT_EQ(Reg("ZorSvc", "DisplayName"), (Value{os::kRegSz, Sz("Zor Service")}));
    EXPECT_EQ(Reg("ZorSvc", "ObjectName"), (Value{os::kRegSz, Sz("LocalSystem")}));
    EXPECT_EQ(Reg("ZorSvc", "Group"), (Value{os::kRegSz, Sz("ZorGroup")}));
    EXPECT_EQ(Reg("ZorSvc", "DependOnService"), (Value{os::kRegMultiSz, Sz(Sz("Base"))}));
    EXPECT_EQ(Reg("ZorSvc", "DependOnGroup"), (Value{os::kRegMultiSz, Sz(Sz("BaseGroup"))}));
    EXPECT_EQ(Reg("ZorSvc", "Tag"), (Value{os::kRegDword, Dword(1)}));

    // The "no change" arguments leave everything; a given one changes.
    os::ServiceConfig change;
    change.startType = os::kServiceAutoStart;
    EXPECT_EQ(scm().ChangeServiceConfigA(h, change), 0u);
    EXPECT_EQ(Reg("ZorSvc", "Start"), (Value{os::kRegDword, Dword(2)}));
    EXPECT_EQ(Reg("ZorSvc", "Group"), (Value{os::kRegSz, Sz("ZorGroup")}));
    EXPECT_EQ(Reg("ZorSvc", "ImagePath"), (Value{os::kRegSz, Sz("C:\\svc\\run.exe -x")}));
    EXPECT_EQ(Reg("ZorSvc", "DependOnService"), (Value{os::kRegMultiSz, Sz(Sz("Base"))}));

    // Without dependencies or group none of their values is written.
    os::SC_HANDLE plain = Create("ZorPlain", Config());
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(Reg("ZorPlain", "DependOnService"));
    EXPECT_FALSE(Reg("ZorPlain", "DependOnGroup"));
    EXPECT_FALSE(Reg("ZorPlain", "Group"));
    EXPECT_FALSE(Reg("ZorPlain", "Tag"));
    EXPECT_FALSE(Reg("ZorPlain", "DisplayName"));
    scm().CloseServiceHandle(plain);
    scm().CloseServiceHandle(h);
}

TEST_F(SimServicesTest, TagsAreUniqueWithinTheirGroup) {
    // The group's order list already names tag 7.
    ASSERT_TRUE(SetValue("SYSTEM\\CurrentControlSet\\Control\\GroupOrderList", "ZorA",
                         os::kRegBinary, Dword(1) + Dword(7)));
    struct Row {
        const char* name;
        const char* group;
        DWORD tag;
    };
    // The list holds a count of 1 and then tag 7, so ZorA continues at 8. The second row spells
    // the group zora and still gets 9, as group names ignore case. ZorB has no list and starts at
    // 1.
    const std::vector<Row> rows = {
        {"ZorA1", "ZorA", 8}, {"ZorA2", "zora", 9}, {"ZorB1", "ZorB", 1}, {"ZorB2", "ZorB", 2}};
    for (const Row& row : rows) {
        os::ServiceConfig c = Config();
        c.loadOrderGroup = row.group;
        DWORD tag = 0;
        c.tagId = &tag;
        EXPECT_EQ(CreateError(row.name, c), 0u) << row.name;
        EXPECT_EQ(tag, row.tag) << row.name;
    }
    // A tag asked for again in ChangeServiceConfigA is a new one.
    DWORD e = 0;
    os::SC_HANDLE h = scm().OpenServiceA(manager_, "ZorB1", os::kServiceAllAccess, &e);
    os::ServiceConfig change;
    DWORD tag = 0;
    change.tagId = &tag;
    EXPECT_EQ(scm().ChangeServiceConfigA(h, change), 0u);
    // ZorB1 held 1 and ZorB2 holds 2, so the next tag is 3. The change names no group; the
    // service's present one is used.
    EXPECT_EQ(tag, 3u);
    EXPECT_EQ(db().Find("ZorB1")->tag, 3u);
    scm().CloseServiceHandle(h);
}

TEST_F(SimServicesTest, InvalidArgumentsAreRefused) {
    struct Row {
        const char* what;
        const char* name;
        os::ServiceConfig config;
        DWORD error;
    };
    std::vector<Row> rows;
    // Each row starts from the accepted Config and spoils one thing, so the error can come from
    // that alone. The configuration is copied into the row, pointers included.
    auto add = [&](const char* what, const char* name, DWORD error, auto change) {
        os::ServiceConfig c = Config();
        change(c);
        rows.push_back({what, name, c, error});
    };
    static DWORD tag = 0;
    add("type", "ZorBad", 87, [](os::ServiceConfig& c) { c.serviceType = 0x40; });
    add("start", "ZorBad", 87, [](os::ServiceConfig& c) { c.startType = 5; });
    add("boot start", "ZorBad", 87,
        [](os::ServiceConfig& c) { c.startType = os::kServiceBootStart; });
    add("error control", "ZorBad", 87, [](os::ServiceConfig& c) { c.errorControl = 4; });
    add("no image", "ZorBad", 87, [](os::ServiceConfig& c) { c.binaryPathName = ""; });
    add("tag without group", "ZorBad", 87, [](os::ServiceConfig& c) { c.tagId = &tag; });
    // A backslash would split the service's registry key path in two.
    add("name", "Zor\\Bad", 123, [](os::ServiceConfig&) {});
    add("empty name", "", 123, [](os::ServiceConfig&) {});
    // Refused because it equals the name of another service, even though the new service's own
    // name is free.
    add("display name", "ZorOther", 1078,
        [](os::ServiceConfig& c) { c.displayName = "ZorExisting"; });
    add("exists", "zorexisting", 1073, [](os::ServiceConfig&) {});
    // The last two rows need this service, so it has to exist before the rows are tried; building
    // them above creates nothing.
    ASSERT_EQ(CreateError("ZorExisting", Config()), 0u);
    for (const Row& row : rows) {
        EXPECT_EQ(CreateError(row.name, row.config), row.error) << row.what;
    }
    EXPECT_EQ(scm().CreateServiceA(nullptr, "ZorX", os::kServiceAllAccess, Config(), &e_), nullptr);
    EXPECT_EQ(e_, os::kErrorInvalidHandle);
    EXPECT_EQ(scm().OpenServiceA(manager_, "ZorMissing", os::kServiceAllAccess, &e_), nullptr);
    EXPECT_EQ(e_, os::kErrorServiceDoesNotExist);
    os::ServiceStatus s{};
    // A valid handle of the wrong kind: the manager is not a service.
    EXPECT_EQ(scm().QueryServiceStatus(manager_, &s), os::kErrorInvalidHandle);
    EXPECT_EQ(scm().OpenSCManagerA(nullptr, "Elsewhere", os::kScManagerAllAccess, &e_), nullptr);
    EXPECT_EQ(e_, os::kErrorDatabaseDoesNotExist);
}

TEST_F(SimServicesTest, TheLockHeldByAnotherProgramLastsItsTime) {
    db().HoldLockFor(12000);
    DWORD e = 0;
    EXPECT_EQ(scm().LockServiceDatabase(manager_, &e), nullptr);
    EXPECT_EQ(e, os::kErrorServiceDatabaseLocked);
    os::SC_HANDLE h = Create("ZorLocked", Config());
    ASSERT_NE(h, nullptr);  // creating needs no lock
    EXPECT_EQ(Start(h), os::kErrorServiceDatabaseLocked);
    // One millisecond short of the 12000, so the lock still holds; the Sleep(1) after it reaches
    // the end exactly, and the lock can then be taken.
    os::Clock().Sleep(11999);
    EXPECT_EQ(scm().LockServiceDatabase(manager_, &e), nullptr);
    os::Clock().Sleep(1);
    os::SC_LOCK lock = scm().LockServiceDatabase(manager_, &e);
    ASSERT_NE(lock, nullptr);
    // Held here: no second lock, and no start until it is released.
    EXPECT_EQ(scm().LockServiceDatabase(manager_, &e), nullptr);
    EXPECT_EQ(e, os::kErrorServiceDatabaseLocked);
    EXPECT_EQ(Start(h), os::kErrorServiceDatabaseLocked);
    EXPECT_EQ(scm().UnlockServiceDatabase(lock), 0u);
    // A lock handle is good for one release.
    EXPECT_EQ(scm().UnlockServiceDatabase(lock), os::kErrorInvalidServiceLock);
    EXPECT_EQ(Start(h), 0u);
    db().HoldLockFor(sim::kSimForever);
    // A hold of kSimForever does not run out with time; it takes ReleaseLock to end it here.
    os::Clock().Sleep(1000000);
    EXPECT_EQ(scm().LockServiceDatabase(manager_, &e), nullptr);
    db().ReleaseLock();
    lock = scm().LockServiceDatabase(manager_, &e);
    EXPECT_NE(lock, nullptr);
    scm().UnlockServiceDatabase(lock);
    scm().CloseServiceHandle(h);
}

TEST_F(SimServicesTest, PendingStatesMoveOnTheVirtualClock) {
    os::SC_HANDLE h = Create("ZorPending", Config());
    sim::SimServiceBehaviour b;
    // The start lasts 3000 ms with a step each 1000 ms, so the check point reads 1, 2 and 3 at 0,
    // 1000 and 2000 ms, and at 3000 ms the service runs.
    b.startMs = 3000;
    b.startWaitHint = 4000;
    b.startCheckPointMs = 1000;
    b.stopMs = sim::kSimForever;
    b.stopWaitHint = 2000;
    ASSERT_TRUE(db().SetBehaviour("ZorPending", b));
    ASSERT_EQ(Start(h), 0u);
    for (DWORD checkPoint = 1; checkPoint <= 3; ++checkPoint) {
        const os::ServiceStatus s = Status(h);
        EXPECT_EQ(s.dwCurrentState, os::kServiceStartPending);
        EXPECT_EQ(s.dwCheckPoint, checkPoint);
        EXPECT_EQ(s.dwWaitHint, 4000u);
        EXPECT_EQ(s.dwControlsAccepted, 0u);
        os::ServiceStatus control{};
        // The request is refused, yet the status is still filled in with the present state.
        EXPECT_EQ(scm().ControlService(h, os::kServiceControlStop, &control),
                  os::kErrorServiceCannotAcceptCtrl);
        EXPECT_EQ(control.dwCurrentState, os::kServiceStartPending);
        os::Clock().Sleep(1000);
    }
    EXPECT_EQ(Status(h).dwCurrentState, os::kServiceRunning);
    EXPECT_EQ(Status(h).dwControlsAccepted, os::kServiceAcceptStop);
    os::ServiceStatus control{};
    EXPECT_EQ(scm().ControlService(h, os::kServiceControlStop, &control), 0u);
    EXPECT_EQ(control.dwCurrentState, os::kServiceStopPending);
    // Far beyond the 2000 ms wait hint. With stopMs at kSimForever the service stays in
    // stop-pending, which gives callers a stop that hangs.
    os::Clock().Sleep(60000);
    // The check point of this stop never moves.
    EXPECT_EQ(Status(h).dwCheckPoint, 1u);
    EXPECT_EQ(scm().ControlService(h, os::kServiceControlStop, &control),
              os::kErrorServiceCannotAcceptCtrl);
    scm().CloseServiceHandle(h);
}

TEST_F(SimServicesTest, StartingAServiceStartsWhatItDependsOn) {
    ASSERT_EQ(CreateError("ZorBase", Config()), 0u);
    os::ServiceConfig c = Config();
    c.dependencies = "ZorBase\0";
    os::SC_HANDLE h = Create("ZorTop", c);
    ASSERT_EQ(Start(h), 0u);
    EXPECT_EQ(db().Find("ZorBase")->state, os::kServiceRunning);
    // The log is compared whole, so this has to come before further calls. It shows the dependency
    // started ahead of the service that needs it.
    EXPECT_EQ(db().calls,
              (std::vector<std::string>{"CreateServiceA ZorBase", "CreateServiceA ZorTop",
                                        "StartServiceA ZorBase", "StartServiceA ZorTop"}));
    // One that depends on a missing service does not start.
    os::ServiceConfig lost = Config();
    // Creation accepts a dependency that does not exist; the start is what fails.
    lost.dependencies = "ZorNowhere\0";
    os::SC_HANDLE orphan = Create("ZorOrphan", lost);
    EXPECT_EQ(Start(orphan), os::kErrorServiceDependencyDeleted);
    // Nor one whose program is missing, nor one whose start fails.
    os::SC_HANDLE noImage = Create("ZorNoImage", Config("\"C:\\svc\\gone.exe\" -x"));
    EXPECT_EQ(Start(noImage), os::kErrorFileNotFound);
    // Without quotes the words after run.exe are taken as arguments, so the existing file is
    // found.
    os::SC_HANDLE spaced = Create("ZorSpaced", Config("C:\\svc\\run.exe with blanks"));
    EXPECT_EQ(Start(spaced), 0u);
    sim::SimServiceBehaviour b;
    b.startError = os::kErrorServiceRequestTimeout;
    // The image is still missing, so the changed error shows that a set startError is reported
    // ahead of the file check.
    ASSERT_TRUE(db().SetBehaviour("ZorNoImage", b));
    EXPECT_EQ(Start(noImage), os::kErrorServiceRequestTimeout);
    for (os::SC_HANDLE x : {h, orphan, noImage, spaced}) {
        scm().CloseServiceHandle(x);
    }
}

TEST_F(SimServicesTest, AMarkedServiceGoesWithItsLastHandleOnceStopped) {
    os::SC_HANDLE h = Create("ZorMarked", Config());
    ASSERT_EQ(Start(h), 0u);
    DWORD e = 0;
    os::SC_HANDLE other = scm().OpenServiceA(manager_, "ZorMarked", os::kServiceAllAccess, &e);
    ASSERT_NE(other, nullptr);
    // Deletion of a running service only marks it. Removal waits until the service has stopped and
    // no handle to it is open; until then its name stays taken, and changes and starts are
    // refused.
    EXPECT_EQ(scm().DeleteService(h), 0u);
    EXPECT_EQ(Reg("ZorMarked", "DeleteFlag"), (Value{os::kRegDword, Dword(1)}));
    EXPECT_EQ(scm().DeleteService(other), os::kErrorServiceMarkedForDelete);
    EXPECT_EQ(scm().ChangeServiceConfigA(other, os::ServiceConfig{}),
              os::kErrorServiceMarkedForDelete);
    EXPECT_EQ(CreateError("ZorMarked", Config()), os::kErrorServiceMarkedForDelete);
    scm().CloseServiceHandle(h);
    scm().CloseServiceHandle(other);
    // Still running: it stays until it stops.
    ASSERT_NE(db().Find("ZorMarked"), nullptr);
    other = scm().OpenServiceA(manager_, "ZorMarked", os::kServiceAllAccess, &e);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Start(other), os::kErrorServiceMarkedForDelete);
    os::ServiceStatus s{};
    EXPECT_EQ(scm().ControlService(other, os::kServiceControlStop, &s), 0u);
    // Stopped now, but this handle keeps the record alive until the close below.
    EXPECT_NE(db().Find("ZorMarked"), nullptr);
    scm().CloseServiceHandle(other);
    EXPECT_EQ(db().Find("ZorMarked"), nullptr);
    EXPECT_FALSE(KeyExists(kServices + std::string("ZorMarked")));
    EXPECT_EQ(scm().OpenServiceA(manager_, "ZorMarked", os::kServiceAllAccess, &e), nullptr);
    EXPECT_EQ(e, os::kErrorServiceDoesNotExist);
}

TEST_F(SimServicesTest, ARestartStopsEveryServiceAndStartsTheAutomaticOnes) {
    os::ServiceConfig automatic = Config();
    automatic.startType = os::kServiceAutoStart;
    // Not started by hand, so finding it running afterwards is the restart's work.
    ASSERT_EQ(CreateError("ZorAuto", automatic), 0u);
    os::SC_HANDLE h = Create("ZorDemand", Config());
    ASSERT_EQ(Start(h), 0u);
    os::SC_HANDLE marked = Create("ZorGoing", Config());
    ASSERT_EQ(Start(marked), 0u);
    ASSERT_EQ(scm().DeleteService(marked), 0u);
    db().HoldLockFor(sim::kSimForever);
    ASSERT_TRUE(machine().Restart());
    EXPECT_EQ(db().Find("ZorAuto")->state, os::kServiceRunning);
    EXPECT_EQ(db().Find("ZorDemand")->state, os::kServiceStopped);
    // Gone although its handle was not closed: a restart does not wait for handles from before it.
    EXPECT_EQ(db().Find("ZorGoing"), nullptr);
    EXPECT_FALSE(KeyExists(kServices + std::string("ZorGoing")));
    EXPECT_FALSE(db().LockHeldByOther());
}

TEST(SimServicesPersistence, AReopenedMachineSeesTheSameServices) {
    namespace fs = std::filesystem;
    const ScratchFolder scratch("zt-scm-persist");
    const fs::path& root = scratch.path();
    {
        // Opened before the backend, which refers to it, so the two go in reverse order at the end
        // of the block. There is no explicit save; the second opening depends on what was stored
        // by then.
        sim::SimMachine m(root);
        sim::SimBackend backend(m);
        os::IServices& scm = *backend.platform().services;
        DWORD e = 0;
        os::SC_HANDLE manager = scm.OpenSCManagerA(nullptr, nullptr, os::kScManagerAllAccess, &e);
        m.WriteFile("C:\\p.exe", "MZ");
        os::ServiceConfig c;
        c.serviceType = os::kServiceWin32OwnProcess;
        c.startType = os::kServiceAutoStart;
        c.errorControl = os::kServiceErrorNormal;
        c.binaryPathName = "C:\\p.exe";
        c.loadOrderGroup = "ZorG";
        DWORD tag = 0;
        c.tagId = &tag;
        os::SC_HANDLE h = scm.CreateServiceA(manager, "ZorKept", os::kServiceAllAccess, c, &e);
        ASSERT_NE(h, nullptr);
        sim::SimServiceBehaviour b;
        // stopMs and deleteRunningError are read back after reopening, so simulated behaviour has
        // to be kept along with the configuration.
        b.stopMs = 4000;
        b.acceptsStop = true;
        b.deleteRunningError = 1;
        m.services().SetBehaviour("ZorKept", b);
        DWORD error = 0;
        ASSERT_TRUE(scm.StartServiceA(h, &error));
        // No Sleep follows, so these 5000 ms do not run out and the hold must still be in force
        // after reopening.
        m.services().HoldLockFor(5000);
        scm.CloseServiceHandle(h);
        scm.CloseServiceHandle(manager);
    }
    {
        sim::SimMachine m(root);
        sim::SimBackend backend(m);
        const sim::SimService* s = m.services().Find("zorkept");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->name, "ZorKept");
        EXPECT_EQ(s->state, os::kServiceRunning);
        EXPECT_EQ(s->start, os::kServiceAutoStart);
        EXPECT_EQ(s->group, "ZorG");
        EXPECT_EQ(s->tag, 1u);
        EXPECT_EQ(s->behaviour.stopMs, 4000u);
        EXPECT_EQ(s->behaviour.deleteRunningError, 1u);
        EXPECT_TRUE(m.services().LockHeldByOther());
        // The service is looked up in the registry tree as well, since its configuration lives in
        // its key there.
        EXPECT_TRUE(sim::RegistryTree::Find(
            m.registry().root(sim::RegistryTree::RootIndex("HKEY_LOCAL_MACHINE")),
            "SYSTEM\\CurrentControlSet\\Services\\ZorKept"));
    }
}

}  // namespace
}  // namespace zor::test
