// The account folder scan with sizes, and the same list marked against the account cache.
#include <algorithm>
#include <set>
#include <system_error>

#include "../accounts.hpp"
#include "logger.hpp"
#include "../errors.hpp"
#include "../paths.hpp"
#include "../settings.hpp"
#include "../text.hpp"
#include "../thread_pool.hpp"

namespace fs = std::filesystem;

namespace morvik::accounts {
namespace {

// Lists the account folders under LocalData, measures them on a few threads and returns name, size
// and a large-folder mark for each. scan_raw sorts the list, hands one task per folder to the pool
// and waits for all of them before it reads the sizes. quick_folders_raw runs that scan through
// its public call and adds whether each name is in the account cache. The tasks share the vector
// but write to separate elements, so they need no lock.
constexpr std::uint64_t GIBIBYTE = 1073741824;
constexpr std::size_t MAX_SCAN_WORKERS = 4;

// Gibibytes rounded to two places, an exact half to the even digit, worked out on the
// exact byte count so that no binary fraction tips a tie either way.
double rounded_gibibytes(std::uint64_t bytes) {
    // The product needs 128 bits, as a large count times 100 would overflow 64.
    unsigned __int128 hundredths = static_cast<unsigned __int128>(bytes) * 100;
    unsigned __int128 whole = hundredths / GIBIBYTE;
    unsigned __int128 rest = hundredths % GIBIBYTE;
    // 134217728 bytes are 12.5 hundredths and stay at the even 12, giving 0.12; 402653184 bytes
    // are 37.5 and go up to 38, giving 0.38.
    if (rest * 2 > GIBIBYTE || (rest * 2 == GIBIBYTE && whole % 2 == 1)) ++whole;
    return static_cast<double>(whole) / 100.0;
}

struct AccountFolder {
    std::string name;
    fs::path path;
    std::uint64_t bytes = 0;
};

std::vector<AccountFolder> list_account_folders(const fs::path& local_data) {
    std::vector<AccountFolder> folders;
    // A LocalData folder that cannot be listed fails the scan with the platform's words.
    for (const auto& entry : fs::directory_iterator(local_data)) {
        // An entry whose type cannot be read is left out and does not fail the scan.
        std::error_code ec;
        if (entry.is_directory(ec)) folders.push_back({text::path_to_utf8(entry.path().filename()), entry.path()});
    }
    return folders;
}

// Tasks hold references into folders, so the vector must not grow, shrink or be reordered until
// pool.finish() returns. The caller passes at least one folder, which gives the pool at least one
// worker.
void measure_in_parallel(std::vector<AccountFolder>& folders) {
    ThreadPool pool(std::min(folders.size(), MAX_SCAN_WORKERS));
    for (auto& folder : folders) {
        pool.submit([&folder] {
            // A folder that cannot be measured is listed with size 0, and the others are still
            // measured.
            try {
                folder.bytes = detail::_calculate_directory_size(folder.path);
            } catch (const std::exception& error) {
                folder.bytes = 0;
                log()->warn("计算文件夹大小失败 {}: {}", text::path_to_utf8(folder.path), error.what());
            }
        });
    }
    // Runs every measurement to its end (no time limit) and closes the pool.
    pool.finish();
}

Json scan_raw(const Workspace& workspace) {
    log()->info("开始扫描 LocalData 账号文件夹");
    std::string address = settings::get_default_address_value(workspace);
    std::vector<AccountFolder> folders = list_account_folders(workspace.at_text(address));
    if (folders.empty()) {
        log()->info("未找到任何目录");
        return Json{{"default_address", address}, {"folders", Json::array()}};
    }
    // Done before measuring because the tasks refer to elements by position. Names that differ in
    // case alone keep their listing order.
    std::stable_sort(folders.begin(), folders.end(), [](const AccountFolder& a, const AccountFolder& b) {
        return text::to_lower(a.name) < text::to_lower(b.name);
    });
    measure_in_parallel(folders);
    Json entries = Json::array();
    for (const auto& folder : folders) {
        double gibibytes = rounded_gibibytes(folder.bytes);
        entries.push_back(Json{{"name", folder.name},
                               {"size_bytes", folder.bytes},
                               {"size_gb", gibibytes},
                               {"is_large", folder.bytes >= 10 * GIBIBYTE}});
        log()->debug("检测到文件夹 {} 尺寸 {:.2f} GB (字节: {})", folder.name, gibibytes, folder.bytes);
    }
    log()->info("扫描完成，共找到 {} 个文件夹", entries.size());
    return Json{{"default_address", address}, {"folders", std::move(entries)}};
}

// A failed scan is thrown again with its message, so the caller gets the cause and not an empty
// list.
Json quick_folders_raw(const Workspace& workspace) {
    CallResult scan = scan_localdata_folders(workspace);
    if (!scan.success) throw BadValueError(scan.message.empty() ? "扫描 LocalData 失败" : scan.message);
    Json result = scan.data;
    Json folders = result.value("folders", Json::array());
    std::vector<std::string> cached = detail::_safe_load_cached_folder_names(workspace);
    std::set<std::string> cached_set(cached.begin(), cached.end());
    Json marked = Json::array();
    // Each entry is a copy, which may be changed and moved away.
    for (Json entry : folders) {
        const Json& name = entry["name"];
        entry["is_cached"] = name.is_string() && cached_set.count(name.get<std::string>()) > 0;
        marked.push_back(std::move(entry));
    }
    result["folders"] = std::move(marked);
    // Taken from the set, so these names come sorted and not in the order of the cache.
    result["cached_folders"] = Json(std::vector<std::string>(cached_set.begin(), cached_set.end()));
    return result;
}

}  // namespace

CallResult scan_localdata_folders(const Workspace& workspace) {
    return handle_errors("scan_localdata_folders", log(), Json::array(),
                         [&] { return scan_raw(workspace); });
}

CallResult get_quick_account_folders(const Workspace& workspace) {
    return handle_errors("get_quick_account_folders", log(), Json::array(),
                         [&] { return quick_folders_raw(workspace); });
}

}  // namespace morvik::accounts
