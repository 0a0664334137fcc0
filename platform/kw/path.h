#pragma once

#include <string>
#include <string_view>

// Paths read from files that were written on Windows: backslashes, drive letters and UNC
// names. They are normalised on read into this platform's form; everything we write is in
// the native form already. Thread-safe.
namespace kw {

// Backslashes become slashes; a drive-letter prefix ("C:\x", "c:/x", "C:") is replaced by
// the folder mapped to that drive, and an unmapped drive keeps its letter ("C:/x") so that an
// error shows the name the user knows. "\\server\share" becomes "//server/share". Nothing
// else changes: ".." and repeated separators are left to the caller.
std::string NormalizePath(std::string_view stored);

// Maps a drive letter (either case) to a folder; an empty folder removes the mapping.
// The mappings of the environment variable VANDREL_DRIVE_MAP ("C=/mnt/c;D=/data") are
// loaded at the first use of the path module, before any of these calls takes effect.
void SetDriveMapping(char drive, std::string folder);
void ClearDriveMappings();
// Adds the mappings of a text in the form of VANDREL_DRIVE_MAP; malformed entries are
// skipped. Answers the number of mappings taken.
int SetDriveMappingsFromText(std::string_view text);

// The folder joined with the name by one slash; an empty folder or an absolute name answers
// the name.
std::string JoinPath(std::string_view folder, std::string_view name);
// The part before the last slash ("/" for a file in the root, "" for a bare name).
std::string FolderOf(std::string_view path);
// The part after the last slash.
std::string FileNameOf(std::string_view path);
// The extension of the file name with its dot, as written (".VWK"); "" when the name has
// none. A leading dot (".profile") is not an extension.
std::string ExtensionOf(std::string_view path);

}  // namespace kw
