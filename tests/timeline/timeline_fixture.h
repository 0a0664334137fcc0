#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <vector>

#include "channels/channel_engine.h"
#include "tests/timeline/fold_entry_list_gad_fixture.h"
#include "render/static_format.h"
#include "timeline/timeline.h"
#include "viewer/time_manager.h"

// The frames and the values of a channel's keys, in the channel's order.
inline std::vector<int32_t> Frames(const ChannelHeader* channel) {
  std::vector<int32_t> frames;
  for (MinNode* n = channel->keys.lh_Head.ln_Succ; n->ln_Succ != nullptr; n = n->ln_Succ)
    frames.push_back(static_cast<const ChannelData*>(n)->frame);
  return frames;
}

inline std::vector<double> Values(const ChannelHeader* channel) {
  std::vector<double> values;
  for (MinNode* n = channel->keys.lh_Head.ln_Succ; n->ln_Succ != nullptr; n = n->ln_Succ)
    values.push_back(static_cast<const ChannelData*>(n)->value);
  return values;
}

// An operator whose channels with a time bar keep their trim ranges here.
class BarOperator : public TreeOperator {
 public:
  using TreeOperator::TreeOperator;
  int32_t GetTrimInfo(ChannelHeader* channel, TrimInfo* info) override {
    auto it = trims.find(channel);
    if (it == trims.end()) return 0;
    *info = it->second;
    return 1;
  }
  void SetTrimInfo(ChannelHeader* channel, TrimInfo* info) override { trims[channel] = *info; }
  // The time manager's rate: its rows map to the timeline one to one.
  void GetStaticFormat(ZPStaticFormat* format) override { format->frameRate = rate; }

  double rate = 30.0;
  std::map<ChannelHeader*, TrimInfo> trims;
};

// Operator "A" of the list fixture, and operator "B" with a bar channel "bar" and a folder bar
// "fb" holding the bar channel "child"; the application's timeline over them.
class TimelineTreeTest : public ListGadTest {
 protected:
  void SetUp() override {
    ListGadTest::SetUp();
    if (HasFatalFailure()) return;
    b_ = new BarOperator(2, "B");
    bar_ = b_->Channel(nullptr, "bar");
    fb_ = b_->Folder(nullptr, "fb");
    fb_->SetHeaderSelectable(1, 1);
    child_ = b_->Channel(fb_, "child");
    v1_ = b_->Channel(nullptr, "v1");
    v2_ = b_->Channel(nullptr, "v2");
    sf_ = b_->Folder(nullptr, "sf");
    sf_->SetHeaderSelectable(0, 0);
    sk_ = b_->Channel(sf_, "sk");
    for (ChannelHeader* c : {static_cast<ChannelHeader*>(bar_), static_cast<ChannelHeader*>(fb_),
                             static_cast<ChannelHeader*>(child_)})
      c->SetUseTimeBar(1);
    Root(b_);
    Rebuild();
    timeline_ = app_->GetTimeline();
    ASSERT_NE(timeline_, nullptr);
    rows_ = timeline_->GetListManager();
    rows_->UnfoldAll();
  }
  ZPFoldEntry* Row(ChannelHeader* channel) {
    return rows_->FindEntry(channel, static_cast<ZPFoldEntry*>(nullptr));
  }
  void SetTime(double frame) {
    const KWTimeValue time{frame, app_->GetTimeManager()->GetFrameRate()};
    app_->GetTimeManager()->SetGlobalTime(&time, 0);
  }
  void Keys(ChannelHeader* channel, std::initializer_list<int32_t> frames) {
    FreeChannelKeys(channel);
    double value = 1.0;
    for (const int32_t frame : frames)
      static_cast<ZPChannelDouble*>(channel)->InsertKeyframe(frame, value++, 0, 0, 0);
  }

  BarOperator* b_ = nullptr;
  ZPChannelDouble* bar_ = nullptr;
  ZPChannelFolder* fb_ = nullptr;
  ZPChannelDouble* child_ = nullptr;
  ZPChannelDouble* v1_ = nullptr;  // value channels without a time bar
  ZPChannelDouble* v2_ = nullptr;
  ZPChannelFolder* sf_ = nullptr;  // a folder summary row
  ZPChannelDouble* sk_ = nullptr;
  Timeline* timeline_ = nullptr;
  ZPFoldEntryListManager* rows_ = nullptr;
};

