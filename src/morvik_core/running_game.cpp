#include "running_game.hpp"

#include "errors.hpp"
#include "text.hpp"

namespace fs = std::filesystem;

namespace morvik::running_game {
namespace {

// The held file from the folder that holds it on: "12345/0000/save.dat".
std::string shown_file(const fs::path& file, const std::vector<fs::path>& folders) {
    for (const auto& folder : folders) {
        fs::path inside = file.lexically_relative(folder);
        if (!inside.empty() && *inside.begin() != "..") return text::path_to_utf8(folder.filename() / inside);
    }
    return text::path_to_utf8(file);
}

}  // namespace

std::string refusal_message(const platform::FileHolders& holders, const std::vector<fs::path>& folders) {
    std::string named;
    for (const auto& program : holders.programs) named += (named.empty() ? "" : "、") + program;
    // Where the system cannot name the program, the file it holds tells the player which game it is.
    if (named.empty()) named = "文件 " + shown_file(holders.held_file, folders) + " 正被其他程序占用";
    return "游戏正在运行（" + named + "），请先退出游戏再操作";
}

void refuse_while_held(const Workspace& workspace, const std::vector<fs::path>& folders) {
    if (folders.empty()) return;
    platform::HolderLookup lookup = workspace.holder_lookup();
    platform::FileHolders holders = lookup ? lookup(folders) : platform::find_file_holders(folders);
    if (!holders.any()) return;
    throw PermissionDeniedError(refusal_message(holders, folders));
}

}  // namespace morvik::running_game
