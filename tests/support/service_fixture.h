// The fixture of the service control tests: an NT system, the manager open,
// the log started, and helpers for the texts the control operations write.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/osdetect.h"
#include "base/runstate.h"
#include "platform/platform.h"
#include "services/sc_handle.h"
#include "support/registry_fixture.h"
#include "support/test_service.h"

namespace zor::test {

class ServiceTest : public RegistryTest {
  protected:
    using DWORD = os::DWORD;

    void SetUp() override {
        RegistryTest::SetUp();
        zor::Run().OsKind = kOsNt6x64;
        DWORD e = 0;
        manager_.reset(
            os::Services().OpenSCManagerA(nullptr, "ServicesActive", os::kScManagerAllAccess, &e));
        ASSERT_TRUE(manager_) << e;
        StartLog();
    }
    void TearDown() override {
        faults().Clear();
        handles_.clear();
        manager_.reset();
        RegistryTest::TearDown();
    }
    // A service handle for the core, closed with the fixture.
    os::SC_HANDLE Open(const std::string& name) {
        DWORD e = 0;
        handles_.emplace_back(std::make_unique<ScopedScHandle>(
            os::Services().OpenServiceA(manager_.get(), name.c_str(), os::kServiceAllAccess, &e)));
        EXPECT_TRUE(*handles_.back()) << name << ": " << e;
        return handles_.back()->get();
    }
    // A service name of this test's own: a service left marked for deletion
    // by one test does not stand in the way of the next.
    std::string Name(const std::string& suffix = std::string()) const {
        return std::string("ZT") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
               suffix;
    }
    static bool EndsWith(const std::string& text, const std::string& end) {
        return text.size() >= end.size() &&
               text.compare(text.size() - end.size(), end.size(), end) == 0;
    }
    static std::string Text(DWORD e) { return os::System().FormatSystemMessage(e); }
    static std::string Status(int state, int accepted, const char* function, const char* label) {
        return "[<" + std::string(function) + "> " + label + ". CurrentStateCode=\"" +
               std::to_string(state) + "\" ControlsAccepted:\"" + std::to_string(accepted) + "\"]";
    }

    ScopedScHandle manager_;
    std::vector<std::unique_ptr<ScopedScHandle>> handles_;
};

}  // namespace zor::test
