// The custom installer host: loads a service's external installer module,
// binds its twelve entry points and hands it one service at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/service_data.h"
#include "platform/loader.h"

namespace zor {

// The host's description of one service, made from a ServiceData record.
struct CustomInstallerSrvData {
    uint32_t reserved = 0;  // always 0
    uint32_t Start = 0;     // the service control manager's start type
    std::string SrvName;
    std::string ImagePath;  // without one leading and one trailing double quote
    std::string DisplayName;
    std::string DependOnService;  // kept, never passed to the module
};

// The record the module's install and upgrade entry points receive: 794
// bytes, integers little-endian, every byte not written is 0.
#pragma pack(push, 1)
struct CustomInstallerSrvRecord {
    uint8_t RecordSize[4];  // 794
    uint8_t Reserved[4];    // CustomInstallerSrvData::reserved
    uint8_t StartMode[4];   // 3 automatic, 2 on demand, 1 disabled
    char SrvName[255];      // NUL-terminated, at most 254 characters
    char ImagePath[260];    // NUL-terminated, at most 259 characters
    char DisplayName[267];  // NUL-terminated, at most 254 characters
};
#pragma pack(pop)

constexpr uint32_t kCustomInstallerSrvRecordSize = 794;
static_assert(sizeof(CustomInstallerSrvRecord) == kCustomInstallerSrvRecordSize,
              "the module expects 794 bytes");
static_assert(offsetof(CustomInstallerSrvRecord, StartMode) == 8, "start mode at 8");
static_assert(offsetof(CustomInstallerSrvRecord, SrvName) == 12, "service name at 12");
static_assert(offsetof(CustomInstallerSrvRecord, ImagePath) == 267, "image path at 267");
static_assert(offsetof(CustomInstallerSrvRecord, DisplayName) == 527, "display name at 527");

// Fills the record from srvData: 1, or 0 for a start type without a start
// mode (anything but 2, 3, 4) or a text too long for its field.
int32_t BuildCustomInstallerSrvRecord(const CustomInstallerSrvData& srvData,
                                      CustomInstallerSrvRecord* record);

// The entry points of a module, plain functions with 32-bit results (the
// x64 calling convention is the platform's only one).
using CustomInstallerEntry = int32_t (*)();
using CustomInstallerRecordEntry = int32_t (*)(const CustomInstallerSrvRecord* record);
using CustomInstallerNameEntry = int32_t (*)(const char* srvName);
using CustomInstallerErrorEntry = uint32_t (*)();

// The process-wide binding of the loaded module; at most one exists.
struct CustomInstallerModule {
    CustomInstallerEntry Entry0003 = nullptr;        // "_0003_" Start/Stop, first
    CustomInstallerEntry Entry0001 = nullptr;        // "_0001_" Start/Stop, last
    CustomInstallerRecordEntry Entry0002 = nullptr;  // "_0002_" Install
    CustomInstallerNameEntry Entry0004 = nullptr;    // "_0004_" Uninstall
    CustomInstallerRecordEntry Entry0006 = nullptr;  // "_0006_" Upgrade
    CustomInstallerErrorEntry Entry0005 = nullptr;   // "_0005_" LastError
    CustomInstallerEntry Entry0007 = nullptr;        // "_0007_" never called
    CustomInstallerNameEntry Entry0008 = nullptr;    // "_0008_" Start
    CustomInstallerNameEntry Entry0009 = nullptr;    // "_0009_" Stop
    CustomInstallerEntry Entry0010 = nullptr;        // "_0010_" never called
    CustomInstallerEntry Entry0011 = nullptr;        // "_0011_" never called
    CustomInstallerEntry Entry0012 = nullptr;        // "_0012_" never called
    os::HMODULE Module = nullptr;                    // none when nothing is loaded
};

// The host object; at most one exists in the process.
class CustomInstaller {
  public:
    explicit CustomInstaller(std::string path);
    CustomInstaller(const CustomInstaller&) = delete;
    CustomInstaller& operator=(const CustomInstaller&) = delete;

    // 1 for success, 0 for failure; no operation writes a log line.
    virtual int32_t Install(const CustomInstallerSrvData& srvData);
    virtual int32_t Uninstall(const char* srvName);
    virtual int32_t Upgrade(const CustomInstallerSrvData& srvData);
    virtual int32_t Start(const char* srvName);
    virtual int32_t Stop(const char* srvName);
    // The module's last error code; 0xFFFFFFFF when no module is bound.
    virtual uint32_t LastError();
    // Releases the module binding, which unloads the module.
    virtual ~CustomInstaller();

    const std::string& path() const { return path_; }

  private:
    int32_t BindModule();
    int32_t StartOrStop(const char* srvName, bool start);
    int32_t PassRecord(const CustomInstallerSrvData& srvData, bool upgrade);

    CustomInstallerModule* module_ = nullptr;  // none until the first operation
    std::string path_;
};

// Removes one leading and then one trailing double quote, where present
// (a path written in quotes, as the script may store it).
void RemoveOuterQuotes(std::string& text);

// Fills srvData from a service record: 1, or 0 on failure.
int32_t ServiceDataToCustomInstallerSrvData(const ServiceData& serviceData,
                                            CustomInstallerSrvData* srvData);

// The process-wide instance, created with path when there is none; an
// existing one is returned unchanged and path ignored. Null when it cannot
// be allocated.
CustomInstaller* GetCustomInstaller(std::string path);

// Destroys the process-wide instance, if any; afterwards there is none.
void ReleaseCustomInstaller();

}  // namespace zor
