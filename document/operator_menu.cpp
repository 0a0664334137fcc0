#include "document/operator_menu.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "core/descriptor_manager.h"
#include "document/operator_desc.h"
#include "platform/kw/ascii.h"
#include "platform/kw/menu.h"

namespace {

constexpr std::string_view kEllipsis = "...";

// The text a kind writes into a name buffer of the agreed size. The buffer has one byte more,
// which the kind never writes, so a text filling the whole buffer still ends.
template <typename Getter>
std::string DescriptorText(const ZPOperatorDesc& desc, Getter getter) {
  char buffer[ZPOperatorDesc::kNameTextSize + 1] = {};
  (desc.*getter)(buffer);
  return std::string(buffer);
}

// Collects one item per operator kind found, and remembers which item stands for which kind,
// so that ordering never has to trust the attachment of an item it did not make.
class zpOpMenuListener : public ZPDescriptorManager::odListener {
 public:
  zpOpMenuListener(KWMenu& menu, uint32_t commandId) : menu_(menu), commandId_(commandId) {}

  void OnFoundDescriptor(ZPDescriptor* found) override {
    auto* desc = dynamic_cast<ZPOperatorDesc*>(found);
    if (!desc || desc->IsHiddenFromMenus())
      return;
    const std::string category = DescriptorText(*desc, &ZPOperatorDesc::GetCategoryName);
    std::string text = DescriptorText(*desc, &ZPOperatorDesc::GetNameText);
    if (!std::string_view(text).ends_with(kEllipsis))
      text += kEllipsis;

    KWMenu* item = AddItem(category, text);
    if (!item)
      return;
    item->attachment = desc;
    kinds_[item] = desc;
  }

  // The sort key of an entry: its kind's menu priority, 0 for submenus and separators.
  int32_t Priority(const KWMenu& entry) const {
    const auto found = kinds_.find(&entry);
    return found == kinds_.end() ? 0 : found->second->GetMenuPriority();
  }

 private:
  KWMenu* AddItem(const std::string& category, const std::string& text) {
    if (category.empty())
      return AddMenuItemToKW(&menu_, 0, text.c_str(), commandId_);
    for (const auto& entry : menu_.items) {
      if (entry->isMenu && kw::EqualsNoCaseASCII(entry->text, category))
        return AddMenuItemToKW(entry.get(), 0, text.c_str(), commandId_);
    }
    KWMenu* submenu = InitMenuKW(0, category.c_str(), nullptr);
    KWMenu* item = AddMenuItemKW(0, text.c_str(), commandId_);
    EndMenuKW();
    return submenu ? item : nullptr;
  }

  KWMenu& menu_;
  uint32_t commandId_;
  std::unordered_map<const KWMenu*, const ZPOperatorDesc*> kinds_;
};

bool IsPlainItem(const std::unique_ptr<KWMenu>& entry) {
  return !entry->isMenu && !entry->separator;
}

// Highest priority first; equal priorities keep their order.
void SortByPriority(std::vector<std::unique_ptr<KWMenu>>::iterator first,
                    std::vector<std::unique_ptr<KWMenu>>::iterator last,
                    const zpOpMenuListener& listener) {
  std::stable_sort(first, last, [&listener](const auto& a, const auto& b) {
    return listener.Priority(*a) > listener.Priority(*b);
  });
}

// Plain items go to the head, sorted, and a separator parts them from what follows. Only the
// plain items are sorted: a negative priority must not carry an item below the separator.
void OrderTopLevel(KWMenu& menu, const zpOpMenuListener& listener) {
  auto& items = menu.items;
  const auto plainEnd = std::stable_partition(items.begin(), items.end(), IsPlainItem);
  const auto plainCount = plainEnd - items.begin();
  if (plainCount == 0)
    return;
  SortByPriority(items.begin(), plainEnd, listener);
  if (plainEnd == items.end())
    return;
  auto separator = std::make_unique<KWMenu>();
  separator->separator = true;
  separator->section = menu.section;
  separator->parent = &menu;
  items.insert(items.begin() + plainCount, std::move(separator));
}

}  // namespace

void BuildOperatorMenuZP(uint32_t commandId) {
  KWMenu* menu = CurrentMenuKW();
  ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager();
  if (!menu || !descriptors)
    return;

  zpOpMenuListener listener(*menu, commandId);
  descriptors->EnumDescriptors(&listener, kSuperClassOperatorDesc, ZPClassID(0, 0));

  SortSubMenusKW(menu);
  OrderTopLevel(*menu, listener);
  for (const auto& entry : menu->items) {
    if (entry->isMenu)
      SortByPriority(entry->items.begin(), entry->items.end(), listener);
  }
}
