#include "constants.hpp"

namespace morvik::constants {

Json DEFAULT_SETTINGS_TEMPLATE() {
    return Json{{"Default address", ""}, {"LocalSave address", ""}, {"sync_game_settings", false}};
}

}  // namespace morvik::constants
