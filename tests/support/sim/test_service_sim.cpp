// Test services on the simulated machine: a program file to name in the
// image path, and the behaviour the test chose.
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_service_db.h"
#include "support/test_service.h"

namespace zor::test {

namespace {
constexpr char kProgram[] = "C:\\ZORSetTest\\zortestsvc.exe";
}

std::string TestServiceImage(Machine& machine, const TestServiceSpec& spec) {
    if (!spec.program.empty()) {
        machine.WriteFile(spec.program, "MZ");
        return "\"" + spec.program + "\"";
    }
    machine.MakeDirs("C:\\ZORSetTest");
    machine.WriteFile(kProgram, "MZ");
    return std::string("\"") + kProgram + "\"";
}

void ConfigureTestService(Machine& machine, const std::string& name, const TestServiceSpec& spec) {
    sim::SimServiceBehaviour b;
    b.startMs = spec.startMs;
    b.startWaitHint = spec.startWaitHint;
    b.startCheckPointMs = spec.startCheckPointMs;
    b.startFallBackExitCode = spec.fallBackExitCode;
    b.stopMs = spec.stopMs;
    b.stopWaitHint = spec.stopWaitHint;
    b.stopCheckPointMs = spec.stopCheckPointMs;
    b.stopRunningMs = spec.stopRunningMs;
    b.acceptsStop = spec.acceptsStop;
    machine.sim()->services().SetBehaviour(name, b);
}

}  // namespace zor::test
