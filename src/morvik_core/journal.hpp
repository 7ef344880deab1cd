#pragma once
// The intent journal: what a multi-file operation is about to do, written (atomically and
// flushed) before its first change and removed after its last. The load phase finishes or
// rolls back whatever a journal left behind names (recovery.hpp).
#include <optional>

#include "json_io.hpp"
#include "workspace.hpp"

namespace morvik::journal {

// The journal left in the working folder, or nothing. A damaged one (not JSON, or no object)
// is set aside by set_aside and reads as nothing.
std::optional<Json> read(const Workspace& workspace);
// Moves the journal aside whole under a dated name, for a journal recovery cannot act on (why
// says what is wrong with it); nothing it names is touched. Answers what the player is told.
std::string set_aside(const Workspace& workspace, const std::string& why);
// Writes or replaces the journal; a counted change.
void write(const Workspace& workspace, const Json& intent);
// Removes the journal; a counted change. A missing journal is no failure.
void remove(const Workspace& workspace);

// One operation's journal: written at construction, rewritten by update, and removed when the
// operation ends, whether it succeeded or failed with an error it reported. The operation's own
// failure handling leaves the files consistent; only a crash leaves the journal behind.
class Scope {
public:
    Scope(const Workspace& workspace, Json intent);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    void update(const Json& changes);
    // Removes the journal now (a counted change); the destructor then has nothing to do.
    void finish();

private:
    const Workspace& workspace_;
    Json intent_;
    bool open_ = true;
};

}  // namespace morvik::journal
