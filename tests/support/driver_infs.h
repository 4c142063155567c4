// The INF pair of a small intermediate driver, for the driver tests.
#pragma once

namespace zor::test {

// The protocol INF: its component id is abc_filter.
inline constexpr char kProtocolInf[] =
    "[Version]\r\n"
    "Signature = \"$Windows NT$\"\r\n"
    "Class = NetService\r\n"
    "ClassGUID = {4D36E974-E325-11CE-BFC1-08002BE10318}\r\n"
    "\r\n"
    "[Manufacturer]\r\n"
    "%Mfg% = MODELS\r\n"
    "\r\n"
    "[MODELS]\r\n"
    "%Desc% = Install.ndi, abc_filter\r\n"
    "\r\n"
    "[Install.ndi]\r\n"
    "AddReg = Inst.Ndi\r\n"
    "\r\n"
    "[Strings]\r\n"
    "Mfg = \"Kellmar\"\r\n"
    "Desc = \"Abc filter\"\r\n";

// The miniport INF of the pair.
inline constexpr char kMiniportInf[] =
    "[Version]\r\n"
    "Signature = \"$Windows NT$\"\r\n"
    "Class = Net\r\n"
    "ClassGUID = {4D36E972-E325-11CE-BFC1-08002BE10318}\r\n"
    "\r\n"
    "[Manufacturer]\r\n"
    "%Mfg% = MP\r\n"
    "\r\n"
    "[MP]\r\n"
    "%MpDesc% = Mp.ndi, abc_filtermp\r\n"
    "\r\n"
    "[Strings]\r\n"
    "Mfg = \"Kellmar\"\r\n"
    "MpDesc = \"Abc filter miniport\"\r\n";

}  // namespace zor::test
