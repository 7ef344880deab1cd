#pragma once
// A working folder whose credential key lives in the test's own folder, never the user's.
#include <gmock/gmock.h>

#include "support/working_folder.hpp"

namespace morvik::test_support {

// Sets or clears the immutable attribute: a refusal that even root meets. False where the
// system, its file system or the test's privileges do not allow it (always on Windows).
bool set_immutable(const std::filesystem::path& path, bool immutable);

// An immutable entry for the length of a scope.
class Immutable {
public:
    explicit Immutable(std::filesystem::path path) : path_(std::move(path)), set_(set_immutable(path_, true)) {}
    ~Immutable() {
        if (set_) set_immutable(path_, false);
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool set() const { return set_; }

private:
    std::filesystem::path path_;
    bool set_;
};

class AccountFixture : public WorkingFolderTest {
protected:
    void SetUp() override {
        WorkingFolderTest::SetUp();
        key_folder_ = root_ / "user-data" / "morvik";
        workspace().set_credential_key_folder(key_folder_);
    }

    std::string book_bytes() const { return read_file_bytes(at("storehouse.json")); }
    Json book() const { return json_io::parse(book_bytes()); }
    void write_book(const Json& book) const { write_file_bytes(at("storehouse.json"), book.dump(4)); }

    static void expect_error(const Json& reply, const std::string& message) {
        EXPECT_EQ(reply["status"], "error") << reply.dump();
        EXPECT_EQ(reply.value("message", ""), message) << reply.dump();
    }
    static void expect_error_starting(const Json& reply, const std::string& prefix) {
        EXPECT_EQ(reply["status"], "error") << reply.dump();
        EXPECT_THAT(reply.value("message", ""), ::testing::StartsWith(prefix)) << reply.dump();
    }

    std::filesystem::path key_folder_;
};

}  // namespace morvik::test_support
