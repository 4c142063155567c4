// Registry tests work below a key of their own, HKLM\SOFTWARE\ZORSetTest\<test>,
// removed before and after each test (the real registry outlives a run).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "support/test_env.h"

namespace zor::test {

// A value's type and bytes.
struct RegBytes {
    os::DWORD type;
    std::string data;
    bool operator==(const RegBytes& o) const { return type == o.type && data == o.data; }
};
std::ostream& operator<<(std::ostream& os, const RegBytes& v);

// Little-endian 32-bit words as the bytes of a registry value.
std::string Words(const std::vector<uint32_t>& words);

// One timestamped log line as it stands in the file, time masked.
std::string Line(int level, const std::string& text);

class RegistryTest : public TestEnv {
  protected:
    void SetUp() override;
    void TearDown() override;

    // HKLM subkey of this test, and its full path with the root's name.
    const std::string& TestKey() const { return testKey_; }
    std::string FullPath(const std::string& below = std::string()) const;

    // Conveniences over the platform's registry (HKLM, full access).
    bool CreateKey(const std::string& subKey);
    bool SetValue(const std::string& subKey, const char* name, os::DWORD type,
                  const std::string& bytes);
    // Type and bytes of a value, or nullopt when it cannot be read.
    using Value = RegBytes;
    std::optional<Value> GetValue(const std::string& subKey, const char* name);
    bool KeyExists(const std::string& subKey);

    // The run's log in the scratch directory: opened afresh by StartLog, read back
    // (closed, times masked) by Log.
    void StartLog();
    std::string Log();

  private:
    std::string logPath_;
    std::string testKey_;
};

}  // namespace zor::test
