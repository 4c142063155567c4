// What a destination must be before the engine is given it: a full Windows
// path the system will take as written.
#pragma once

#include <string>

namespace zor::setup {

// True when path is a full Windows path: a drive letter and a backslash, or
// \\server\share; no name ending in a blank or a dot, none a device name
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with an extension), no
// character Windows refuses in a name, and short enough for the engine to
// hold with its closing backslash. Otherwise false with *why saying what is
// wrong with it.
bool IsUsableDest(const std::string& path, std::string* why);

// The one line a refused DEST gets: what is wrong and what a DEST must be.
std::string DestRefusal(const std::string& option, const std::string& path, const std::string& why);

}  // namespace zor::setup
