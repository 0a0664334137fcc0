/*
 * Keeps the recent list in order by moving text between fixed-size settings, and rebuilds the File
 * menu's submenu from the application's entries. The pointers stay put and only the characters
 * move. Lengths are checked on entry to the list, so the later moves copy without checking.
 */
#include "app/recent_workspaces.h"

#include <cstring>

#include "app/host_app.h"
#include "platform/kw/files.h"
#include "platform/kw/menu.h"
#include "platform/kw/strings.h"

namespace {

constexpr int32_t kItemRevert = 59;
constexpr int32_t kMenuRecent = 10;
constexpr int32_t kStrRecentMenu = 5027;
constexpr int32_t kFirstRecentItem = 63;

void Copy(char* to, const char* from) {
  if (!to)
    return;
  if (!from) {
    to[0] = '\0';
    return;
  }
  // Copies the NUL too and allows overlap. The caller guarantees that the text fits.
  std::memmove(to, from, std::strlen(from) + 1);
}

}  // namespace

bool ZPRecentWorkspaces::Fits(const char* path) {
  return path && std::strlen(path) < kEntrySize;
}

int32_t ZPRecentWorkspaces::Find(const char* path) const {
  if (!path || !*path)
    return -1;
  for (int32_t i = 0; i < kCount; ++i)
    if (entries_[i] && std::strcmp(entries_[i], path) == 0)
      return i;
  return -1;
}

bool ZPRecentWorkspaces::InsertAtTop(const char* path) {
  if (!path || !*path || !Fits(path) || Find(path) >= 0)
    return false;
  // Works from the bottom up, 8 to 9, then 7 to 8, so no entry is overwritten before it has been
  // copied.
  for (int32_t i = kCount - 1; i > 0; --i)
    Copy(entries_[i], entries_[i - 1]);
  Copy(entries_[0], path);
  return true;
}

void ZPRecentWorkspaces::MoveToTop(int32_t index) {
  if (index <= 0 || index >= kCount || !entries_[index])
    return;
  // Saved first, because the loop overwrites this entry. For index 2: 1 goes to 2, 0 to 1, then
  // the saved path to 0.
  char moved[kEntrySize];
  Copy(moved, entries_[index]);
  for (int32_t i = index; i > 0; --i)
    Copy(entries_[i], entries_[i - 1]);
  Copy(entries_[0], moved);
}

void ZPRecentWorkspaces::Remove(int32_t index) {
  if (index < 0 || index >= kCount)
    return;
  for (int32_t i = index; i < kCount - 1; ++i)
    Copy(entries_[i], entries_[i + 1]);
  Copy(entries_[kCount - 1], "");
}

bool StoreSettingPathZP(char* setting, const char* path) {
  if (!setting || !ZPRecentWorkspaces::Fits(path))
    return false;
  Copy(setting, path);
  return true;
}

void ZPHostApp::CreateRecentWorkspaceMenu() {
  // Only an application with a user interface has the File menu the list hangs from.
  KWMenu* revert = FindMenuItemKW(kItemRevert);
  if (!revert)
    return;
  // Deleted before the empty test, so an emptied list also loses its old submenu.
  DeleteMenuKW(kMenuRecent);
  if (!recent_[0] || !*recent_[0])
    return;
  const char* text = GetStringKW(kStrRecentMenu);
  KWMenu* menu = InsertSubMenuAfterKW(revert, kMenuRecent, text ? text : "", &hostSection_);
  if (!menu)
    return;
  for (int32_t i = 0; i < kRecentWorkspaces; ++i) {
    // A skipped entry leaves a gap in the numbering: entry 4 is item 67 even when entry 3 is
    // blank, so item and command still identify the entry.
    if (!recent_[i] || !*recent_[i])
      continue;
    std::unique_ptr<KWFileSpec, FileSpecDeleter> spec(MakeFileSpecKW(recent_[i]));
    if (!spec)
      continue;
    const std::string label = FileSpecToDosKW(spec.get());
    AddMenuItemToKW(menu, kFirstRecentItem + i, label.c_str(),
                    static_cast<uint32_t>(kCmdRecentFirst + i));
  }
}
