#pragma once

// What the started-application tests of the composite share: finding the composition in the
// workspace, its channels by path, and pressing a palette's gadget as a user does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "channels/channel_path.h"
#include "core/class_id.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/workspace.h"
#include "platform/ui/item.h"
#include "platform/ui/gadget_palette.h"
#include "tests/support/qt_input.h"

namespace composite_app {

inline constexpr ZPClassID kComposite{0x6ED73E76u, 0x32505A4Du};

// The first composite of `workspace`, or null.
inline ZPOperator* FindComposite(ZPWorkspace* workspace) {
  if (!workspace) return nullptr;
  List& list = workspace->GetOperatorList();
  for (MinNode* n = list.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ) {
    ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
    if (op && op->GetOperatorDesc() && op->GetOperatorDesc()->ClassID() == kComposite)
      return op;
  }
  return nullptr;
}

// The channel of `op` at `path` ("~1/~2"), or null.
inline ChannelHeader* ChannelAt(ZPOperator* op, const char* path) {
  return GetChannelFromPath(op->RootChannel(), path, nullptr, op->RootChannel(), nullptr,
                            nullptr);
}

inline KWItem* ItemOf(KWPalette* window, uint32_t id) {
  PushCurrentPaletteKW(window);
  KWItem* item = FindItemKW(id);
  PopCurrentPaletteKW();
  return item;
}

// A real click in the middle of the item's widget.
inline void ClickItem(KWItem* item) {
  QWidget* widget = qt_input::ItemWidget(item);
  ASSERT_NE(widget, nullptr);
  qt_input::Click(widget, qt_input::Middle(widget));
}

// The PNG files of `folder` whose names start with `stem` and a dot, in name order: the frames
// a render wrote.
inline std::vector<std::string> FilesOf(const std::string& folder, const std::string& stem) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(stem + ".", 0) == 0 && entry.path().extension() == ".png")
      found.push_back(entry.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace composite_app
