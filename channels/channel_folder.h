#pragma once

#include <cstdint>
#include <memory>

#include "channels/channel_base.h"
#include "channels/marker.h"
#include "platform/kwclass/base.h"
#include "platform/kwclass/stl.h"

class KWCString;
class ZPChannel;
class ZPMarkerList;
class ZPOperator;

// A channel that groups channels: no value, no keys, children in display order. A folder can
// carry a marker list, answers keyframe and marker navigation for its whole subtree, finds
// channels by id or path, and copies or resets its subtree.
//
// Children made by cloning (flagged dynamically allocated) belong to the folder and go with it;
// other children (members of compound channels and operators) belong to whoever made them and
// are only detached when the folder goes.
//
// Main thread only.
class ZPChannelFolder : public ZPChannelBase {
 public:
  // Joins `parent`'s child list; `id` 0 takes a fresh unique id.
  ZPChannelFolder(ZPChannelFolder* parent, const char* name, uint32_t id);
  ZPChannelFolder(ZPChannelFolder* parent, uint32_t nameStringId, uint32_t id);
  // A copy of `source` (flags, attachments, marker option and markers, unique id) without its
  // children.
  ZPChannelFolder(ZPChannelFolder* parent, const char* name, const ZPChannelFolder& source);
  ZPChannelFolder(ZPChannelFolder* parent, uint32_t nameStringId, const ZPChannelFolder& source);
  ZPChannelFolder(const ZPChannelFolder&) = delete;
  ~ZPChannelFolder() override;

  int32_t AddChannelToUndo(uint32_t stringId, int32_t append) override;
  int32_t AddChannelToUndo(const char* label, int32_t append) override;
  // Every child's reset, in order.
  void ResetToDefault(bool notify, bool undo) override;
  // Attachments, the marker option and a copy of the source folder's markers.
  void CloneSub(const ZPChannelBase& source) override;
  // A copy of the folder with a clone of every child (each flagged dynamically allocated).
  ZPChannelBase* CloneSub(ZPChannelFolder* parent, const char* name) const override;

  // Hooks through which derived folders report their channels, an enable state, an icon (a
  // platform image id, 0 for none) and the channel-type bits of the channel-list filters.
  virtual void GetChannels(uint32_t mask, KWSTLList<const ZPChannel*>& list) const;
  virtual int32_t GetEnableState() const;
  virtual void SetEnableState(int32_t state);
  virtual int32_t GetIcon(int32_t on) const;
  virtual bool IsEnableStateSupported() const;
  // The next and previous key frame of the whole subtree; `time` itself when there is none.
  virtual double GetNextKeyframe(double time);
  virtual double GetPrevKeyframe(double time);
  virtual uint32_t GetSupportedChannelTypes() const;

  // The children seen as channel objects, in display order.
  class ChildView {
   public:
    class Iterator {
     public:
      explicit Iterator(ChannelHeader* header) : header_(header) {}
      ZPChannelBase& operator*() const { return *FromHeader(header_); }
      ZPChannelBase* operator->() const { return FromHeader(header_); }
      Iterator& operator++() {
        header_ = header_->NextSibling();
        return *this;
      }
      bool operator==(const Iterator& other) const { return header_ == other.header_; }

     private:
      ChannelHeader* header_;
    };

    explicit ChildView(const ZPChannelFolder& folder) : folder_(folder) {}
    Iterator begin() const { return Iterator(folder_.FirstChild()); }
    Iterator end() const { return Iterator(nullptr); }

   private:
    const ZPChannelFolder& folder_;
  };

  // Children. Adding links the channel at the head or the tail and checks its name.
  ChildView GetChannels() const { return ChildView(*this); }
  void AddChannelFront(ZPChannelBase& channel);
  void AddChannelBack(ZPChannelBase& channel);
  void InsertChannel(ZPChannelBase& channel, InsertLocation location, ZPChannelBase* reference);
  void RemoveChannel(ZPChannelBase& channel);
  void MoveChannel(ZPChannelBase& channel, InsertLocation location, ZPChannelBase* reference);
  // The neighbour of a child of this folder; null at the ends and for any other channel.
  ZPChannelBase* GetNextChannel(const ZPChannelBase* channel) const;
  ZPChannelBase* GetPrevChannel(const ZPChannelBase* channel) const;

  // Depth-first search by unique id; null when absent.
  ZPChannelBase* FindChannel(uint32_t id) const;
  // A path from this folder (':' also means this folder); null when it leads nowhere.
  ZPChannelBase* FindChannel(const KWCString& path);
  // The path from this folder to `channel`: 0, `path` unchanged, when it is empty.
  int32_t GetPathToChannel(const ZPChannelBase* channel, int32_t byId, KWCString& path) const;

  // Subtree.
  void SetOperators(ZPOperator* op);
  void SetChannelThings(void* thing, uint32_t tag);
  void UpdateChannels(double time);
  // Marks every descendant linked.
  void Link();
  // The source's values, pairwise by name, without notification: same-shaped folders only.
  ZPChannelFolder& operator=(const ZPChannelFolder& source);

  // Markers. SetCanAddMarkers always starts a new empty list (the first argument is kept for
  // callers and has no effect) and stores the option.
  void SetCanAddMarkers(int32_t can, int32_t option);
  bool CanAddMarkers() const { return markerList_ != nullptr; }
  int32_t IsGlobalMarkers() const { return markerOption_; }
  ZPMarkerList* GetMarkerList() const { return markerList_.get(); }
  // The first marker after (the last before) the whole frame of `time`; with `recursive` the
  // sub-folders' markers count too, and of two at the same time the one found first wins.
  KWCShdPtr<ZPMarker> GetNextMarker(double time, int32_t recursive) const;
  KWCShdPtr<ZPMarker> GetPrevMarker(double time, int32_t recursive) const;

  bool UseTimeBar() const { return ChannelHeader::UseTimeBar(); }
  void SetUseTimeBar(int32_t on) { ChannelHeader::SetUseTimeBar(on); }
  bool CanBecomeCurrent() const { return ChannelHeader::CanBecomeCurrent(); }
  void SetCanBecomeCurrent(int32_t on) { ChannelHeader::SetCanBecomeCurrent(on); }

 protected:
  void GetNextKeyframe(double time, double& result) override;
  void GetPrevKeyframe(double time, double& result) override;
  // Clones every child into `target`, each keeping its source's name as far as the unique-name
  // rules of `target` allow.
  void CloneChildren(ZPChannelFolder& target) const;

 private:
  std::unique_ptr<ZPMarkerList> markerList_;
  int32_t markerOption_ = 0;
};
