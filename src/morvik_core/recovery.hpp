#pragma once
// The load phase's recovery: finishes or rolls back the multi-file operation that an
// unfinished journal names, and removes temporaries that a killed process left behind.
#include <string>
#include <vector>

#include "workspace.hpp"

namespace morvik::recovery {

// Runs once at start, before any call. What it did is logged at INFO and returned for the page;
// a failure is logged at ERROR and reported the same way.
std::vector<std::string> recover_unfinished_operation(const Workspace& workspace);

// Atomic-write temporaries ("<name>.<16 hex digits>.tmp") in the folders where the program
// writes its files; returns how many were removed.
int remove_leftover_temporaries(const Workspace& workspace);

}  // namespace morvik::recovery
