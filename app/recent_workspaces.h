#pragma once

#include <cstddef>
#include <cstdint>

// The ten most recent workspaces: the host's live settings "RecentWorkspace0" (the most
// recent) to "RecentWorkspace9", each a char[512] path or the empty string. Paths are compared
// exactly, as this platform's file systems distinguish case. A path that does not fit a
// setting is never listed: cutting it would list another file.
//
// A view over the live settings; main thread only.
class ZPRecentWorkspaces {
 public:
  static constexpr int32_t kCount = 10;
  static constexpr size_t kEntrySize = 512;

  // `entries`: the ten live settings (any may be null when the database could not bind it).
  explicit ZPRecentWorkspaces(char* const* entries) : entries_(entries) {}

  // Whether `path` fits an entry with its terminating NUL.
  static bool Fits(const char* path);

  // The entry's index, -1 when the path is not listed (or null or empty).
  int32_t Find(const char* path) const;
  // Puts a path that is not listed at the top; the others move down one place and the tenth
  // is dropped. False (nothing changed) for a listed path or one that does not fit.
  bool InsertAtTop(const char* path);
  // Moves entry `index` to the top; the entries above it move down one place.
  void MoveToTop(int32_t index);
  // Removes entry `index`; the entries after it move up one place and the tenth becomes empty.
  void Remove(int32_t index);

 private:
  char* const* entries_;
};

// Copies `path` into a live char[512] setting when it fits; a path that does not fit leaves
// the setting as it was. Answers whether it was stored.
bool StoreSettingPathZP(char* setting, const char* path);
