// JSON for the reports tools read.
#pragma once

#include <string>

namespace zor::setup {

// A UTF-8 text as a JSON string, quotes included.
std::string JsonText(const std::string& utf8);

}  // namespace zor::setup
