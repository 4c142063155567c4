/*
 * Answers whether and where the product is installed from two records, which it reads and does not
 * change. InstalledMainPath takes the folder from the registry and gives an empty string for a
 * missing or unusable value. LogPathOf turns a folder into the log's path, and LogShowsInstall
 * searches that log through the caller's Target.
 */
#include "zorsetup/installation.h"

#include <cstring>

#include "platform/platform.h"
#include "platform/registry.h"
#include "platform/text_case.h"
#include "zorsetup/target.h"

namespace zor::setup {

std::string InstalledMainPath() {
    os::HKEY key = nullptr;
    // sizeof counts the terminating zero, 19 bytes in all, which steps over the backslash too and
    // leaves "SOFTWARE\Kellmar\Zorvik".
    const char* subkey = kProductKey + sizeof "HKEY_LOCAL_MACHINE";
    if (os::Registry().RegOpenKeyExA(os::kHkeyLocalMachine, subkey, os::kKeyRead, &key) != 0) {
        return std::string();
    }
    char buffer[255] = {};
    os::DWORD type = 0, size = sizeof buffer;
    const os::LONG e = os::Registry().RegQueryValueExA(key, "MainPath", &type,
                                                       reinterpret_cast<os::BYTE*>(buffer), &size);
    os::Registry().RegCloseKey(key);
    if (e != 0 || type != os::kRegSz || size == 0 || size >= sizeof buffer) {
        return std::string();
    }
    // The size may count a terminating zero, so the text ends at the first zero or at size.
    return std::string(buffer, strnlen(buffer, size));
}

std::string WithBackslash(std::string path) {
    if (path.empty() || path.back() != '\\') {
        path += '\\';
    }
    return path;
}

bool SameFolder(const std::string& a, const std::string& b) {
    // WithBackslash makes a lone backslash of an empty path, so without these tests two unknown
    // folders would match.
    return !a.empty() && !b.empty() && EqualsNoCase(WithBackslash(a), WithBackslash(b));
}

std::string LogPathOf(const std::string& dest) {
    return dest.empty() ? std::string() : WithBackslash(dest) + "ZORSetup.log";
}

bool LogShowsInstall(Target& target, const std::string& dest) {
    std::string log;
    if (!target.ReadFile(LogPathOf(dest), &log)) {
        return false;
    }
    // The last start of an install or upgrade, after the last uninstall's end.
    size_t installed = std::string::npos;
    for (const char* start : {"******INSTALL START", "******UPGRADE START"}) {
        const size_t at = log.rfind(start);
        if (at != std::string::npos && (installed == std::string::npos || at > installed)) {
            installed = at;
        }
    }
    const size_t removed = log.rfind("UNNINSTALL SUCCESSFUL");
    // An upgrade start at offset 900 outweighs an uninstall end at 500.
    return installed != std::string::npos && (removed == std::string::npos || installed > removed);
}

}  // namespace zor::setup
