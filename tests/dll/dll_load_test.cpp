// Loads ZORSet64.dll as a setup program does and calls its exports by name.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "zorset.h"

namespace {

using RegisterFn = decltype(&ZOR_RegisterProgressCallback);
using DefineFn = decltype(&ZOR_DefineSetupVariable);
using DeleteFn = decltype(&ZOR_DeleteSetupVariable);

template <typename Fn>
Fn Find(HMODULE module, const char* name) {
    // GetProcAddress gives null for a name that is not exported, and null survives both casts, so
    // the caller must test the result before calling it.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

void ZORAPI Ignore(int32_t, int32_t, const char*, void*) {}

TEST(DllLoad, ExportsAreFoundByPlainNameAndWork) {
    HMODULE dll = LoadLibraryA("ZORSet64.dll");
    ASSERT_NE(dll, nullptr) << "LoadLibrary failed: " << GetLastError();
    auto reg = Find<RegisterFn>(dll, "ZOR_RegisterProgressCallback");
    auto def = Find<DefineFn>(dll, "ZOR_DefineSetupVariable");
    auto del = Find<DeleteFn>(dll, "ZOR_DeleteSetupVariable");
    ASSERT_NE(reg, nullptr);
    ASSERT_NE(def, nullptr);
    ASSERT_NE(del, nullptr);

    int context = 0;
    EXPECT_EQ(reg(&Ignore, &context), 1);
    // A null callback is accepted too and replaces the first one, so the library no longer holds
    // the address of the local context.
    EXPECT_EQ(reg(nullptr, nullptr), 1);

    EXPECT_EQ(def("InstallDir", "C:\\Zorvik", 0), 1);
    EXPECT_EQ(def("InstallDir", "C:\\Other", 0), 0) << "redefinition without overwrite";
    EXPECT_EQ(def("InstallDir", "C:\\Other", 1), 1);
    EXPECT_EQ(def(nullptr, "x", 1), 0);
    EXPECT_EQ(del("installdir"), 0) << "names are case-sensitive";
    EXPECT_EQ(del("InstallDir"), 1);
    EXPECT_EQ(del("InstallDir"), 0);
    EXPECT_EQ(del(nullptr), 0);

    // The three function pointers point into the library and must not be called after this.
    EXPECT_NE(FreeLibrary(dll), 0);
}

TEST(DllLoad, CarriesItsVersionResource) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA("ZORSet64.dll", &handle);
    // A size of zero is how the call reports failure, a file without a version resource included.
    ASSERT_GT(size, 0u) << GetLastError();
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoA("ZORSet64.dll", 0, size, data.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root block "\\" is the VS_FIXEDFILEINFO. The pointer returned points into data, so data
    // must stay alive and unchanged while info is used.
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length));
    ASSERT_NE(info, nullptr);
    // Two 16-bit numbers share each DWORD: 0x00020005 would read as major 2, minor 5.
    EXPECT_EQ(HIWORD(info->dwFileVersionMS), ZORSET_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(info->dwFileVersionMS), ZORSET_VERSION_MINOR);
    EXPECT_EQ(HIWORD(info->dwFileVersionLS), ZORSET_VERSION_PATCH);
    EXPECT_EQ(info->dwFileType, static_cast<DWORD>(VFT_DLL));
}

}  // namespace
