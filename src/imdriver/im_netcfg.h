// The steps of the intermediate driver installation: the network
// configuration engine, the INF reading and the debugger report. Texts are
// UTF-16; every step answers an HRESULT.
#pragma once

#include "platform/netcfg.h"
#include "platform/setupapi.h"

namespace zor {

// The client name under which the write lock is requested.
inline constexpr char16_t kNetCfgClientName[] = u"IMInstaller";
// How long the write lock is waited for.
constexpr os::DWORD kNetCfgLockTimeoutMs = 5000;

// Initialises COM, creates the engine, takes the write lock when writeLock
// is set and initialises the engine. On success *netCfg holds one reference
// and COM stays initialised until ReleaseINetCfg. *lockHolder receives the
// name of the program that holds the lock when it could not be had (freed by
// the caller with CoTaskMemFree).
os::HRESULT GetINetCfg(bool writeLock, const char16_t* clientName, os::NetCfgObject** netCfg,
                       char16_t** lockHolder);

// Uninitialises the engine, gives the write lock back, releases the engine
// and uninitialises COM when GetINetCfg initialised it (S_OK or S_FALSE;
// not after RPC_E_CHANGED_MODE, which leaves the thread as the host set it).
os::HRESULT ReleaseINetCfg(os::NetCfgObject* netCfg, bool hasWriteLock);

os::HRESULT InstallNetComponentFromInf(const char16_t* protocolInf, const char16_t* miniportInf,
                                       const char16_t* componentId, const os::Guid& classGuid);

os::HRESULT InstallNetComponent(os::NetCfgObject* netCfg, const char16_t* componentId,
                                const os::Guid& classGuid, const char16_t* protocolInf,
                                const char16_t* miniportInf);

os::HRESULT UninstallNetComponent(const char16_t* componentId);

// Reads the component id of a protocol INF: the models section named by
// field 1 of the first line of [Manufacturer], and field 2 of its first
// line. When that section has no line (x64 packages often have none), the
// models section of the line's decoration that suits this machine's
// architecture and true version is read instead. *componentId is freed by
// the caller with CoTaskMemFree.
os::HRESULT GetInfComponentId(const char16_t* infPath, char16_t** componentId);

// Reads one field of the first line of section (with key, when given).
// *text is freed by the caller with CoTaskMemFree.
os::HRESULT GetInfLineField(os::HInf inf, const char16_t* section, const char16_t* key,
                            os::DWORD field, char16_t** text);

// Sends a message to the debugger: "Error <code>: " when code is not 0, the
// format filled with its arguments, and the system's text of the code. The
// format knows %s (a UTF-16 text) and %%.
void ReportNetCfgError(os::HRESULT code, const char16_t* format, ...);

// The thread's last error as an HRESULT. A failure that left no error
// number is E_FAIL, never S_OK.
os::HRESULT LastErrorAsHresult(os::DWORD error);

}  // namespace zor
