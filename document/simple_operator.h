#pragma once

#include <cstdint>
#include <memory>

#include "document/operator.h"
#include "document/snapshot_manager.h"
#include "render/process_section.h"

struct ZPCacheID;
class ZPCreationContext;
class ZPOperatorReferenceList;
class ZPViewOptions;
struct ZPOutputMetrics;
struct ZPSimpleOpParams;

// The base of ordinary effect operators: one main input at connection point 1, a root
// channel folder with the parameters, a trim range on the timeline, five snapshot slots,
// presets, the operator's own script commands and a render driver (GetResultSub) that pulls
// the input, lets the subclass process the packets (DoTheProcessing) and blends the result
// with the input under the input's selection.
//
// Main thread, except DoTheProcessing and what it starts.
class ZPSimpleOperator : public ZPOperator {
 public:
  // Script command tokens of the operator's section.
  static constexpr uint32_t kSetCurrentSnapShot = 1000;
  static constexpr uint32_t kSetActiveSnapShot = 1001;
  static constexpr uint32_t kSetTrim = 1002;
  static constexpr uint32_t kSetupClassInfo = 1003;
  static constexpr int32_t kSnapShotSlots = 5;

  // Takes the context's first selected operator (if any) as the main input.
  ZPSimpleOperator(ZPCreationContext* context, ZPOperatorDesc* desc);
  ~ZPSimpleOperator() override;

