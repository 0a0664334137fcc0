#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_folder.h"
#include "document/script_interface.h"
#include "platform/kwclass/base.h"
#include "platform/kwclass/stl.h"

class KWCString;
class ZPChannelRGBColor;
class ZPChunkReader;
class ZPChunkWriter;
class ZPClassInfo;
struct ChannelInfo;

// A user-defined set of channels that belongs to no operator: a named folder of value, colour
// and 2-D point channels, with the kind of gadget that shows each. Its script commands rebuild
// the channels from a command script; workspaces never hold controllers (NeedToSave is 0), a
// caller that keeps one writes it with WriteScript.
//
// Main thread only.
class ZPController : public KWCBase, public ZPScriptInterface {
 public:
  // Which gadget shows a channel: 0 none, 1 a slider, 2 a cycle over its value names.
  using UIItem = int32_t;
  static constexpr UIItem kUINone = 0;
  static constexpr UIItem kUISlider = 1;
  static constexpr UIItem kUICycle = 2;

  ZPController(const ZPClassInfo* owner, uint32_t id, const char* name);
  ZPController(const ZPClassInfo* owner, uint32_t id);
  // The source's owner and a copy of its folder, an empty UI map; id 0 keeps the source's.
  ZPController(const ZPController& source, uint32_t id);
  ZPController& operator=(const ZPController&) = delete;
  ~ZPController() override;

  // The commands; each creates nothing when a value is missing or wrong, and answers 1.
  virtual int32_t CmdAddDoubleChannel(ZPChunkReader& reader);
  virtual int32_t CmdAddColorChannel(ZPChunkReader& reader);
  virtual int32_t CmdAddColorFolderChannel(ZPChunkReader& reader);
  virtual int32_t CmdAdd2DPointChannel(ZPChunkReader& reader);

  int32_t NeedToSave() override { return 0; }
  // One "AddDoubleChannel" line per value channel of the folder, then the folder's channel
  // records.
  int32_t WriteScript(ZPChunkWriter* writer) override;

  ZPChannelFolder& GetRootFolder() { return root_; }
  const ZPChannelFolder& GetRootFolder() const { return root_; }
  const KWSTLMap<ZPChannelBase*, UIItem>& GetUIMap() const { return uiMap_; }

  // A double channel in the folder with the name and the info's limits, digits, pad
  // character, steps, value add and value mul, and a copy of its value names; its unique id
  // (0 makes a new one). 0 when memory is exhausted.
  uint32_t AddChannel(const KWCString& name, const ChannelInfo& info, uint32_t id);
  // A copy of a value channel in `folder` under its name; null for any other channel.
  ZPChannelBase* CloneChannel(const ZPChannelBase& channel, ZPChannelFolder& folder,
                              bool keepId);
  // Removes and deletes the folder's channel with that id; nothing when there is none.
  void DeleteChannel(uint32_t id);
  // Item 2 on a value channel without value names is stored as 1.
  void SetAssociatedUIItem(ZPChannelBase& channel, UIItem item);
  UIItem GetAssociatedUIItem(const ZPChannelBase& channel) const;

 private:
  void Init(const char* name);
  // The value names of a channel of this controller live here, one copy per channel.
  const char* KeepEnumNames(ZPChannelBase* channel, const char* names);
  void ForgetChannel(ZPChannelBase* channel);

  // Before the folder: its channels' infos point at these until the channels go.
  std::map<ZPChannelBase*, std::unique_ptr<std::string>> enumNames_;
  ZPChannelFolder root_;
  KWSTLMap<ZPChannelBase*, UIItem> uiMap_;
  // Colours made in the folder itself: their components are children of the folder.
  std::vector<std::unique_ptr<ZPChannelRGBColor>> colors_;
};
