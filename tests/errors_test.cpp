/*
 * Checks the library's error texts and its access key test against fixed expectations. One test
 * looks up each code of a written-out table, from -21 to -4, and then codes outside it. The other
 * turns the build setting's hex text into 16 bytes, offers them as the key and then damages one
 * byte at a time. No fixture is needed, because both functions take their input as arguments.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "api/access.h"
#include "base/errors.h"
#include "zorset.h"

namespace zor::test {
namespace {

TEST(ErrorCodeToText, EveryCodeOfTheTableAndTheRest) {
    const std::pair<int32_t, const char*> rows[] = {
        {-21, "Couldn\xB4t alloc memory"},
        {-20, "Access not allowed"},
        {-19, "Unhandled exception"},
        {-18, "User hasn\xB4t administrator privileges"},
        {-17, "Operating system not recognized"},
        {-16, "Couldn\xB4t create log file."},
        {-15, "Incorrect params."},
        {-14, "Couldn\xB4t create dest path."},
        {-13, "Couldn\xB4t access to ini file."},
        {-12, "Couldn\xB4t access to dest path."},
        {-11, "Couldn\xB4t access to source path."},
        {-10, "Couldn\xB4t read ini file. Probably had sintax errors."},
        {-9, "Couldn\xB4t install registry entries."},
        {-8, "Couldn\xB4t install services."},
        {-7, "Couldn\xB4t install files."},
        {-6, "Couldn\xB4t uninstall registry entries."},
        {-5, "Couldn\xB4t uninstall services."},
        {-4, "Couldn\xB4t uninstall files."},
    };
    char buffer[1024];
    for (const auto& [code, text] : rows) {
        EXPECT_EQ(ErrorCodeToText(code, buffer), 1) << code;
        EXPECT_STREQ(buffer, text) << code;
    }
    // -3 and -22 sit just outside the two ends of the table. An unknown code returns 0 yet still
    // fills the buffer, so a caller can print it either way.
    for (int32_t code : {-3, -22, 0, 1, 2, -1000}) {
        EXPECT_EQ(ErrorCodeToText(code, buffer), 0) << code;
        EXPECT_STREQ(buffer, "Unknown error") << code;
    }
    EXPECT_EQ(ErrorCodeToText(-21, nullptr), 0);
    EXPECT_EQ(ZOR_ERROR_ALLOC_MEMORY, -21);
    EXPECT_EQ(ZOR_ERROR_UNINSTALL_FILES, -4);
}

TEST(ValidarKeyCode, OnlyTheBuildKeyIsAccepted) {
    // The key as the build setting spells it: 32 hex digits, two per byte.
    const std::string text = ZORSET_ACCESS_KEY;
    uint8_t key[16];
    for (int i = 0; i < 16; ++i) {
        key[i] = static_cast<uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    }
    EXPECT_EQ(std::memcmp(key, LibraryAccessKey, 16), 0);
    EXPECT_EQ(ValidarKeyCode(key), 1);
    for (int i = 0; i < 16; ++i) {
        // A fresh copy each round keeps exactly one bit different, so a comparison that skipped
        // byte i would be caught.
        uint8_t wrong[16];
        std::memcpy(wrong, key, 16);
        wrong[i] ^= 0x01;
        EXPECT_EQ(ValidarKeyCode(wrong), 0) << "byte " << i;
    }
    EXPECT_EQ(ValidarKeyCode(nullptr), 0);
}

}  // namespace
}  // namespace zor::test
