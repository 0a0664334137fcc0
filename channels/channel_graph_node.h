#pragma once

class ChannelHeader;

// A channel's node in the dependency graph between expressions. The channel header owns it.
class ZPChannelGraphNode {
 public:
  explicit ZPChannelGraphNode(ChannelHeader* channel) : channel_(channel) {}
  ZPChannelGraphNode(const ZPChannelGraphNode&) = delete;
  ZPChannelGraphNode& operator=(const ZPChannelGraphNode&) = delete;
  virtual ~ZPChannelGraphNode() = default;

  ChannelHeader* GetOriginatorChannel() const { return channel_; }

 private:
  ChannelHeader* channel_;
};
