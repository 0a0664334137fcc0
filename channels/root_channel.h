#pragma once

#include <cstdint>
#include <string_view>

#include "channels/channel_folder.h"

class ChannelHeader;
class KWCString;
class ZPOperator;

// The folder at the top of an operator's channels. It carries the operator's name and its
// enable state, allows markers, and resolves the channel paths of scripts and expressions.
//
// Main thread only.
class ZPRootChannel : public ZPChannelFolder {
 public:
  // Platform images of the enable gadget.
  static constexpr int32_t kIconEnabled = 15031;
  static constexpr int32_t kIconDisabled = 15032;

  // A parentless folder with the operator's unique id, named by its descriptor ("root" for an
  // operator without one), owned by the operator and enabled.
  explicit ZPRootChannel(const ZPOperator* op);
  // A folder copy of `source` under the new name, with its enable state; no children.
  ZPRootChannel(const char* name, const ZPRootChannel& source);
  ZPRootChannel(const ZPRootChannel&) = delete;
  ZPRootChannel& operator=(const ZPRootChannel&) = delete;
  ~ZPRootChannel() override = default;

  using ZPChannelFolder::CloneSub;
  // A new root channel copied from this one, children cloned; it joins `parent` when given.
  ZPChannelBase* CloneSub(ZPChannelFolder* parent, const char* name) const override;
  int32_t GetEnableState() const override { return enableState_; }
  // Stores the state, stops the render in progress, damages the operator and posts the
  // values-changed notification.
  void SetEnableState(int32_t state) override;
  int32_t GetIcon(int32_t on) const override;
  // Path translation of derived roots; this one translates nothing and returns 0.
  virtual int32_t TranslatePath(const KWCString& in, KWCString& out);

  // Resolves `path` from `start` below this root (FindRootPathChannel).
  ZPChannelBase* GetChannelFromPath(ZPChannelFolder* start, const KWCString& path);

 private:
  int32_t enableState_ = 1;
};

// Resolves a path of a script or an expression from `start`, below `root`. Each leading '/' or
// '\' moves one level up (staying at a node without a parent) and ':' moves to `root`; an empty
// rest answers the node reached. The rest is split at '/' and '\' into components, each matched
// against the children of the folder reached, in child order:
// - '~' (or the byte 1) and decimal digits that fit 32 bits select the child with that non-zero
//   unique id; any other text after it (or the id 0) is matched as a name;
// - a renamable child without a unique name also answers to "name[id]" by its id;
// - otherwise the child's name must equal the component exactly.
// Null for a null start, an empty component, a component below a channel that is not a folder
// and a component nothing matches.
ChannelHeader* FindRootPathChannel(ChannelHeader* root, ChannelHeader* start,
                                   std::string_view path);
