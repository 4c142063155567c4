// The test machine of the native build: a fresh simulated machine per test.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/sim/sim_backend.h"
#include "platform/sim/sim_registry_tree.h"
#include "platform/sim/sim_text.h"
#include "support/scratch_folder.h"
#include "support/test_env.h"

namespace zor::test {

namespace fs = std::filesystem;

namespace {

// Ties a handle opened on the simulated machine to an object's lifetime: the destructor closes it.
// It keeps only a reference to the machine, so it has to be destroyed before the SimTestMachine
// that handed it out.
class SimHeldFile : public HeldFile {
  public:
    SimHeldFile(sim::SimMachine& machine, int handle) : machine_(machine), handle_(handle) {}
    ~SimHeldFile() override { machine_.Close(handle_); }

  private:
    sim::SimMachine& machine_;
    int handle_;
};

// Stacks a scratch folder on the host, a simulated machine over it and a backend over that
// machine, and hands out the backend's platform. Windows paths go through the machine; Remove and
// List resolve them first and then work on the host path directly.
class SimTestMachine : public Machine {
  public:
    explicit SimTestMachine(const std::string& name) : scratch_("zt-" + name) {
        // A throw-away machine: its state in a database in memory.
        machine_ = std::make_unique<sim::SimMachine>(root_, sim::SimStorage::kMemory);
        backend_ = std::make_unique<sim::SimBackend>(*machine_);
        platform_ = backend_->platform();
    }
    // The backend was built on the machine, so it goes first. The scratch folder is a member and
    // goes only after this body, when the machine is already gone.
    ~SimTestMachine() override {
        backend_.reset();
        machine_.reset();
    }
    const os::Platform& platform() override { return platform_; }
    bool MakeDirs(const std::string& path) override { return machine_->MakeDirectories(path); }
    bool WriteFile(const std::string& path, const std::string& bytes) override {
        return machine_->WriteFile(path, bytes);
    }
    std::optional<std::string> ReadFile(const std::string& path) override {
        return machine_->ReadFile(path);
    }
    // A path that fails to resolve counts as not there, so callers can't tell an error from a
    // missing file.
    bool Exists(const std::string& path) override {
        sim::ResolvedPath r = machine_->Resolve(path);
        return r.error == 0 && r.exists;
    }
    bool IsDirectory(const std::string& path) override {
        sim::ResolvedPath r = machine_->Resolve(path);
        return r.error == 0 && r.exists && r.isDirectory;
    }
    bool SetReadOnly(const std::string& path, bool readOnly) override {
        return machine_->SetReadOnly(path, readOnly);
    }
    bool Remove(const std::string& path) override {
        sim::ResolvedPath r = machine_->Resolve(path);
        // Nothing to remove is a success, which lets a fixture clear a directory that may not
        // exist yet.
        if (r.error != 0 || !r.exists) {
            return true;
        }
        std::error_code ec;
        fs::remove_all(r.host, ec);
        return !ec;
    }
    bool RemoveRegistryTree(os::HKEY root, const std::string& subKey) override {
        sim::RegistryTree& tree = machine_->registry();
        for (int i = 0; i < sim::RegistryTree::kRootCount; ++i) {
            // The predefined roots are numbered upwards from 0x80000000, and the tree's roots use
            // the same order: HKEY_LOCAL_MACHINE, 0x80000002, is root 2. Any other handle matches
            // no round and ends in the false below.
            if (root != os::PredefinedKey(0x80000000u + static_cast<uint32_t>(i))) {
                continue;
            }
            // Splits off the last name, since a key is removed from its parent: "Software\ZT\A"
            // gives parent "Software\ZT" and name "A". Without a backslash the parent is the root
            // itself, and slash + 1 wraps from npos to 0, so substr yields the whole text.
            const size_t slash = subKey.rfind('\\');
            auto parent = slash == std::string::npos
                              ? tree.root(i)
                              : sim::RegistryTree::Find(tree.root(i), subKey.substr(0, slash));
            if (parent) {
                // Subkeys are stored under their folded names, so the name must be folded for the
                // lookup.
                auto it = parent->subkeys.find(sim::RegFold(subKey.substr(slash + 1)));
                if (it != parent->subkeys.end()) {
                    // Both steps reach the key through the iterator, so they come before the erase
                    // that invalidates it.
                    tree.KeyRemoved(*it->second);
                    it->second->deleted = true;
                    parent->subkeys.erase(it);
                }
            }
            // Looks again instead of reporting the erase, so a key that was never there also gives
            // true.
            return !sim::RegistryTree::Find(tree.root(i), subKey);
        }
        return false;
    }
    std::vector<std::string> List(const std::string& directory) override {
        std::vector<std::string> names;
        sim::ResolvedPath r = machine_->Resolve(directory);
        std::error_code ec;
        if (r.error == 0 && r.exists && r.isDirectory) {
            // The error_code forms keep a failing directory read from throwing; the loop ends and
            // the names read so far are returned.
            for (fs::directory_iterator it(r.host, ec), end; !ec && it != end; it.increment(ec)) {
                names.push_back(sim::HostNameToAnsi(it->path().filename().string()));
            }
        }
        // Directory iteration has no fixed order, so sorting makes the result comparable in tests.
        std::sort(names.begin(), names.end());
        return names;
    }
    bool SetLastWriteTime(const std::string& path, const os::FileTime& time) override {
        return machine_->SetLastWriteTime(std::string_view(path), time);
    }
    std::unique_ptr<HeldFile> Hold(const std::string& path, os::DWORD shareMode) override {
        const int handle = machine_->HoldOpen(path, shareMode);
        // Handle 0 means the open failed; no holder is made, so nothing is closed later.
        if (handle == 0) {
            return nullptr;
        }
        return std::make_unique<SimHeldFile>(*machine_, handle);
    }
    std::vector<std::string> PendingFileRenames() override {
        return machine_->PendingFileRenames();
    }
    void ClearPendingFileRenames() override { machine_->SetPendingFileRenames({}); }
    long OpenRegistryKeys() override {
        return static_cast<long>(backend_->registry().OpenKeyCount());
    }
    bool Restart() override {
        machine_->Restart();
        return true;
    }
    bool EnterMultithreadedApartment() override {
        machine_->netConfig.multithreadedApartment = true;
        ++machine_->netConfig.comInitialized;
        return true;
    }
    bool InApartment() override {
        // Both conditions count: once the count has dropped back to 0 the apartment is gone, even
        // if the flag is still set.
        return machine_->netConfig.multithreadedApartment && machine_->netConfig.comInitialized > 0;
    }
    void LeaveApartment() override {
        machine_->netConfig.multithreadedApartment = false;
        // The check keeps the count from going below 0 when the initialisation was already undone.
        if (machine_->netConfig.comInitialized > 0) {
            --machine_->netConfig.comInitialized;
        }
    }
    sim::SimMachine* sim() override { return machine_.get(); }

  private:
    ScratchFolder scratch_;
    // Bound to scratch_'s path, so it must stay declared after scratch_; the constructor's body
    // then finds it ready.
    const fs::path& root_ = scratch_.path();
    std::unique_ptr<sim::SimMachine> machine_;
    std::unique_ptr<sim::SimBackend> backend_;
    os::Platform platform_;
};

}  // namespace

std::unique_ptr<Machine> MakeMachine(const std::string& testName) {
    return std::make_unique<SimTestMachine>(testName);
}

// With false here, ForBackend leaves the timestamps in expected log texts unmasked.
bool OnRealSystem() {
    return false;
}

}  // namespace zor::test
