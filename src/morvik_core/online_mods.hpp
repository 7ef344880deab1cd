#pragma once
// The online catalogue client and the preview image cache.
#include <optional>
#include <string>

#include "decorators.hpp"

namespace morvik::online_mods {

std::optional<std::string> cache_online_mod_image(const Json& image_url, const Json& identifier = nullptr);

CallResult query_online_mods(const Json& page = 1, const Json& name = nullptr, const Json& sort_order = "desc");
CallResult download_online_mod(const Json& mod_id = nullptr, const Json& mod_name = nullptr,
                               const Json& overwrite = false);

}  // namespace morvik::online_mods
