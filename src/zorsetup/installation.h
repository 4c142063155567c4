// Where the product is installed, as the machine records it: the value
// MainPath of its registry key, and the engine's log in the folder.
#pragma once

#include <string>

namespace zor::setup {

class Target;

// The product's key and the value that names its folder.
inline constexpr char kProductKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar\\Zorvik";

// "MainPath" of the product's key, read as the engine's upgrade reads it
// through the current platform; empty when there is no usable one.
std::string InstalledMainPath();

// path with one closing backslash.
std::string WithBackslash(std::string path);

// True when two Windows folder paths name the same folder (letter case and
// a closing backslash aside).
bool SameFolder(const std::string& a, const std::string& b);

// The engine's log in a folder.
std::string LogPathOf(const std::string& dest);

// True when the engine's log in dest records an install or an upgrade that
// no successful uninstall followed.
bool LogShowsInstall(Target& target, const std::string& dest);

}  // namespace zor::setup
