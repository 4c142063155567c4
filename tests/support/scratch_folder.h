// A host folder of a test's own: made empty under the system's temporary
// folder, removed with all it holds when the object goes. A member made
// before the machine that lives in it goes after the machine.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zor::test {

class ScratchFolder {
  public:
    // prefix: the folder's name before its six random characters.
    explicit ScratchFolder(const std::string& prefix) {
        std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(tmpl.data()) == nullptr) {
            throw std::runtime_error("no scratch folder " + tmpl);
        }
        path_ = tmpl;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace zor::test
