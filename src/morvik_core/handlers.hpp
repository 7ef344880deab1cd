#pragma once
// The call table: the 19 front-end calls as data. The window shell, the bridge and
// the tests all go through the same list.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "decorators.hpp"
#include "workspace.hpp"

namespace morvik::handlers {

struct Parameter {
    std::string name;
    std::optional<Json> default_value;  // none: the argument is required
};

struct CallEntry {
    std::string name;
    std::vector<Parameter> parameters;
    // Receives the workspace and exactly one value per parameter, defaults filled in; the
    // values are the call's own, so a function may move a long text out of them.
    std::function<CallResult(Workspace& workspace, std::vector<Json>& arguments)> function;
};

// Raised by the transport when a call's arguments do not fit its parameters.
class ArgumentMismatch : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

const std::vector<CallEntry>& call_table();
// The page's further calls: the account edit, the fuller views, the file dialogs, the export.
const std::vector<CallEntry>& page_call_table();
// Both tables, the 19 first: what the window and the bridge expose.
const std::vector<CallEntry>& all_calls();
// Looks the name up in all_calls().
const CallEntry* find_call(std::string_view name);

// Checks a JSON array of positional arguments against the parameters and fills defaults.
// Taken by value: a caller that moves its arguments in has its long texts moved, not copied.
std::vector<Json> bind_arguments(const CallEntry& entry, Json arguments);

// Runs the entry on arguments already bound; returns the CallResult as JSON, with the
// workspace's pending notices under "notices" when there are any (a damaged store set aside).
Json call_bound(Workspace& workspace, const CallEntry& entry, std::vector<Json>& bound);
// bind_arguments, then call_bound.
Json invoke(Workspace& workspace, const CallEntry& entry, Json arguments);
Json invoke(Workspace& workspace, std::string_view name, Json arguments);

}  // namespace morvik::handlers
