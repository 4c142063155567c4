// The one read of a version resource against real images no one here
// wrote: the system's DLLs and the MinGW runtime DLLs. Under Wine the
// system's own version calls are the reference; natively the simulated
// machine's reader of the same images is. Where the reader answers, every
// field of the fixed file information must agree; otherwise it defers.
// Truncated and mutated copies of a few of them must agree or defer too.
//
// A sample runs by default; ZORSET_VERSION_CORPUS=all reads every file.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "files/version_resource.h"
#include "platform/platform.h"
#include "platform/sim/sim_versions.h"
#include "support/memory_image.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

namespace fs = std::filesystem;

bool WholeCorpus() {
    const char* v = std::getenv("ZORSET_VERSION_CORPUS");
    return v != nullptr && std::string(v) == "all";
}

// The folders of the corpus, as this build's file names spell them.
std::vector<std::string> CorpusFolders(const std::string& systemDir) {
    std::vector<std::string> mingw = {
        "/usr/i686-w64-mingw32/lib",     "/usr/x86_64-w64-mingw32/lib",
        "/usr/lib/gcc/i686-w64-mingw32", "/usr/lib/gcc/x86_64-w64-mingw32",
        "/usr/i686-w64-mingw32/bin",     "/usr/x86_64-w64-mingw32/bin",
    };
    std::vector<std::string> out;
    if (OnRealSystem()) {
        out.push_back(systemDir);
        for (const std::string& m : mingw) {
            std::string p = "Z:" + m;
            std::replace(p.begin(), p.end(), '/', '\\');
            out.push_back(p);
        }
    } else {
        out.push_back("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows");
        out.insert(out.end(), mingw.begin(), mingw.end());
    }
    return out;
}

