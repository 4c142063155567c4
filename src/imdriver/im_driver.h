// Installation and removal of the network intermediate driver (a protocol
// and miniport pair) through the network configuration engine.
#pragma once

namespace zor {

// Installs the driver pair from its two INF files (8-bit full paths): the
// component id is read from the protocol INF, both INFs are copied into the
// system's INF store and the component is installed. Non-zero when the
// engine answered S_OK or NETCFG_S_REBOOT; 0 otherwise. Writes no log line.
int IM_InstallInf(const char* protocolInf, const char* miniportInf);

// Removes the network component componentId. The text is lowered in place
// (the caller's buffer changes). Non-zero only when the removal ended with
// S_OK; 0 otherwise, NETCFG_S_REBOOT included. Writes no log line.
int IM_Uninstall(char* componentId);

}  // namespace zor
