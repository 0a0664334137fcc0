/*
 * Looks up channels by path and implements the folder that tops an operator's channels.
 * FindRootPathChannel() works in two phases: it consumes the leading separators and colons, then
 * descends one component at a time through FindChild(). GetChannelFromPath() enters it with this
 * folder as the root. Changing the enable state also reaches outside the folder, to the render
 * manager, the operator and the notification manager.
 */
#include "channels/root_channel.h"

#include <charconv>
#include <new>

#include "channels/channel_header.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "platform/kwclass/kw_string.h"
#include "render/process_manager.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The id of a '~' component: the digits after the marker, when they fit 32 bits; 0 otherwise.
uint32_t ParseIdComponent(std::string_view component) {
  if (component.size() < 2 || (component[0] != '~' && component[0] != '\x01')) return 0;
  const std::string_view digits = component.substr(1);
  uint32_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // The whole text must be digits: "~12a" stops at the 'a' and "~4294967296" overflows, so both
  // give 0 and FindChild() compares them as names.
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return id;
}

bool NameEquals(const ChannelHeader& child, std::string_view component) {
  // The null test comes first because a string_view cannot be built from a null pointer.
  return child.name && std::string_view(child.name) == component;
}

bool MatchesByName(const ChannelHeader& child, std::string_view component) {
  if (!child.IsRenamable() || child.IsUseUniqueName()) return NameEquals(child, component);
  KWCString base;
  int32_t number = -1;
  // DecomposeName reads a terminated text: the component is copied, whatever its length.
  const KWCString text(component);
  ChannelHeader::DecomposeName(text.Get(), '[', ']', base, number);
  // Only the number decides here; `base` is not compared. Without a positive number the whole
  // component, brackets included, is compared as a name.
  if (number > 0) return child.GetID() == static_cast<uint32_t>(number);
  return NameEquals(child, component);
}

ChannelHeader* FindChild(const ChannelHeader& folder, std::string_view component) {
  // Parsed once for all children. A non-zero id rules out name matching, so a child literally
  // named "~12" is not found by that text.
  const uint32_t id = ParseIdComponent(component);
  for (ChannelHeader* child = folder.FirstChild(); child; child = child->NextSibling()) {
    if (id != 0 ? child->GetID() == id : MatchesByName(*child, component)) return child;
  }
  return nullptr;
}

}  // namespace

ChannelHeader* FindRootPathChannel(ChannelHeader* root, ChannelHeader* start,
                                   std::string_view path) {
  if (!start) return nullptr;
  ChannelHeader* node = start;
  size_t pos = 0;
  // From a node two levels down, "//Blur/Size" climbs twice, then looks for "Blur" and, inside it,
  // "Size". A ':' discards whatever climbing came before it.
  for (; pos < path.size(); ++pos) {
    if (path[pos] == ':') {
      node = root;
    } else if (IsSeparator(path[pos])) {
      if (node->GetParent()) node = node->GetParent();
    } else {
      break;
    }
    // Only ':' with a null root gets here, as a step up keeps the node when it has no parent.
    if (!node) return nullptr;
  }
  if (pos == path.size()) return node;
  while (true) {
    size_t end = pos;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view component = path.substr(pos, end - pos);
    // A doubled or trailing separator yields an empty component: for "a/", `pos` becomes 2, the
    // path's size, and the lookup ends in null.
    if (component.empty() || !node->IsFolder()) return nullptr;
    node = FindChild(*node, component);
    if (!node || end == path.size()) return node;
    pos = end + 1;
  }
}

ZPRootChannel::ZPRootChannel(const ZPOperator* op)
    : ZPChannelFolder(nullptr, "root", op ? op->GetUniqueID() : 0) {
  if (op && op->GetOperatorDesc()) {
    KWCString name;
    op->GetOperatorDesc()->GetOperatorName(name);
    // A kind without a display name keeps "root": an unnamed root could not be addressed.
    if (!name.IsEmpty()) SetName(name);
  }
  flags |= kDraggable | kSelectable | kUseTimeBar | kEnableGadget | kEditable;
  SetRenamable(1, 1);
  SetCanAddMarkers(1, 0);
  SetOperator(const_cast<ZPOperator*>(op));
}

ZPRootChannel::ZPRootChannel(const char* name, const ZPRootChannel& source)
    : ZPChannelFolder(nullptr, name, source), enableState_(source.enableState_) {}

ZPChannelBase* ZPRootChannel::CloneSub(ZPChannelFolder* parent, const char* name) const {
  auto* copy = new (std::nothrow) ZPRootChannel(name, *this);
  if (!copy) return nullptr;
  // The copy constructor passes a null parent and brings no children, so both are added here.
  if (parent) parent->AddChannelBack(*copy);
  CloneChildren(*copy);
  return copy;
}

void ZPRootChannel::SetEnableState(int32_t state) {
  // Stored before the calls below, so whatever reacts to them reads the new state.
  enableState_ = state;
  if (ZPProcessManager* manager = ZPProcessManager::GetManager()) manager->Abort();
  if (ZPOperator* op = GetOperator()) op->Damage();
  if (ZPNotificationManager* notifier = NotificationManagerZP()) notifier->SendNotification(nullptr, kNotifyValuesChanged);
}

// The icon follows the argument, not the stored enable state.
int32_t ZPRootChannel::GetIcon(int32_t on) const { return on ? kIconEnabled : kIconDisabled; }

int32_t ZPRootChannel::TranslatePath(const KWCString&, KWCString&) { return 0; }

ZPChannelBase* ZPRootChannel::GetChannelFromPath(ZPChannelFolder* start, const KWCString& path) {
  return FromHeader(FindRootPathChannel(this, start, path.View()));
}
