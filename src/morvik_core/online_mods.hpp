#pragma once
// The online catalogue client and the preview image cache.
#include <optional>
#include <string>

#include "decorators.hpp"
#include "workspace.hpp"

namespace morvik::online_mods {

// The local image URL when the image is cached; otherwise starts its download on the
// workspace's image pool (once per cache key) and gives nothing.
std::optional<std::string> cache_online_mod_image(Workspace& workspace, const Json& image_url,
                                                  const Json& identifier = nullptr);

CallResult query_online_mods(Workspace& workspace, const Json& page = 1, const Json& name = nullptr,
                             const Json& sort_order = "desc");
// listed_entry: the catalogue entry as the page listed it, for the update time and version the
// download-link reply may not give; the mod keeps them as its "catalogue" identity.
CallResult download_online_mod(const Workspace& workspace, const Json& mod_id = nullptr, const Json& mod_name = nullptr,
                               const Json& overwrite = false, const Json& listed_entry = nullptr);

}  // namespace morvik::online_mods
