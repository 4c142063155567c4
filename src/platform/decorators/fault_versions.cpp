#include "platform/decorators/fault_versions.h"

namespace zor::os {

namespace {
std::string_view Arg(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}
}  // namespace

DWORD FaultVersions::GetFileVersionInfoSizeA(const char* path, DWORD* error) {
    if (f_.Hit("GetFileVersionInfoSizeA", Arg(path), error)) {
        return 0;
    }
    return Pass(inner_)->GetFileVersionInfoSizeA(path, error);
}

DWORD FaultVersions::GetFileVersionInfoA(const char* path, DWORD size, void* data) {
    DWORD e;
    return f_.Hit("GetFileVersionInfoA", Arg(path), &e)
               ? e
               : Pass(inner_)->GetFileVersionInfoA(path, size, data);
}

bool FaultVersions::QueryFixedFileInfo(const void* block, VsFixedFileInfo* info) {
    DWORD e;
    return !f_.Hit("VerQueryValueA", "", &e) && Pass(inner_)->QueryFixedFileInfo(block, info);
}

}  // namespace zor::os
