// The test custom installer modules: placing one on the machine, setting
// what its entry points return and reading what it was called with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace zor::test {

enum class TestModule {
    Complete,  // all twelve entry points
    Lacking,   // without "_0007_"
};

// The built module's bytes; empty when the build left none.
std::string TestModuleBytes(TestModule which = TestModule::Complete);

// Copies the built module into the machine at winPath (a Windows path; its
// directories are made). Under Wine, give it a name starting with
// "zorcim_": a module named like one of Wine's own is replaced by Wine's.
bool PlaceTestModule(Machine& machine, const std::string& winPath,
                     TestModule which = TestModule::Complete);

// What the entry point ("_0008_") of the module at modulePath returns from
// now on (every entry returns 1 until set, "_0005_" returns 0).
bool SetModuleResult(Machine& machine, const std::string& modulePath, const std::string& entry,
                     uint32_t value);

// The module's journal, one event per line in order: "load", "unload",
// "_0003_", "_0008_ <name>", "_0002_ <record in hex>", ...
std::vector<std::string> ModuleCalls(Machine& machine, const std::string& modulePath);

// Forgets the journal.
void ClearModuleCalls(Machine& machine, const std::string& modulePath);

// The journal lines that begin with the entry's name.
std::vector<std::string> CallsOf(const std::vector<std::string>& calls, const std::string& entry);

// The bytes of the record in a "_0002_"/"_0006_" journal line; empty when
// the line holds none.
std::string RecordBytes(const std::string& journalLine);

}  // namespace zor::test
