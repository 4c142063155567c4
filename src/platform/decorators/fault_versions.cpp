/*
 * Checks the injector before each version-information call and forwards to the inner service when
 * no rule hits.
 */
#include "platform/decorators/fault_versions.h"

namespace zor::os {

namespace {
std::string_view Arg(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}
}  // namespace

DWORD FaultVersions::GetFileVersionInfoSizeA(const char* path, DWORD* error) {
    const BackendScope scope;
    // Size 0 is how this call reports failure; the code goes out through error.
    if (f_.Hit("GetFileVersionInfoSizeA", Arg(path), error)) {
        return 0;
    }
    return inner_.GetFileVersionInfoSizeA(path, error);
}

DWORD FaultVersions::GetFileVersionInfoA(const char* path, DWORD size, void* data) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("GetFileVersionInfoA", Arg(path), &e)
               ? e
               : inner_.GetFileVersionInfoA(path, size, data);
}

bool FaultVersions::QueryFixedFileInfo(const void* block, VsFixedFileInfo* info) {
    const BackendScope scope;
    DWORD e;
    // Rules name this operation "VerQueryValueA", not by the method's name. The injected code is
    // dropped, since the caller gets only a bool.
    return !f_.Hit("VerQueryValueA", "", &e) && inner_.QueryFixedFileInfo(block, info);
}

}  // namespace zor::os
