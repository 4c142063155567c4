// Progress of an operation as the engine's callback reports it: a bar on a
// terminal, plain lines otherwise, nothing with --quiet.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "zorset.h"

namespace zor::setup {

class Progress {
  public:
    enum class Style { kBar, kLines, kQuiet };
    Progress(std::FILE* out, Style style) : out_(out), style_(style) {}
    ~Progress() { Finish(); }

    // The style for an output: a bar on a terminal, lines elsewhere.
    static Style StyleFor(std::FILE* out, bool quiet);

    // One call of the engine's callback. done may run past total (an
    // upgrade counts some records twice): the bar is clamped.
    void Report(int32_t total, int32_t done, const char* text);
    // Ends the bar's line.
    void Finish();
    // Called after every report, when the record in progress has finished
    // (total, done, the step's text in UTF-8).
    void AfterRecord(std::function<void(int32_t, int32_t, const std::string&)> call) {
        afterRecord_ = std::move(call);
    }

    // The callback to register, with this object as its context.
    static void ZORAPI Callback(int32_t total, int32_t done, const char* text, void* context);

  private:
    std::FILE* out_;
    Style style_;
    bool barOpen_ = false;
    std::function<void(int32_t, int32_t, const std::string&)> afterRecord_;
};

// The bar's line for a terminal of width columns: the bar, the counts and
// as much of the label as fits, one column short of the width so that the
// terminal never wraps it (the bar shrinks, then goes, on a narrow one).
std::string BarLine(int32_t total, int32_t done, const std::string& label, int width);

// A line of the engine (Windows-1252) for a UTF-8 terminal.
std::string Cp1252ToUtf8(const std::string& text);

}  // namespace zor::setup
