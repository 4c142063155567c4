// The machine's service control manager behind a trace of the stop and
// start requests the core makes, by service name, on either backend. A
// test can also let files go free when a service is told to stop, as a
// running service releases the files it holds.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_env.h"

namespace zor::test {

class TracingServices : public os::IServices {
  public:
    explicit TracingServices(os::IServices& inner) : inner_(inner) {}
    // "stop NAME" and "start NAME", in order.
    std::vector<std::string> trace;
    // Files held until the named service is sent its stop control.
    std::map<std::string, std::vector<std::unique_ptr<HeldFile>>> heldUntilStop;

    os::SC_HANDLE OpenSCManagerA(const char* m, const char* d, os::DWORD a, os::DWORD* e) override {
        return inner_.OpenSCManagerA(m, d, a, e);
    }
    os::SC_LOCK LockServiceDatabase(os::SC_HANDLE m, os::DWORD* e) override {
        return inner_.LockServiceDatabase(m, e);
    }
    os::DWORD UnlockServiceDatabase(os::SC_LOCK l) override {
        return inner_.UnlockServiceDatabase(l);
    }
    os::SC_HANDLE CreateServiceA(os::SC_HANDLE m, const char* n, os::DWORD a,
                                 const os::ServiceConfig& c, os::DWORD* e) override {
        return inner_.CreateServiceA(m, n, a, c, e);
    }
    os::SC_HANDLE OpenServiceA(os::SC_HANDLE m, const char* n, os::DWORD a, os::DWORD* e) override {
        os::SC_HANDLE h = inner_.OpenServiceA(m, n, a, e);
        if (h != nullptr) {
            names_[h] = n;
        }
        return h;
    }
    os::DWORD ChangeServiceConfigA(os::SC_HANDLE s, const os::ServiceConfig& c) override {
        return inner_.ChangeServiceConfigA(s, c);
    }
    bool StartServiceA(os::SC_HANDLE s, os::DWORD* e) override {
        trace.push_back("start " + names_[s]);
        return inner_.StartServiceA(s, e);
    }
    os::DWORD ControlService(os::SC_HANDLE s, os::DWORD c, os::ServiceStatus* st) override {
        if (c == os::kServiceControlStop) {
            trace.push_back("stop " + names_[s]);
            heldUntilStop.erase(names_[s]);
        }
        return inner_.ControlService(s, c, st);
    }
    os::DWORD QueryServiceStatus(os::SC_HANDLE s, os::ServiceStatus* st) override {
        return inner_.QueryServiceStatus(s, st);
    }
    os::DWORD DeleteService(os::SC_HANDLE s) override { return inner_.DeleteService(s); }
    os::DWORD CloseServiceHandle(os::SC_HANDLE h) override {
        names_.erase(h);
        return inner_.CloseServiceHandle(h);
    }

  private:
    os::IServices& inner_;
    std::map<os::SC_HANDLE, std::string> names_;
};

// Puts a tracer in front of the current platform's manager for its lifetime.
class ScopedTracing {
  public:
    ScopedTracing() : tracer_(os::Services()) {
        os::Platform p = os::Current();
        p.services = &tracer_;
        scope_ = std::make_unique<os::ScopedPlatform>(p);
    }
    TracingServices& tracer() { return tracer_; }

  private:
    TracingServices tracer_;
    std::unique_ptr<os::ScopedPlatform> scope_;
};

}  // namespace zor::test
