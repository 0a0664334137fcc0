#pragma once

#include <cstdint>

#include "core/class_id.h"
#include "platform/kwclass/node_list.h"

class ZPRenderInfo;

// A page of the preferences dialog. Pages are kept in the preference manager's list, grouped
// by category, and deleted by the manager once registered. The dialog side of a page (its
// palette, controls, revert and defaults) is added by the preferences dialog.
class ZPPrefPalette : public KWCMinNode, public ZPClassInfo {
 public:
  ZPPrefPalette() = default;
  // Unlinks the page from the list holding it.
  ~ZPPrefPalette() override = default;

  uint32_t SuperClassID() const override { return kSuperClassPreferencePage; }

  // The category the page is listed under; pages whose categories differ only in case are
  // one category.
  virtual const char* GetCategory() const = 0;
  // Copies the page's settings into the render settings before a workspace is saved; pages
  // without such settings do nothing.
  virtual void UpdateRenderInfoPrefs(ZPRenderInfo& info);
};
