#include "account_fixture.hpp"

namespace morvik::test_support {

// Windows has no such attribute: the cases that need it skip.
bool set_immutable(const std::filesystem::path&, bool) { return false; }

}  // namespace morvik::test_support