  // Overrides of ZPOperator, in slot order.
  // The main input's format; an empty name is filled with the root channel's name.
  void GetStaticFormat(ZPStaticFormat* format) override;
  bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions* options) override;
  // 1 for the main input, 0 for any other reference.
  uint32_t GetConnectionPoint(ZPOperatorReference* reference) override;
  int32_t GetNumConnections() override { return 1; }
  void GetConnectionInfo(int32_t index, ZPConnectionInfo* info) override;
  uint32_t GetMainConnectionPoint() override { return 1; }
  ZPOperatorReference* GetReferenceFromConnectionPoint(uint32_t point) override;
  void ShowUI(ZPRouteDesc* route) override;
  void HideUI() override;
  ChannelHeader* RootChannel() const override;
  // Made on first use; null (retried next time) when it cannot be allocated.
  ZPChannelFolder* GetRootChannel() const override;
  void BuildChannelHierarchy(ZPChannelListBuilder* builder, EntryNode* entry,
                             ZPOperatorReference* reference) override;
  ZPOperatorReference* GetNextOperator() override { return mainInput_; }
  int32_t GetTrimInfo(ChannelHeader* channel, TrimInfo* info) override;
  void SetTrimInfo(ChannelHeader* channel, TrimInfo* info) override;
  int32_t GetThingEnableState(ChannelHeader* channel) override;
  void SetThingEnableState(ChannelHeader* channel, int32_t state) override;
  KWBitmap* GetThingEnableIcon(ChannelHeader* channel, int32_t state) override;
  void SetName(ChannelHeader* channel, const char* name) override;
  void ChannelChanged(const ZPChannelBase* channel, int32_t final) override;
  // Damages only the cached results of the active snapshot.
  void ChannelChanged(ChannelHeader* channel, int32_t final) override;
  using ZPOperator::ExecuteCommand;
  void ExecuteCommand(uint32_t token, ZPChunkReader* reader) override;
  uint32_t StringToToken(const char* word) override;
  // Switches the snapshots to slot `mode` and refreshes the buttons.
  void SelectSetup(int32_t mode) override;
  void GetOutputMetricsSub(ZPOutputMetrics* metrics, const ZPResultDesc* request) override;
  // The render driver (document/simple_operator_result.cpp).
  void GetResultSub(ZPProcessControl* control, const ZPResultDesc* request) override;
  void ConnectReference(ZPOperatorReference* reference, uint32_t point) override;
  void DisconnectReference(ZPOperatorReference* reference) override;
  int32_t Save(ZPChunkWriter* writer) override;

  // New virtual operations, in slot order.
  // Non-zero means failed or aborted.
  virtual int32_t DoTheProcessing(ZPSimpleOpParams* params) = 0;
  virtual void AddPalettes(ZPRouteDesc* route);
  // Packet types, asked with index 0, 1, 2, ... until 0: bitmap for index 0.
  virtual uint32_t EnumInPackets(int32_t index, const ZPResultDesc* request);
  virtual uint32_t EnumOutPackets(int32_t index, const ZPResultDesc* request);
  virtual uint32_t EnumInvalidOutPackets(int32_t index, const ZPResultDesc* request);
  virtual void TransformOutputMetrics(ZPOutputMetrics* metrics, const ZPResultDesc* request);
  virtual void ConfirmMainInputResultDesc(ZPResultDesc& input, const ZPOutputMetrics& metrics);
  virtual void EnumOperatorReferences(ZPOperatorReferenceList* list);
  virtual void ResetChannels();
  // True when the reader's "OpType" and two words name this operator's class.
  virtual bool ValidateClassInfo(ZPChunkReader* reader);
  virtual void SavePreset(ZPChunkWriter* writer, ZPChannelFolder* folder);
  virtual void Reset();
  virtual uint32_t GetSelectionMode();
  // Stores the active snapshot index in the id's snapshot word and clears the word before.
  virtual void AdjustCacheID(ZPCacheID* id, ZPViewOptions* options);

  ZPSnapShotManager* GetSnapShotManager() { return &snapshots_; }
  // Flushes the cached results made with snapshot `index` (and damages the consumers).
  void DamageSnapShot(uint32_t index);
  // "ScriptInfo" 3 5 1 with the preset version, then an empty line; 1 when written.
  int32_t SavePresetHeader(ZPChunkWriter* writer);

  // Cache tests for DamageSelective: the id was made with the active snapshot of the
  // operator in `data`; with the snapshot whose index `data` points to.
  static int32_t ActiveSnapShotTest(const ZPCacheID& id, void* data);
  static int32_t SnapShotTest(const ZPCacheID& id, void* data);

  // GetOwnStillSpan for a kind whose processing reads nothing of the time but its channels:
  // still while its input is, within its trim range (outside it, not answered). The base
  // does not answer for its kinds: their processing may read the time.
  bool GetProcessedStillSpan(double frame, ZPStillSpan* span);

  int32_t GetTrimOffset() const { return trimOffset_; }
  int32_t GetTrimIn() const { return trimIn_; }
  int32_t GetTrimOut() const { return trimOut_; }

 protected:
  // Each answers 1 when everything was written.
  int32_t SaveSnapShots(ZPChunkWriter* writer);
  int32_t SaveTrimInfo(ZPChunkWriter* writer);
  int32_t SaveClassInfo(ZPChunkWriter* writer);
  // Limits the processed output to the input's selection (document/apply_selection.cpp).
  void ApplySelection(ZPSimpleOpParams* params);

 private:
  // The clean-up of the render driver's processing section (simple_operator_result.cpp).
  static void SectionCleanupFunc(void* table, const ZPProcessSection::ThreadList* threads);

  bool IsRoot(const ChannelHeader* channel) const;
  // The input's last frame: its frame count less one (one frame without a main input).
  int32_t InputLastFrame();
  // Logs to the script-loading log of the workspace.
  static void LogScriptError(const char* text, int32_t type);
  void ReadSnapShotSlot(ZPChunkReader* reader);
  void ReadTrim(ZPChunkReader* reader);
  // Frees the scratch folder of an out-of-range "SetCurrentSnapShot" once its lines are read.
  void DropScratchFolder();

  mutable std::unique_ptr<ZPChannelFolder> root_;
  ZPOperatorReference* mainInput_ = nullptr;
  ZPSnapShotManager snapshots_;
  int32_t trimOffset_ = 0;
  int32_t trimIn_ = 0;
  int32_t trimOut_ = -1;
  std::unique_ptr<ZPChannelFolder> scratch_;
};
