// Service tests create services of their own (names starting with
// "ZORSetTest") and delete them before and after each test, since the real
// service database outlives a run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/service_data.h"
#include "support/registry_fixture.h"

namespace zor::test {

// Names of the tests' services.
inline const std::string kA = "ZORSetTestSvcA";
inline const std::string kB = "ZORSetTestSvcB";

// The fixed lines of the runs' logs.
inline const std::string kInstallStart = Line(2, "<InstallNTServices> Inicio Funci\xF3n");
inline const std::string kInstallEnd = Line(2, "<InstallNTServices> Fin Funci\xF3n");
inline const std::string kInstallOpen = Line(3, "Installing services with SCM ini. ");
inline const std::string kInstallFinished = Line(3, "Finished installing services with SCM");
inline const std::string kUpgradeStart = Line(2, "<UpgradeNTServices> Inicio Funci\xF3n");
inline const std::string kUpgradeEnd = Line(2, "<UpgradeNTServices> Fin Funci\xF3n");
inline const std::string kUpgradeOpen = Line(3, "Upgrading services with SCM ini. ");
inline const std::string kUpgradeFinished = Line(3, "Finished upgrading services with SCM");
inline const std::string kCleanUpLine =
    Line(3, "Deleting all depend on group RegFields if required");
// The clean-up line when there is nothing to clean up.
inline const std::string kCleanUp =
    kCleanUpLine + "[There are not depend on group fields to delete. ][OK]";
inline const std::string kCreated = Line(5, "Service created. [OK]");
inline const std::string kChanged = Line(5, "Service config has been changed. [OK]");

// A service record as the script reader fills it: own process, on demand,
// normal error control, an image path under the system directory.
ServiceData Service(const std::string& name);

// Setters for the record's text fields (cut to fit, list fields ending in
// two NULs).
void SetGroup(ServiceData& s, const std::string& group);
void SetDependOnGroup(ServiceData& s, const std::string& group);
void SetDependOnService(ServiceData& s, const std::string& service);
void SetStartOrder(ServiceData& s, uint32_t position, const std::string& anchor);
void SetCustomInstaller(ServiceData& s, const std::string& path);

// The record's line in the log, as InstallNTServices ("Installing service")
// and UpgradeNTServices ("Upgrading service") write it.
std::string ServiceLine(const std::string& verb, const ServiceData& s);

// The backend's service control manager behind a watch: counts the handles
// still open and the locks taken, and with dropTags hands no tag variable
// on (the manager then assigns no tag and the caller's stays 0, as under
// Wine).
class WatchedServices : public os::IServices {
  public:
    explicit WatchedServices(os::IServices& inner) : inner_(inner) {}
    bool dropTags = false;
    // CreateServiceA and ChangeServiceConfigA throw, as a failing system
    // call might.
    bool throwOnChange = false;
    int openHandles = 0;
    int locks = 0;  // taken and not released

    os::SC_HANDLE OpenSCManagerA(const char* machine, const char* database, os::DWORD access,
                                 os::DWORD* error) override;
    os::SC_LOCK LockServiceDatabase(os::SC_HANDLE manager, os::DWORD* error) override;
    os::DWORD UnlockServiceDatabase(os::SC_LOCK lock) override;
    os::SC_HANDLE CreateServiceA(os::SC_HANDLE manager, const char* name, os::DWORD access,
                                 const os::ServiceConfig& config, os::DWORD* error) override;
    os::SC_HANDLE OpenServiceA(os::SC_HANDLE manager, const char* name, os::DWORD access,
                               os::DWORD* error) override;
    os::DWORD ChangeServiceConfigA(os::SC_HANDLE service, const os::ServiceConfig& config) override;
    bool StartServiceA(os::SC_HANDLE service, os::DWORD* error) override;
    os::DWORD ControlService(os::SC_HANDLE service, os::DWORD control,
                             os::ServiceStatus* status) override;
    os::DWORD QueryServiceStatus(os::SC_HANDLE service, os::ServiceStatus* status) override;
    os::DWORD DeleteService(os::SC_HANDLE service) override;
    os::DWORD CloseServiceHandle(os::SC_HANDLE handle) override;

  private:
    os::SC_HANDLE Count(os::SC_HANDLE handle) {
        openHandles += handle != nullptr ? 1 : 0;
        return handle;
    }
    os::IServices& inner_;
};

class ServiceRunTest : public RegistryTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Services to delete after the test (and before it, if a run left them).
    void Track(const std::string& name);
    // Deletes a service (stopped first) and its key, whatever is left.
    void Remove(const std::string& name);
    // Creates a service through the manager as another setup would have:
    // true when created (tracked).
    bool CreateExisting(const ServiceData& s);
    // True when the manager knows the service.
    bool ServiceExists(const std::string& name);
    // The service's key below HKLM.
    static std::string ServiceKey(const std::string& name);
    // Puts the watch in front of the manager for the rest of the test.
    WatchedServices& Watch();
    // Progress texts the callback received.
    std::vector<std::string> progress;

  private:
    void DeleteTracked();
    std::unique_ptr<WatchedServices> watched_;
    std::unique_ptr<os::ScopedPlatform> watchScope_;
    std::vector<std::string> tracked_;
};

}  // namespace zor::test
