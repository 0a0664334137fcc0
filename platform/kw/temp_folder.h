#pragma once

#include <string>
#include <string_view>

// The process's private temporary folder and the exclusive files made in it. Nothing of the
// application's temporary data ever goes under a fixed or shared name.
namespace kw {

// The folder, made on the first call (thread-safe) as a unique "vandrel-<pid>-XXXXXX" with
// mode 0700 under $XDG_RUNTIME_DIR when that is a usable folder, else under $TMPDIR, else
// /tmp. It is checked to be a folder of ours with mode 0700 before use, held under an
// exclusive lock (flock) while the process lives, and removed with its contents when the
// process that made it exits. Empty when no folder could be made.
//
// A process killed before its exit leaves its folder behind: making a folder first removes,
// from the parent folders above, every "vandrel-<pid>-XXXXXX" of this user with mode 0700
// whose process is gone and whose lock nobody holds. Symbolic links are never followed.
const std::string& PrivateTempFolder();

// Removes the folder and its contents now; the next PrivateTempFolder() makes a new one.
void RemovePrivateTempFolder();

// Creates a file named prefix + kExclusiveNameLetters random letters (a-z, 0-9) + suffix
// in `folder`, which did not exist before (O_EXCL), with mode 0600. Answers its descriptor (close-on-exec) and sets `*path`,
// or -1 with errno and GetErrorKW() set. The prefix and suffix may not hold a slash.
int CreateExclusiveFile(const std::string& folder, std::string_view prefix, std::string_view suffix,
                        std::string* path);

inline constexpr int kExclusiveNameLetters = 10;

// Whether `name` is one CreateExclusiveFile would make with `prefix` and `suffix`.
bool IsExclusiveFileName(std::string_view name, std::string_view prefix, std::string_view suffix);

}  // namespace kw
