// The test machine of the Windows build: the real system (Wine's prefix).
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/pending_renames.h"
#include "support/test_env.h"

namespace zor::test {

namespace fs = std::filesystem;

namespace {

// The system keeps the renames queued for the next start in a value of this key, so the two
// constants are a key path and a value name, both under HKEY_LOCAL_MACHINE.
constexpr char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPending[] = "PendingFileRenameOperations";

// Owns the open handle from Hold: the file stays held as long as this object lives, and destroying
// it is what releases the file.
class Win32HeldFile : public HeldFile {
  public:
    explicit Win32HeldFile(HANDLE h) : h_(h) {}
    ~Win32HeldFile() override { CloseHandle(h_); }

  private:
    HANDLE h_;
};

class Win32TestMachine : public Machine {
  public:
    const os::Platform& platform() override { return os::Default(); }
    // The answer comes from looking at the path afterwards, not from create_directories, which
    // returns false when the directories were already there.
    bool MakeDirs(const std::string& path) override {
        std::error_code ec;
        fs::create_directories(fs::path(path), ec);
        return IsDirectory(path);
    }
    // Binary mode keeps the bytes as given; in text mode each "\n" would be written as "\r\n". An
    // existing file is cut to nothing first.
    bool WriteFile(const std::string& path, const std::string& bytes) override {
        std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
    }
    // A file that cannot be opened gives nullopt, while an empty one gives an empty string, so
    // tests can tell the two apart.
    std::optional<std::string> ReadFile(const std::string& path) override {
        std::ifstream in(fs::path(path), std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        std::ostringstream data;
        data << in.rdbuf();
        return data.str();
    }
    bool Exists(const std::string& path) override {
        return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    bool IsDirectory(const std::string& path) override {
        const DWORD a = GetFileAttributesA(path.c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    }
    // Changes the read-only bit alone and keeps the others: an archived read-only file, 0x21,
    // becomes 0x20 when the bit is cleared. A missing path returns false before anything is set.
    bool SetReadOnly(const std::string& path, bool readOnly) override {
        const DWORD a = GetFileAttributesA(path.c_str());
        if (a == INVALID_FILE_ATTRIBUTES) {
            return false;
        }
        const DWORD b = readOnly ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~FILE_ATTRIBUTE_READONLY);
        return SetFileAttributesA(path.c_str(), b) != 0;
    }
    // A path that is already gone counts as removed. The error code is not looked at: success
    // means that the path no longer exists, so a tree deleted in part returns false.
    bool Remove(const std::string& path) override {
        if (!Exists(path)) {
            return true;
        }
        // Windows refuses to delete a read-only file, so the attributes have to be reset before
        // remove_all runs.
        ClearReadOnly(fs::path(path));
        std::error_code ec;
        fs::remove_all(fs::path(path), ec);
        return !Exists(path);
    }
    // The result of the deletion is ignored and the key is opened again instead, so a key that
    // never existed also returns true. The probe handle must be closed, or it would leak.
    bool RemoveRegistryTree(os::HKEY root, const std::string& subKey) override {
        ::HKEY native = reinterpret_cast<::HKEY>(root);
        RegDeleteTreeA(native, subKey.c_str());
        ::HKEY k;
        if (RegOpenKeyExA(native, subKey.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
            RegCloseKey(k);
            return false;
        }
        return true;
    }
    // A directory that cannot be searched gives an empty list, the same as an empty one.
    std::vector<std::string> List(const std::string& directory) override {
        // The names in the ANSI code page, as a program sees them.
        std::vector<std::string> names;
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((directory + "\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = data.cFileName;
                if (name != "." && name != "..") {
                    names.push_back(name);
                }
            } while (FindNextFileA(find, &data));
            FindClose(find);
        }
        // The search returns names in an order that depends on the file system; sorting them by
        // bytes lets tests compare against a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    bool SetLastWriteTime(const std::string& path, const os::FileTime& time) override {
        // Asking for attribute access alone and sharing everything lets this work on files others
        // have open with compatible sharing. FILE_FLAG_BACKUP_SEMANTICS is needed to open a
        // directory this way.
        HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return false;
        }
        FILETIME ft{time.dwLowDateTime, time.dwHighDateTime};
        // The null pointers leave the creation and last access times as they are.
        const BOOL ok = SetFileTime(h, nullptr, nullptr, &ft);
        CloseHandle(h);
        return ok != 0;
    }
    // The share mode decides what others may still do: with 0, further attempts to open the file
    // for reading, writing or deleting fail until the returned object is destroyed. Returns null
    // when the file cannot be opened.
    std::unique_ptr<HeldFile> Hold(const std::string& path, os::DWORD shareMode) override {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, shareMode, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return nullptr;
        }
        return std::make_unique<Win32HeldFile>(h);
    }
    // A missing key or value gives an empty list, which tests read as nothing waiting for a
    // restart.
    std::vector<std::string> PendingFileRenames() override {
        std::vector<std::string> out;
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &key) != 0) {
            return out;
        }
        DWORD type = 0, size = 0;
        // The first query passes no buffer and only learns the size; the second fetches the data.
        // The value is a list with embedded NULs, so it is kept in a string of explicit length.
        if (RegQueryValueExA(key, kPending, nullptr, &type, nullptr, &size) == 0 && size > 0) {
            std::string data(size, '\0');
            if (RegQueryValueExA(key, kPending, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]),
                                 &size) == 0) {
                // Cuts the buffer to the byte count the second query reported, before the list is
                // split.
                data.resize(size);
                out = os::SplitPendingRenames(data);
            }
        }
        RegCloseKey(key);
        return out;
    }
    void ClearPendingFileRenames() override {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) == 0) {
            RegDeleteValueA(key, kPending);
            RegCloseKey(key);
        }
    }
    // True only if the program started, ended within 60 seconds and returned 0. After a timeout it
    // is left running; closing the handles does not end it.
    bool Restart() override {
        // Wine's start-up program with -r carries out what a restart does.
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // An array and not a literal, because CreateProcessA takes the command line through a
        // non-const pointer.
        char command[] = "wineboot.exe -r";
        if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                            &pi)) {
            return false;
        }
        const DWORD wait = WaitForSingleObject(pi.hProcess, 60000);
        // Starts as a failure, so that an exit code that cannot be read does not pass for success.
        DWORD code = 1;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return wait == WAIT_OBJECT_0 && code == 0;
    }
    bool EnterMultithreadedApartment() override {
        return CoInitializeEx(nullptr, COINIT_MULTITHREADED) == S_OK;
    }
    bool InApartment() override {
        // A thread still initialised answers S_FALSE (one more to undo); one
        // that is not answers S_OK.
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // The probe itself adds an initialisation when it succeeds, with S_OK as well as S_FALSE,
        // and must undo it to leave the thread's count unchanged. A failed call added nothing, so
        // it gets no CoUninitialize.
        if (SUCCEEDED(hr)) {
            CoUninitialize();
        }
        return hr == S_FALSE;
    }
    void LeaveApartment() override { CoUninitialize(); }
    sim::SimMachine* sim() override { return nullptr; }

  private:
    // Resets the path itself first, then everything below it if it is a directory. Failures are
    // not reported here; Remove notices them when the path is still there.
    static void ClearReadOnly(const fs::path& p) {
        std::error_code ec;
        SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (fs::is_directory(p, ec)) {
            for (const auto& e : fs::recursive_directory_iterator(p, ec)) {
                SetFileAttributesW(e.path().c_str(), e.is_directory() ? FILE_ATTRIBUTE_DIRECTORY
                                                                      : FILE_ATTRIBUTE_NORMAL);
            }
        }
    }
};

}  // namespace

// The name is ignored: there is one real system, and machines made here share its files and
// registry.
std::unique_ptr<Machine> MakeMachine(const std::string&) {
    return std::make_unique<Win32TestMachine>();
}

bool OnRealSystem() {
    return true;
}

}  // namespace zor::test
