#include "file_holders.hpp"

#include <windows.h>
#include <restartmanager.h>

#include <algorithm>

#include "file_names.hpp"
#include "handle_win32.hpp"
#include "long_path.hpp"
#include "recycle_bin.hpp"
#include "tree_walk_win32.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {
namespace {

// Files per Restart Manager session: its lookups grow with the list, and a game's account
// folders are usually found held within the first few.
constexpr std::size_t FILES_PER_SESSION = 500;

struct Session {
    DWORD handle = 0;
    bool open = false;
    ~Session() {
        if (open) RmEndSession(handle);
    }
};

// The program's file name ("Game.exe"); the Restart Manager's own name for it when the process
// cannot be asked (another user's).
std::string program_name(const RM_PROCESS_INFO& info) {
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, info.Process.dwProcessId));
    if (process) {
        std::wstring image(32768, L'\0');
        DWORD length = static_cast<DWORD>(image.size());
        if (QueryFullProcessImageNameW(process.get(), 0, image.data(), &length)) {
            image.resize(length);
            return path_to_utf8(fs::path(image).filename());
        }
    }
    return path_to_utf8(fs::path(std::wstring(info.strAppName)));
}

enum class Asked { answered, unavailable };

// Adds the programs that hold one of the files to names. Unavailable when the system has no
// working Restart Manager (Wine's is a stub).
Asked ask_restart_manager(const std::vector<std::wstring>& files, std::vector<std::string>& names) {
    Session session;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (RmStartSession(&session.handle, 0, key) != ERROR_SUCCESS) return Asked::unavailable;
    session.open = true;
    std::vector<LPCWSTR> list;
    for (const auto& file : files) list.push_back(file.c_str());
    if (RmRegisterResources(session.handle, static_cast<UINT>(list.size()), list.data(), 0, nullptr, 0, nullptr) !=
        ERROR_SUCCESS) {
        return Asked::unavailable;
    }
    std::vector<RM_PROCESS_INFO> found;
    DWORD result = ERROR_MORE_DATA;
    UINT count = 0;
    // The list may grow between the two calls: ask again while it does.
    for (int attempt = 0; attempt < 4 && result == ERROR_MORE_DATA; ++attempt) {
        UINT needed = 0;
        DWORD reasons = 0;
        count = static_cast<UINT>(found.size());
        result = RmGetList(session.handle, &needed, &count, found.empty() ? nullptr : found.data(), &reasons);
        if (result == ERROR_MORE_DATA) found.resize(needed + 4);
    }
    if (result != ERROR_SUCCESS) return Asked::unavailable;
    const DWORD own = GetCurrentProcessId();
    for (UINT i = 0; i < count && i < found.size(); ++i) {
        if (found[i].Process.dwProcessId == own) continue;
        std::string name = program_name(found[i]);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return Asked::answered;
}

}  // namespace

FileHolders find_file_holders(const std::vector<fs::path>& folders) {
    FileHolders holders;
    std::vector<std::wstring> batch;
    bool unavailable = false;
    auto ask = [&] {
        if (!batch.empty() && ask_restart_manager(batch, holders.programs) == Asked::unavailable) unavailable = true;
        batch.clear();
        return unavailable || !holders.programs.empty();
    };
    for (const auto& folder : folders) {
        // An account folder may itself be a link to where the game keeps it.
        bool done = walk_files(folder, true, [&](const fs::path& file) {
            batch.push_back(system_path(file).wstring());
            return batch.size() == FILES_PER_SESSION && ask();
        });
        if (done) break;
    }
    if (!unavailable && holders.programs.empty()) ask();
    if (!unavailable) return holders;
    // Without names, a file that cannot be opened for deletion still tells that one is held.
    holders.programs.clear();
    for (const auto& folder : folders) {
        holders.held_file = find_held_file(folder);
        if (!holders.held_file.empty()) break;
    }
    return holders;
}

}  // namespace morvik::platform
