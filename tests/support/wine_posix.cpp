/*
 * Gives builds off Windows a fixed answer to the Wine question.
 */
#include "working_folder.hpp"

namespace morvik::test_support {

bool running_under_wine() { return false; }

}  // namespace morvik::test_support
