/*
 * Supplies the default settings record and matches a name, folded as Windows would compare it,
 * against the program's own file names and suffixes.
 */
#include "constants.hpp"

#include "text.hpp"

namespace morvik::constants {

Json DEFAULT_SETTINGS_TEMPLATE() {
    return Json{{"Default address", ""}, {"LocalSave address", ""}, {"sync_game_settings", false}};
}

bool is_program_file_name(std::string_view name) {
    std::string folded = text::to_lower(name);
    while (!folded.empty() && (folded.back() == '.' || folded.back() == ' ')) folded.pop_back();
    auto ends_with = [&](std::string_view tail) {
        // The strict comparison asks for something before the tail: "a.log" (5 > 4) matches, a
        // bare ".log" (4 > 4) does not.
        return folded.size() > tail.size() && folded.compare(folded.size() - tail.size(), tail.size(), tail) == 0;
    };
    // The image cache path gives its first component, "cache", the one that stands at the top.
    for (const std::filesystem::path& own : {DEFAULT_ADDRESS_FILE, ACCOUNT_CACHE_FILE, DEPLOYMENT_FILE, OPERATION_JOURNAL_FILE,
                                             INSTANCE_LOCK_FILE, MOD_ROOT, *ONLINE_MOD_IMAGE_CACHE_DIR.begin(), FRONTEND_FOLDER}) {
        if (folded == text::to_lower(text::path_to_utf8(own))) return true;
    }
    // Logs kept beside the program, the stores' last versions and damaged copies set aside.
    return ends_with(".log") || ends_with(".bak") || folded.find(".damaged-") != std::string::npos;
}

}  // namespace morvik::constants
