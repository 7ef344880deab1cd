#pragma once
// The game left alone while it runs: work that writes into account folders is refused, before
// anything changes, while another program holds files there open.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_holders.hpp"
#include "workspace.hpp"

namespace morvik::running_game {

// Refuses (PermissionDeniedError) when another program holds a file at or below one of the
// folders open, naming the programs: "游戏正在运行（Game.exe），请先退出游戏再操作".
void refuse_while_held(const Workspace& workspace, const std::vector<std::filesystem::path>& folders);

// The refusal's text for what the lookup found in these folders.
std::string refusal_message(const platform::FileHolders& holders, const std::vector<std::filesystem::path>& folders);

}  // namespace morvik::running_game