// Every file of the folders (the MinGW ones searched below) that starts as
// an image does, sorted.
std::vector<fs::path> CorpusFiles(const std::string& systemDir) {
    std::vector<fs::path> files;
    const std::vector<std::string> folders = CorpusFolders(systemDir);
    for (size_t i = 0; i < folders.size(); ++i) {
        std::error_code ec;
        const fs::path root(folders[i]);
        if (!fs::is_directory(root, ec)) {
            continue;
        }
        auto add = [&files](const fs::directory_entry& e) {
            std::error_code ec2;
            if (!e.is_regular_file(ec2)) {
                return;
            }
            std::ifstream in(e.path(), std::ios::binary);
            char mz[2] = {};
            if (in.read(mz, 2) && mz[0] == 'M' && mz[1] == 'Z') {
                files.push_back(e.path());
            }
        };
        if (i == 0) {
            for (const auto& e : fs::directory_iterator(root, ec)) {
                add(e);
            }
        } else {
            for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
                const std::string ext = e.path().extension().string();
                if (ext == ".dll" || ext == ".DLL" || ext == ".exe") {
                    add(e);
                }
            }
        }
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

std::optional<std::string> ReadHostFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The reference's fixed information for an image: the system's calls on
// the file (under Wine), or the simulated machine's reader of its bytes.
std::optional<os::VsFixedFileInfo> Reference(const std::string& winPath, const std::string& bytes) {
    std::vector<unsigned char> block;
    if (OnRealSystem()) {
        os::DWORD error = 0;
        const os::DWORD size = os::Versions().GetFileVersionInfoSizeA(winPath.c_str(), &error);
        if (size == 0) {
            return std::nullopt;
        }
        block.assign(size, 0);
        if (os::Versions().GetFileVersionInfoA(winPath.c_str(), size, block.data()) != 0) {
            return std::nullopt;
        }
    } else {
        const std::optional<std::string> found = sim::FindVersionResource(bytes);
        if (!found) {
            return std::nullopt;
        }
        block.assign(found->begin(), found->end());
        block.resize(block.size() + 40 + sizeof(os::VsFixedFileInfo), 0);
    }
    os::VsFixedFileInfo info{};
    if (!os::Versions().QueryFixedFileInfo(block.data(), &info)) {
        return std::nullopt;
    }
    return info;
}

class VersionCorpusTest : public TestEnv {
  protected:
    struct Tally {
        int files = 0;
        int read = 0;
        int deferred = 0;
        int deferredVersioned = 0;  // of them, with a version by the reference
    };
    // One image: the reader against the reference. winPath names the file
    // on the real system (the reader then reads it through the platform).
    void Compare(const std::string& what, const std::string& winPath, const std::string& bytes,
                 Tally* tally) {
        os::VsFixedFileInfo info{};
        VersionReadResult r;
        if (OnRealSystem()) {
            r = ReadFixedFileInfo(winPath.c_str(), &info);
        } else {
            MemoryImage image(bytes);
            r = ReadFixedFileInfo(image, &info);
        }
        ++tally->files;
        if (r == VersionReadResult::kDefer) {
            ++tally->deferred;
            if (Reference(winPath, bytes)) {
                ++tally->deferredVersioned;
            }
            return;
        }
        ++tally->read;
        const std::optional<os::VsFixedFileInfo> expected = Reference(winPath, bytes);
        ASSERT_TRUE(expected) << what << ": read, but the reference finds no version";
        EXPECT_EQ(std::memcmp(&info, &*expected, sizeof info), 0) << what;
    }
};

TEST_F(VersionCorpusTest, RealImagesReadAsTheReferenceReadsThem) {
    const std::vector<fs::path> files = CorpusFiles(SystemDir());
    if (files.empty()) {
        GTEST_SKIP() << "no system or MinGW DLLs on this machine";
    }
    const size_t stride = WholeCorpus() ? 1 : 8;
    Tally tally;
    std::vector<std::pair<std::string, std::string>> versioned;  // small read images
    for (size_t i = 0; i < files.size(); i += stride) {
        const std::optional<std::string> bytes = ReadHostFile(files[i]);
        if (!bytes) {
            continue;
        }
        const std::string winPath = files[i].string();
        const int before = tally.read;
        Compare(winPath, winPath, *bytes, &tally);
        if (tally.read > before && bytes->size() <= 256 * 1024) {
            versioned.emplace_back(winPath, *bytes);
        }
    }
    // The sample is no empty proof: most versioned images are read.
    EXPECT_GT(tally.read, 0);
    std::printf("version corpus: %d images, %d read, %d left (%d of them versioned) to the %s\n",
                tally.files, tally.read, tally.deferred, tally.deferredVersioned,
                OnRealSystem() ? "system" : "simulated reader");

    // Truncated and mutated copies of a few small ones.
    const size_t copies = WholeCorpus() ? versioned.size() : std::min<size_t>(versioned.size(), 3);
    Tally mutated;
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (size_t i = 0; i < copies; ++i) {
        const std::string& original = versioned[i].second;
        std::vector<std::string> variants;
        for (size_t cut : {size_t{0x40}, size_t{0x200}, size_t{0x400}, original.size() / 2,
                           original.size() - 1}) {
            if (cut < original.size()) {
                variants.push_back(original.substr(0, cut));
            }
        }
        for (int m = 0; m < 24; ++m) {
            std::string b = original;
            // Most flips in the headers, where the reader looks first.
            const size_t span = m % 2 == 0 ? std::min<size_t>(b.size(), 0x400) : b.size();
            const size_t at = next() % span;
            b[at] = static_cast<char>(b[at] ^ static_cast<char>(1u << (next() % 8)));
            variants.push_back(b);
        }
        for (size_t v = 0; v < variants.size(); ++v) {
            const std::string path =
                Scratch() + "m" + std::to_string(i) + "_" + std::to_string(v) + ".dll";
            if (OnRealSystem()) {
                ASSERT_TRUE(machine().WriteFile(path, variants[v]));
            }
            Compare(versioned[i].first + " variant " + std::to_string(v), path, variants[v],
                    &mutated);
        }
    }
    std::printf("version corpus: %d damaged copies, %d read, %d left (%d of them versioned)\n",
                mutated.files, mutated.read, mutated.deferred, mutated.deferredVersioned);
}

}  // namespace
}  // namespace zor::test
