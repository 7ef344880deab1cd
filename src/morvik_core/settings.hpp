#pragma once
// "Default address.json": the LocalData folder, its LocalSave sibling, the sync switch.
#include <filesystem>
#include <string>

#include "decorators.hpp"

namespace morvik::settings {

Json _load_default_settings();
void _save_default_settings(const Json& record);
Json _build_default_address_payload(const Json& record);
std::filesystem::path _derive_local_save_path(const std::filesystem::path& local_data);
std::string get_default_address_value();
// Lexical normal form of a stored address.
std::string normalize_address(const std::string& address);

CallResult store_default_address(const Json& default_address);
CallResult get_default_address();
CallResult set_sync_game_settings(const Json& enabled);

}  // namespace morvik::settings
