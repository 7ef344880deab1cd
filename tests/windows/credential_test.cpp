// Account credentials at rest through the system's per-user data protection.
#include <vector>

#include <gtest/gtest.h>

#include "morvik_core/errors.hpp"
#include "morvik_core/platform/credential_protection.hpp"

namespace morvik::windows_testing {
namespace {

// Checks that a credential survives being protected and opened again, that damaged values fail
// without being quoted in the error, and that text without the protection prefix passes through
// unchanged. The stored form starts with a prefix naming its scheme, and it must not contain the
// secret. Every call passes an empty second argument.
TEST(CredentialProtection, RoundTripsThroughTheSystemsDataProtection) {
    const std::vector<std::string> secrets = {"hunter2", "密码 with blanks ", "🔑" + std::string(1000, 'k'), ""};
    for (const std::string& secret : secrets) {
        std::string stored = platform::protect_credential(secret, {});
        EXPECT_TRUE(stored.starts_with("morvik-protected:dpapi:")) << stored;
        EXPECT_TRUE(platform::is_protected_credential(stored));
        // An empty text is found at position 0 of any string, so this check would fail for it
        // whatever was stored.
        if (!secret.empty()) {
            EXPECT_EQ(stored.find(secret), std::string::npos);
        }
        EXPECT_EQ(platform::unprotect_credential(stored, {}), secret);
    }
}

TEST(CredentialProtection, ValuesItCannotOpenFailWithoutShowingThem) {
    std::string stored = platform::protect_credential("hunter2", {});
    std::string flipped = stored;
    char& middle = flipped[flipped.size() - 12];
    // Either branch gives a different letter, and both are valid Base64, so the text still decodes
    // and it is the data protection that has to notice the change.
    middle = middle == 'A' ? 'B' : 'A';
    const std::vector<std::string> unreadable = {
        flipped,
        "morvik-protected:dpapi:not base64!",
        "morvik-protected:dpapi:",
        "morvik-protected:aes-256-gcm:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
    };
    for (const std::string& value : unreadable) {
        try {
            platform::unprotect_credential(value, {});
            ADD_FAILURE() << "opened " << value;
        } catch (const RuntimeFailure& error) {
            // The message may end up in a log, so it must not repeat the stored value.
            EXPECT_EQ(std::string(error.what()).find(value), std::string::npos) << error.what();
        }
    }
}

TEST(CredentialProtection, AClearValueIsReadUnchanged) {
    EXPECT_EQ(platform::unprotect_credential("plain key 密", {}), "plain key 密");
}

}  // namespace
}  // namespace morvik::windows_testing
