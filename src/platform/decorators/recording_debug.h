// A debug-output decorator that keeps what passes through it, so tests can
// read debug texts on any backend (the real one included).
#pragma once

#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/decorators/fault_injector.h"

namespace zor::os {

class RecordingDebug : public IDebug {
  public:
    explicit RecordingDebug(IDebug& inner) : inner_(inner) {}
    // The record is kept as the system keeps the output: never failing
    // the engine's call.
    void OutputDebugStringA(const char* text) override {
        const BackendScope scope;
        texts.emplace_back(text ? text : "");
        inner_.OutputDebugStringA(text);
    }
    void OutputDebugStringW(const char16_t* text) override {
        const BackendScope scope;
        textsW.emplace_back(text ? text : u"");
        inner_.OutputDebugStringW(text);
    }
    std::vector<std::string> texts;
    std::vector<std::u16string> textsW;

  private:
    IDebug& inner_;
};

}  // namespace zor::os
