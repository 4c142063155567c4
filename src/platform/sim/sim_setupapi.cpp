/*
 * Opens INF files as parsed objects and copies INF files into the machine's INF store. Opening
 * parses a file and hands out the parsed object's address as the handle; a line search fills a
 * context with that handle and two indexes, and a field read turns the context back into text.
 * These calls share the table of open handles, so a context is good only until its INF is closed.
 * Storing an INF works from a path and needs no handle.
 */
#include "platform/sim/sim_setupapi.h"

#include <cstring>
#include <filesystem>

#include "platform/sim/sim_text.h"

namespace zor::sim {

namespace {

constexpr DWORD kSpostNone = 0;  // SPOST_NONE: no source media kept

// Returns false so that a caller can set the error and leave in one statement; callers may pass no
// error pointer.
bool Fail(DWORD* error, DWORD e) {
    if (error) {
        *error = e;
    }
    return false;
}

std::string Narrow(const char16_t* text) {
    return text ? Utf16ToCp1252(std::u16string_view(text)) : std::string();
}

}  // namespace

SimSetupApi::~SimSetupApi() = default;

os::HInf SimSetupApi::SetupOpenInfFileW(const char16_t* fileName, DWORD style, DWORD* error) {
    if (fileName == nullptr) {
        Fail(error, os::kErrorInvalidParameter);
        return nullptr;
    }
    std::optional<SimInf> inf = ReadInf(m_, Narrow(fileName), style == os::kInfStyleWin4, error);
    if (!inf) {
        return nullptr;
    }
    // The parsed INF lives on the heap because its address is the handle and must stay the same
    // while the table owns it.
    auto owned = std::make_unique<SimInf>(std::move(*inf));
    void* handle = owned.get();
    open_.emplace(handle, std::move(owned));
    return handle;
}

void SimSetupApi::SetupCloseInfFile(os::HInf inf) {
    // Erasing the entry also frees the parsed INF; an unknown handle erases nothing.
    open_.erase(inf);
}

bool SimSetupApi::SetupFindFirstLineW(os::HInf inf, const char16_t* section, const char16_t* key,
                                      os::InfContext* context, DWORD* error) {
    auto it = open_.find(inf);
    if (it == open_.end() || section == nullptr || context == nullptr) {
        return Fail(error, os::kErrorInvalidParameter);
    }
    const SimInf& parsed = *it->second;
    for (size_t s = 0; s < parsed.sections.size(); ++s) {
        const SimInfSection& sec = parsed.sections[s];
        if (!EqualsNoCase16(sec.name, section)) {
            continue;
        }
        for (size_t l = 0; l < sec.lines.size(); ++l) {
            // A null key takes the section's first line, with or without a key of its own; a
            // search by key passes over lines that have none.
            if (key == nullptr || (sec.lines[l].hasKey && EqualsNoCase16(sec.lines[l].key, key))) {
                context->Inf = inf;
                // SetupGetStringFieldW finds the INF again through CurrentInf, not Inf.
                context->CurrentInf = inf;
                context->Section = static_cast<os::UINT>(s);
                context->Line = static_cast<os::UINT>(l);
                return true;
            }
        }
        // The search ends with the first section of that name, even when the key is not in it.
        break;
    }
    // A missing section answers as a missing line does.
    return Fail(error, os::kErrorLineNotFound);
}

bool SimSetupApi::SetupGetStringFieldW(const os::InfContext* context, DWORD fieldIndex,
                                       char16_t* buffer, DWORD size, DWORD* requiredSize,
                                       DWORD* error) {
    if (context == nullptr) {
        return Fail(error, os::kErrorInvalidParameter);
    }
    auto it = open_.find(context->CurrentInf);
    // The order matters: the section index is checked before it is used to reach the lines.
    if (it == open_.end() || context->Section >= it->second->sections.size() ||
        context->Line >= it->second->sections[context->Section].lines.size()) {
        return Fail(error, os::kErrorInvalidParameter);
    }
    const SimInfLine& line = it->second->sections[context->Section].lines[context->Line];
    const std::u16string* field = nullptr;
    // Field 0 is the key and values count from 1, so a line with two values answers fields 1 and
    // 2, and field 3 is missing.
    if (fieldIndex == 0) {
        field = line.hasKey ? &line.key : nullptr;
    } else if (fieldIndex <= line.values.size()) {
        field = &line.values[fieldIndex - 1];
    }
    if (field == nullptr) {
        return Fail(error, 0);  // no such field: the system sets no error number
    }
    // Sizes count characters with the terminator: "abc" needs 4, and 8 bytes are copied. The size
    // is handed out before the buffer is checked, so a call that fails for lack of room still
    // reports it.
    const DWORD needed = static_cast<DWORD>(field->size() + 1);
    if (requiredSize) {
        *requiredSize = needed;
    }
    if (buffer == nullptr) {
        return true;  // the size alone, whatever size was given
    }
    if (size < needed) {
        return Fail(error, os::kErrorInsufficientBuffer);
    }
    std::memcpy(buffer, field->c_str(), needed * sizeof(char16_t));
    return true;
}

bool SimSetupApi::SetupCopyOEMInfW(const char16_t* sourceInf, const char16_t* mediaLocation,
                                   DWORD mediaType, DWORD, char16_t* destination,
                                   DWORD destinationSize, DWORD* requiredSize, DWORD* error) {
    // Only the plain copy (style 0) is modelled; other styles copy the same way.
    if (sourceInf == nullptr) {
        return Fail(error, os::kErrorInvalidParameter);
    }
    const std::string source = Narrow(sourceInf);
    // The parsed result is dropped: this only refuses a source that does not read as a Win4 INF.
    // The copy is made from the raw bytes read next.
    if (!ReadInf(m_, source, true, error)) {
        return false;
    }
    const std::optional<std::string> bytes = m_.ReadFile(source);
    if (!bytes) {
        return Fail(error, os::kErrorAccessDenied);
    }
    const std::string store = InfStoreDirectory(m_);
    if (!m_.MakeDirectories(store)) {
        return Fail(error, os::kErrorAccessDenied);
    }
    // An INF stored before with the same content keeps its name; otherwise
    // the lowest free oemN.inf.
    std::string name;
    for (const std::string& stored : ListInfStore(m_)) {
        // Both sides are optional, so a stored file that cannot be read never equals the source,
        // whose bytes are known to be present here.
        if (ToLower(stored).rfind("oem", 0) == 0 && m_.ReadFile(store + stored) == bytes) {
            name = stored;
            break;
        }
    }
    // Skipped when a stored name was found. With oem0.inf and oem2.inf taken, the loop stops at
    // oem1.inf.
    for (int n = 0; name.empty(); ++n) {
        const std::string candidate = "oem" + std::to_string(n) + ".inf";
        if (!m_.Resolve(store + candidate).exists) {
            name = candidate;
        }
    }
    if (!m_.WriteFile(store + name, *bytes)) {
        return Fail(error, os::kErrorAccessDenied);
    }
    // The lower-case name is the key, so one stored INF has one entry whatever its case; copying
    // it again replaces the media recorded before.
    m_.netConfig.infSources[ToLower(name)] = {
        mediaType, mediaType == kSpostNone || mediaLocation == nullptr ? u"" : mediaLocation};
    const std::u16string full = Cp1252ToUtf16(store + name);
    if (requiredSize) {
        *requiredSize = static_cast<DWORD>(full.size() + 1);
    }
    if (destination != nullptr) {
        // By now the file is stored and recorded. A retry with a larger buffer finds the same
        // content and so gets the same name.
        if (destinationSize < full.size() + 1) {
            return Fail(error, os::kErrorInsufficientBuffer);
        }
        std::memcpy(destination, full.c_str(), (full.size() + 1) * sizeof(char16_t));
    }
    return true;
}

}  // namespace zor::sim
