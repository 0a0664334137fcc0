/*
 * Exercises the simple operator base class in a workspace: its main input, root channel, trim
 * range, output metrics, cache identities, snapshots and script commands. Most tests connect a
 * fake source of known length and size to a small operator kind, change it through commands or
 * channels, and compare the answers with worked values. Trim, enable state and the active snapshot
 * matter across several tests, since they decide whether the operator takes part in a frame and
 * which cached results belong to it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "app/host_app.h"
#include "channels/channel_header.h"
#include "core/descriptor_manager.h"
#include "core/error_log.h"
#include "document/chunk_reader.h"
#include "document/connection_info.h"
#include "document/creation_context.h"
#include "document/operator_manager.h"
#include "document/workspace.h"
#include "render/cache_id.h"
#include "render/cache_manager.h"
#include "render/output_metrics.h"
#include "render/result_desc.h"
#include "render/static_format.h"
#include "tests/document/simple_operator_kinds.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"

namespace {

// A source of `frames` frames, 64 × 32, carrying the G-buffer layers in `mask`.
class FramesSource : public TestOperatorBase {
 public:
  FramesSource(uint32_t id, int32_t frames) : TestOperatorBase(id), frames_(frames) {}
  void GetStaticFormat(ZPStaticFormat* format) override { format->frameCount = frames_; }
  void GetOutputMetricsSub(ZPOutputMetrics* metrics, const ZPResultDesc*) override {
    metrics->width = 64;
    metrics->height = 32;
    metrics->gBufferMask = mask;
  }
  // Public so that one test can change the layers between calls on the same source.
  uint32_t mask = 0;

 private:
  int32_t frames_;
};

// A kind that needs the Z layer and makes the normals, and spoils the velocity layer.
class GeometryOperator : public PassThroughOperator {
 public:
  using PassThroughOperator::PassThroughOperator;
  // A zero marks the end of the list, here from index 2 on; the other two lists end the same way.
  uint32_t EnumInPackets(int32_t index, const ZPResultDesc*) override {
    return index == 0 ? kPacketBitmap : index == 1 ? kPacketZBuffer : 0u;
  }
  uint32_t EnumOutPackets(int32_t index, const ZPResultDesc*) override {
    return index == 0 ? kPacketBitmap : index == 1 ? kPacketNormals : 0u;
  }
  uint32_t EnumInvalidOutPackets(int32_t index, const ZPResultDesc*) override {
    return index == 0 ? kPacketVelocity : 0u;
  }
  void TransformOutputMetrics(ZPOutputMetrics* metrics, const ZPResultDesc*) override {
    // Doubling makes it plain whether the transform ran: 64 becomes 128, or stays 64.
    metrics->width *= 2;
  }
};

class SimpleOperatorTest : public WorkspaceHostTest {
 protected:
  // Without an input the context has no selected operator, and the new operator starts
  // unconnected.
  template <class Kind = PassThroughOperator>
  Kind* Make(ZPOperator* input = nullptr) {
    ZPCreationContext context;
    if (input) context.AddSelectedOperator(input);
    return new Kind(&context, &desc_);
  }
  FramesSource* Source(int32_t frames) {
    ZPCreationContext context;
    return new FramesSource(context.GetUniqueID(), frames);
  }
  ZPErrorLog& LoadLog() { return app_->GetCurrentWorkspace()->GetScriptLoadingErrorLog(); }

  PassThroughDesc desc_;
};

TEST_F(SimpleOperatorTest, TakesOnlyTheFirstSelectedOperatorAsMainInput) {
  FramesSource* a = Source(10);
  FramesSource* b = Source(10);
  ZPCreationContext context;
  context.AddSelectedOperator(a);
  context.AddSelectedOperator(b);
  auto* op = new PassThroughOperator(&context, &desc_);
  ASSERT_NE(op->GetMainInput(), nullptr);
  EXPECT_EQ(op->GetMainInput()->GetOperator(), a);
  EXPECT_EQ(op->GetNextOperator(), op->GetMainInput());
  EXPECT_EQ(op->GetConnectionPoint(op->GetMainInput()), 1u);
  EXPECT_EQ(op->GetReferenceFromConnectionPoint(1), op->GetMainInput());
  // The second selected operator gains no reference at all, so it was not connected and then
  // dropped.
  EXPECT_EQ(b->GetReferenceCount(), 0);

  ZPConnectionInfo info;
  op->GetConnectionInfo(0, &info);
  EXPECT_EQ(info.reference, op->GetMainInput());
  EXPECT_STREQ(info.name, "Main Input");
  EXPECT_EQ(info.point, 1u);
  EXPECT_EQ(info.word, 1);
}

// The base class keeps no input but the main one.
class BareSimpleOperator : public ZPSimpleOperator {
 public:
  using ZPSimpleOperator::ZPSimpleOperator;
  int32_t DoTheProcessing(ZPSimpleOpParams*) override { return 0; }
};

TEST_F(SimpleOperatorTest, OtherConnectionPointsAreNotKept) {
  FramesSource* source = Source(10);
  auto* op = Make<BareSimpleOperator>();
  // Point 2 is not the main input, so the base class neither stores the reference nor can find it
  // again. The source still made it, which is why the test has to remove it at the end.
  ZPOperatorReference* reference = source->AddReference(op, 2, nullptr);
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(op->GetMainInput(), nullptr);
  EXPECT_EQ(op->GetConnectionPoint(reference), 0u);
  EXPECT_EQ(op->GetReferenceFromConnectionPoint(2), nullptr);
  reference->RemoveAndDelete();
}

TEST_F(SimpleOperatorTest, RootChannelIsMadeOnFirstUseAndOwnsTheEnableState) {
  auto* op = Make();
  ZPChannelFolder* root = op->GetRootChannel();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(op->RootChannel(), root);
  EXPECT_STREQ(root->GetName(), "Pass Through");
  // The root folder starts enabled. For any header other than the root the operator answers 0 and
  // ignores changes, as the checks on Gain show.
  EXPECT_EQ(op->GetThingEnableState(root), 1);
  op->SetThingEnableState(root, 0);
  EXPECT_EQ(root->GetEnableState(), 0);
  // Another header is none of the operator's business.
  EXPECT_EQ(op->GetThingEnableState(&op->Gain()), 0);
  op->SetThingEnableState(&op->Gain(), 1);
  EXPECT_EQ(root->GetEnableState(), 0);
  op->SetName(&op->Gain(), "renamed");
  EXPECT_STREQ(op->Gain().GetName(), "gain");
  op->SetName(root, "Grade");
  EXPECT_STREQ(root->GetName(), "Grade");

  // The format takes its name from the root channel, so the rename shows up here as well.
  ZPStaticFormat format;
  op->GetStaticFormat(&format);
  EXPECT_STREQ(format.name, "Grade");
}

TEST_F(SimpleOperatorTest, TrimInfoFollowsTheInputsFrames) {
  auto* op = Make(Source(100));
  ZPChannelFolder* root = op->GetRootChannel();
  // The arguments are the start offset, the trim in and the trim out, with -1 for no trim out.
  // With 100 input frames the media runs from 10 to 10 + 100 - 1 = 109, and the layer from 10 + 5
  // = 15 to the media's end.
  op->ExecuteCommand(ZPSimpleOperator::kSetTrim, "%d %d %d", 10, 5, -1);
  TrimInfo info;
  ASSERT_EQ(op->GetTrimInfo(root, &info), 1);
  EXPECT_EQ(info.flags & 0x1u, 0x1u);
  EXPECT_EQ(info.mediaIn, 10);
  EXPECT_EQ(info.mediaOut, 109);
  EXPECT_EQ(info.layerIn, 15);
  EXPECT_EQ(info.layerOut, 109);

  // A layer out inside the media comes back as set.
  info.layerIn = 20;
  info.layerOut = 50;
  op->SetTrimInfo(root, &info);
  TrimInfo again;
  ASSERT_EQ(op->GetTrimInfo(root, &again), 1);
  EXPECT_EQ(again.layerIn, 20);
  EXPECT_EQ(again.layerOut, 50);
  // Trims are stored relative to the start offset of 10: layer in 20 gives 10, and layer out 50
  // gives 40.
  EXPECT_EQ(op->GetTrimIn(), 10);
  EXPECT_EQ(op->GetTrimOut(), 40);

  // There is no trim information for a header other than the root, nor for an operator without an
  // input to take the frame count from.
  EXPECT_EQ(op->GetTrimInfo(&op->Gain(), &again), 0);
  auto* unconnected = Make();
  EXPECT_EQ(unconnected->GetTrimInfo(unconnected->GetRootChannel(), &again), 0);
}

TEST_F(SimpleOperatorTest, TrimSumsThatOverflowAreClamped) {
  auto* op = Make(Source(100));
  // With the offset at INT_MAX, adding the trims or the 99 further media frames would overflow a
  // signed int, so each sum has to stop at INT_MAX.
  op->ExecuteCommand(ZPSimpleOperator::kSetTrim, "%d %d %d", INT_MAX, 10, 20);
  TrimInfo info;
  ASSERT_EQ(op->GetTrimInfo(op->GetRootChannel(), &info), 1);
  EXPECT_EQ(info.layerIn, INT_MAX);
  EXPECT_EQ(info.layerOut, INT_MAX);
  EXPECT_EQ(info.mediaOut, INT_MAX);
}

TEST_F(SimpleOperatorTest, OutputMetricsPassThroughWhenDisabledAndMaskGeometryLayers) {
  FramesSource* source = Source(100);
  auto* op = Make<GeometryOperator>(source);
  // Frame 5 lies inside the untrimmed range of the 100-frame source, so in the loop the enable
  // state alone decides whether the operator runs.
  ZPInputParams params(KWTimeValue{5.0, 30.0});
  struct Case {
    uint32_t inputMask;
    int32_t enabled;
    int32_t width;
    uint32_t mask;
  };
  const uint32_t z = GBufferMaskBit(kPacketZBuffer);
  const uint32_t normals = GBufferMaskBit(kPacketNormals);
  const uint32_t velocity = GBufferMaskBit(kPacketVelocity);
  // In the first case Z is present: velocity is dropped as spoiled and normals are added. In the
  // second the needed Z is missing, so no normals can be made and velocity still goes, which
  // leaves 0. In the third the operator is disabled, and both size and layers come through
  // unchanged.
  const Case cases[] = {
      {z | velocity, 1, 128, z | normals},
      {velocity, 1, 128, 0},
      {z | velocity, 0, 64, z | velocity},
  };
  for (const Case& c : cases) {
    source->mask = c.inputMask;
    op->GetRootChannel()->SetEnableState(c.enabled);
    ZPOutputMetrics metrics;
    op->GetOutputMetrics(&metrics, params);
    EXPECT_EQ(metrics.width, c.width);
    // The unscaled size stays that of the input, even where the transform doubled the width.
    EXPECT_EQ(metrics.unscaledWidth, 64);
    EXPECT_EQ(metrics.unscaledHeight, 32);
    EXPECT_EQ(metrics.gBufferMask, c.mask);
  }

  // Outside the trim range the operator does not transform.
  op->GetRootChannel()->SetEnableState(1);
  // The trim in is now 50, so frame 5 comes before the range and the width stays 64.
  op->ExecuteCommand(ZPSimpleOperator::kSetTrim, "%d %d %d", 0, 50, -1);
  ZPOutputMetrics metrics;
  op->GetOutputMetrics(&metrics, params);
  EXPECT_EQ(metrics.width, 64);
}

TEST_F(SimpleOperatorTest, CacheIdentitiesCarryTheActiveSnapShot) {
  auto* op = Make(Source(100));
  op->GetSnapShotManager()->SetActiveIdx(3);
  ZPCacheID id;
  id.type = kPacketBitmap;
  id.time = KWTimeValue{4.0, 30.0};
  // A leftover value, to show that ConfirmCacheID rewrites the identity: word A is cleared and
  // word B receives the active snapshot's index.
  id.nodeWordA = 77;
  ASSERT_TRUE(op->ConfirmCacheID(&id, nullptr));
  EXPECT_EQ(id.nodeWordA, 0u);
  EXPECT_EQ(id.nodeWordB, 3u);

  ZPCacheID other = id;
  // The operator lists the bitmap as its one output packet, so an identity for a selection is
  // refused.
  other.type = kPacketSelection;
  EXPECT_FALSE(op->ConfirmCacheID(&other, nullptr));
  // The range is now frames 5 to 20, and frame 20 lasts until just before 21. So 4.9 is refused,
  // 20.5 is accepted and 21.0 is refused.
  op->ExecuteCommand(ZPSimpleOperator::kSetTrim, "%d %d %d", 0, 5, 20);
  for (double frame : {4.9, 20.5}) {
    // Works on a copy, because ConfirmCacheID may write to the identity it is given.
    ZPCacheID inside = id;
    inside.time.value = frame;
    EXPECT_EQ(op->ConfirmCacheID(&inside, nullptr), frame > 5.0) << frame;
  }
  ZPCacheID late = id;
  late.time.value = 21.0;
  EXPECT_FALSE(op->ConfirmCacheID(&late, nullptr));
  op->GetRootChannel()->SetEnableState(0);
  ZPCacheID disabled = id;
  // Time 10 is inside the trim range, so the refusal comes from the disabled root channel.
  disabled.time.value = 10.0;
  EXPECT_FALSE(op->ConfirmCacheID(&disabled, nullptr));
}

TEST_F(SimpleOperatorTest, ChannelEditsFlushOnlyTheActiveSnapShotsResults) {
  auto* op = Make();
  ZPCacheManager* cache = op->GetCacheManager();
  ZPCacheID ids[5];
  for (uint32_t slot = 0; slot < 5; ++slot) {
    ids[slot].type = kPacketRLACamera;
    ids[slot].time = KWTimeValue{1.0, 30.0};
    // Word B holds the snapshot slot, so the five entries differ in nothing else.
    ids[slot].nodeWordB = slot;
    ASSERT_TRUE(cache->AllocRLACameraCacheEntry(ids[slot]));
  }
  op->GetSnapShotManager()->SetActiveIdx(3);
  // Slot 3 is active, so the edit must drop that entry and leave the other four in the cache.
  op->Gain().SetValue(2.0, op, 1, 0, static_cast<const char*>(nullptr));
  for (uint32_t slot = 0; slot < 5; ++slot)
    EXPECT_EQ(static_cast<bool>(cache->GetPacket(&ids[slot])), slot != 3) << slot;
  EXPECT_EQ(op->GetSnapShotManager()->GetChannelsChanged(), 1);

  // Names its slot directly: slot 1 is flushed although slot 3 is the active one.
  op->DamageSnapShot(1);
  EXPECT_FALSE(cache->GetPacket(&ids[1]));
  EXPECT_TRUE(cache->GetPacket(&ids[0]));
}

TEST_F(SimpleOperatorTest, SetupClassInfoRefusesAnotherClassAsFatal) {
  auto* op = Make();
  char line[64];
  std::snprintf(line, sizeof line, "\"OpType\" 0x%08x 0x%08x", PassThroughDesc::kID.PartA(),
                PassThroughDesc::kID.PartB());
  // The keyword is accepted in quotes here; the next command writes it without them, so the
  // refusal there is due to the class ID.
  op->ExecuteCommand(ZPSimpleOperator::kSetupClassInfo, "%s", line);
  EXPECT_EQ(LoadLog().AnyFatalError(), 0);
  std::snprintf(line, sizeof line, "OpType 0x%08x 0x%08x", OtherSimpleDesc::kID.PartA(),
                OtherSimpleDesc::kID.PartB());
  op->ExecuteCommand(ZPSimpleOperator::kSetupClassInfo, "%s", line);
  EXPECT_EQ(LoadLog().AnyFatalError(), 1);
  // Clears the fatal error of the wrong class, or the last check would pass without the bad
  // keyword having done anything.
  LoadLog().ResetLog();
  op->ExecuteCommand(ZPSimpleOperator::kSetupClassInfo, "%s", "Kind 1 2");
  EXPECT_EQ(LoadLog().AnyFatalError(), 1);
}

TEST_F(SimpleOperatorTest, SnapShotCommandsStayWithinTheSlots) {
  auto* op = Make();
  ZPSnapShotManager* snapshots = op->GetSnapShotManager();
  op->ExecuteCommand(ZPSimpleOperator::kSetActiveSnapShot, "%d", 2);
  EXPECT_EQ(snapshots->GetActiveIdx(), 2);
  // Slot 7 is out of range: the active index stays at 2 and the log gets a warning, not a fatal
  // error.
  op->ExecuteCommand(ZPSimpleOperator::kSetActiveSnapShot, "%d", 7);
  EXPECT_EQ(snapshots->GetActiveIdx(), 2);
  EXPECT_EQ(LoadLog().AnyWarning(), 1);

  // On fills the slot with a header of its own, and off empties it again, after which the header
  // is null.
  op->ExecuteCommand(ZPSimpleOperator::kSetCurrentSnapShot, "%d on", 2);
  EXPECT_EQ(snapshots->IsIdxFull(2), 1);
  ASSERT_NE(snapshots->GetChannelHeader(2), nullptr);
  EXPECT_STREQ(snapshots->GetChannelHeader(2)->GetName(), "Snap Shot");
  op->ExecuteCommand(ZPSimpleOperator::kSetCurrentSnapShot, "%d off", 2);
  EXPECT_EQ(snapshots->IsIdxFull(2), 0);
  EXPECT_EQ(snapshots->GetChannelHeader(2), nullptr);
}

TEST_F(SimpleOperatorTest, DefaultsOfTheNewOperations) {
  // The bare kind overrides nothing but the processing call, so these are the base class's own
  // answers.
  auto* op = Make<BareSimpleOperator>();
  ZPResultDesc request(KWTimeValue{0.0, 30.0});
  EXPECT_EQ(op->EnumInPackets(0, &request), kPacketBitmap);
  EXPECT_EQ(op->EnumInPackets(1, &request), 0u);
  EXPECT_EQ(op->EnumOutPackets(0, &request), kPacketBitmap);
  EXPECT_EQ(op->EnumOutPackets(1, &request), 0u);
  EXPECT_EQ(op->EnumInvalidOutPackets(0, &request), 0u);
  EXPECT_EQ(op->GetSelectionMode(), 1u);
  EXPECT_EQ(op->GetNumConnections(), 1);
  EXPECT_EQ(op->GetMainConnectionPoint(), 1u);
  // Command words match without regard to case. A word that is no command, such as a channel's
  // name, gives 0.
  EXPECT_EQ(op->StringToToken("settrim"), ZPSimpleOperator::kSetTrim);
  EXPECT_EQ(op->StringToToken("SetupClassInfo"), ZPSimpleOperator::kSetupClassInfo);
  EXPECT_EQ(op->StringToToken("Gain"), 0u);
}

}  // namespace
