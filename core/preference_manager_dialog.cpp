// The preferences dialog of the preference manager.

#include "core/data_base.h"
#include "core/preference_manager.h"
#include "platform/kw/event.h"
#include "platform/kw/strings.h"
#include "platform/ui/palette.h"

namespace {

// The answers of the dialog's requester commands.
constexpr uint32_t kDialogOkay = 1;
constexpr uint32_t kDialogCancel = 2;

constexpr int32_t kDialogWidth = 480;
constexpr int32_t kDialogHeight = 320;

// The running dialog, which the handler ends; null outside EditPreferences.
KWCPalette* gDialog = nullptr;

}  // namespace

// The interface colours are applied by the palettes that draw with them, and no page is
// registered yet.
int32_t ZPPreferenceManager::Initialize() { return 1; }

void ZPPreferenceManager::EditPreferences() {
  if (gDialog)
    return;
  const char* title = GetStringKW(5045);
  KWCPalette dialog(title && *title ? title : "Preferences", kDialogWidth, kDialogHeight);
  gDialog = &dialog;
  const int32_t result = dialog.DoModal();
  gDialog = nullptr;
  if (result != 1)
    return;
  if (ZPDataBase* dataBase = ZPDataBase::GetApplicationDataBase())
    dataBase->Save();
}

void ZPPreferenceManager::PrefPalette_Handler(KWEvent* event) {
  if (!gDialog || !event || event->type != kKWEventAction)
    return;
  if (event->command == kDialogOkay)
    gDialog->Close(1);
  else if (event->command == kDialogCancel)
    gDialog->Close(0);
}
