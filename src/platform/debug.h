// Debugger output.
#pragma once

namespace zor::os {

class IDebug {
  public:
    virtual ~IDebug() = default;
    virtual void OutputDebugStringA(const char* text) = 0;
    // UTF-16 text, NUL-terminated.
    virtual void OutputDebugStringW(const char16_t* text) = 0;
};

}  // namespace zor::os
