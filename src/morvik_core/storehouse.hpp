#pragma once
// "storehouse.json": the account book, credentials protected at rest.
#include "decorators.hpp"

namespace morvik::storehouse {

inline const char* const DEFAULT_BOOK = "storehouse.json";

CallResult save_to_storehouse(const Json& name, const Json& steam, const Json& key, const Json& remark,
                              const Json& original_file, const Json& filename = DEFAULT_BOOK);
CallResult delete_from_storehouse(const Json& entry_id, const Json& filename = DEFAULT_BOOK);
CallResult get_all_accounts(const Json& filename = DEFAULT_BOOK);
CallResult modify_remark(const Json& entry_id, const Json& new_remark, const Json& filename = DEFAULT_BOOK);

}  // namespace morvik::storehouse
