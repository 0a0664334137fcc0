/*
 * Checks the channel at the top of an operator's channel tree: the name, id and flags it starts
 * with, its clone, path lookup below it, and what a change of its enable state sets off. The last
 * two tests need a host, because notices go through the host's notification manager. That manager
 * queues them until ProcessNotifications runs, so a test can read the pending mask first and what
 * a handler received afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "channels/channel.h"
#include "channels/marker_list.h"
#include "channels/root_channel.h"
#include "core/notification_manager.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "platform/kwclass/kw_string.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"

namespace {

class BlurDesc : public ZPOperatorDesc {
 public:
  ZPClassID ClassID() const override { return ZPClassID(0x424C5552, 2); }
  void GetNameText(char* buffer) const override { std::strcpy(buffer, "Blur"); }
};

// The test operator: counts the damage it is asked for.
class TestOperator : public TestOperatorBase {
 public:
  TestOperator(uint32_t id, ZPOperatorDesc* desc) : TestOperatorBase(id, desc) {}
  void Damage() override { ++damaged; }
  int32_t damaged = 0;
};

TEST(RootChannelTest, ConstructionFromAnOperator) {
  BlurDesc desc;
  TestOperator op(42, &desc);
  ZPRootChannel root(&op);
  EXPECT_STREQ(root.GetName(), "Blur");
  EXPECT_EQ(root.GetID(), 42u);
  EXPECT_EQ(root.GetOperator(), &op);
  EXPECT_EQ(root.ChannelHeader::GetParent(), nullptr);
  constexpr uint32_t kFlags = 0x200 | 0x800 | 0x40 | 0x80 | 0x100 | 0x80000000u;
  // Requires each listed bit to be set while leaving the other flags free.
  EXPECT_EQ(root.flags & kFlags, kFlags);
  EXPECT_TRUE(root.IsRenamable());
  EXPECT_TRUE(root.IsUseUniqueName());
  EXPECT_TRUE(root.CanAddMarkers());
  EXPECT_EQ(root.GetEnableState(), 1);
  EXPECT_TRUE(root.IsEnableStateSupported());
  EXPECT_EQ(root.GetIcon(1), 15031);
  EXPECT_EQ(root.GetIcon(0), 15032);
  // The preset text shows that a call returning 0 leaves the output string untouched.
  KWCString out("kept");
  EXPECT_EQ(root.TranslatePath(KWCString("a/b"), out), 0);
  EXPECT_EQ(out.View(), "kept");

  TestOperator plain(3, nullptr);
  // Without a descriptor there is no name to take, so "root" is used. The temporary lives until
  // the end of the statement, long enough for its name to be compared.
  EXPECT_STREQ(ZPRootChannel(&plain).GetName(), "root");
}

TEST(RootChannelTest, CloneCopiesEnableStateMarkersAndChildren) {
  TestOperator op(5, nullptr);
  ZPRootChannel root(&op);
  // Declared after root, so it is destroyed first, while its parent still exists.
  ZPChannelDouble gain(&root, "Gain", 0.5, 1, 1);
  root.GetMarkerList()->AddMarker(9);
  // A new root starts at 1, so a 0 in the clone can only have been copied.
  root.SetEnableState(0);
  std::unique_ptr<ZPChannelBase> copy(root.Clone(nullptr, "Snapshot"));
  ASSERT_NE(copy, nullptr);
  auto& clone = static_cast<ZPRootChannel&>(*copy);
  EXPECT_STREQ(clone.GetName(), "Snapshot");
  EXPECT_EQ(clone.GetID(), 5u);
  EXPECT_EQ(clone.GetEnableState(), 0);
  EXPECT_EQ(clone.GetMarkerList()->GetSize(), 1u);
  ASSERT_NE(clone.FindChannel(1), nullptr);
  EXPECT_STREQ(clone.FindChannel(1)->GetName(), "Gain");
}

TEST(RootChannelTest, GetChannelFromPathResolvesBelowThisRoot) {
  TestOperator op(1, nullptr);
  ZPRootChannel root(&op);
  ZPChannelFolder layer(&root, "Layer", 1);
  ZPChannelDouble gain(&layer, "Gain", 0, 1, 7);
  gain.SetRenamable(1, 0);
  ZPChannelDouble value(&layer, "value", 0, 1, 12);
  // The colon leads back to the root although the lookup starts at Layer; the next path has no
  // prefix and is searched among Layer's children.
  EXPECT_EQ(root.GetChannelFromPath(&layer, KWCString(":Layer/Gain[7]")), &gain);
  EXPECT_EQ(root.GetChannelFromPath(&layer, KWCString("~12")), &value);
  EXPECT_EQ(root.GetChannelFromPath(&layer, KWCString("/")), &root);
  EXPECT_EQ(root.GetChannelFromPath(&layer, KWCString("~1a")), nullptr);
  EXPECT_EQ(root.GetChannelFromPath(nullptr, KWCString(":")), nullptr);
}

// Masks are ORed together, so a bit seen in one delivery stays set until the test clears it.
struct Recorder : ZPNotificationHandler {
  Recorder() : ZPNotificationHandler(nullptr, 0) {}
  void Notification(uint32_t mask) override { masks |= mask; }
  uint32_t masks = 0;
};

using RootChannelHostTest = HostAppTest;

TEST_F(RootChannelHostTest, SetEnableStateDamagesTheOperatorAndPosts) {
  RecordingHost host;
  TestOperator op(8, nullptr);
  ZPRootChannel root(&op);
  Recorder recorder;
  // Flushes whatever was queued while the host and the root were set up, so that the bits checked
  // below come from SetEnableState.
  host.GetNotificationManager().ProcessNotifications();
  recorder.masks = 0;
  root.SetEnableState(0);
  EXPECT_EQ(root.GetEnableState(), 0);
  EXPECT_EQ(op.damaged, 1);
  EXPECT_NE(host.GetNotificationManager().GetPendingNotifications(nullptr) & kNotifyValuesChanged,
            0u);
  host.GetNotificationManager().ProcessNotifications();
  EXPECT_NE(recorder.masks & kNotifyValuesChanged, 0u);
}

TEST_F(RootChannelHostTest, MarkerListChangedMarksTheWorkspace) {
  RecordingHost host;
  // Cleared first, so that the 1 below must come from Changed. The list is empty and stands alone:
  // the notice needs neither markers nor a root channel.
  host.SetWorkspaceDirty(0);
  ZPMarkerList list;
  list.Changed();
  EXPECT_EQ(host.IsWorkspaceDirty(), 1);
  EXPECT_NE(host.GetNotificationManager().GetPendingNotifications(nullptr) & kNotifyMarkers, 0u);
}

}  // namespace
