#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "document/operator_palette.h"
#include "document/script_interface.h"
#include "platform/kw/node_list.h"
#include "platform/kw/time_value.h"
#include "platform/kwclass/base.h"
#include "render/process_node.h"
#include "render/process_section.h"

class ChannelHeader;
class EntryNode;
class KWCGUID;
class KWCList;
class MLMatrix33;
struct KWMenu;
class ZPChannelBase;
class ZPChannelListBuilder;
class ZPOperatorClipBoard;
class ZPProcessControl;
class ZPResultDesc;
class ZPStaticFormat;
class ZPUndoContext;
class ZPView;
class ZPViewOptions;
class ZPViewPane;
struct KWBitmap;
struct ZPConnectionInfo;
struct ZPInputParams;
template <typename T>
struct KWRectT;
class ZPChannelFolder;
class ZPChunkReader;
class ZPChunkWriter;
class ZPGlobalOptions;
class ZPMarker;
class ZPOperator;
class ZPOperatorDesc;
class ZPOperatorReference;
class ZPOutputInfo;
class ZPRouteDesc;
struct KWKeySection;
struct TrimInfo;

// The operator's place in the workspace's operator list.
class ZPWorkspace;

// A stretch of an operator's node frames, [first, end), over which its result stays the same.
struct ZPStillSpan {
  double first = -std::numeric_limits<double>::infinity();
  double end = std::numeric_limits<double>::infinity();
};

struct ZPOperatorLink : MinNode {
  ZPOperator* op = nullptr;
  ZPWorkspace* workspace = nullptr;  // the workspace whose list holds the node, if any
};

// A node of the operator graph: one layer, effect, source or composite of a workspace. Operator
// kinds derive from it. It owns its cache (as a process node), writes itself as a script
// section, and is joined to other operators by references: the places where it is used and
// its own inputs. It turns every change of a channel, an input or the graph into cache damage
// that runs downstream and into notifications for the user interface.
//
// Operators are allocated zero-filled, so fields that no constructor sets start at 0; they
// are deleted only through DeleteThis. Main thread only.
class ZPOperator : public ZPProcessNode, public ZPScriptInterface {
 public:
  // Key-section commands.
  static constexpr uint32_t kExtendInPoint = 69;
  static constexpr uint32_t kExtendOutPoint = 70;
  // Capability bits.
  static constexpr uint32_t kCapRendersFields = 0x1;
  static constexpr uint32_t kCapOutputSettings = 0x2;
  static constexpr uint32_t kCapChannelEditStatus = 0x4;
  // Frames of the operator may be pulled on several threads at once: its render keeps nothing
  // of one pull in the operator, or guards what it keeps. A frame whose tree holds an operator
  // without it is pulled on one thread at a time.
  static constexpr uint32_t kCapRendersConcurrently = 0x8;

  using RenderTag_t = int32_t;

  static void* operator new(size_t size);
  static void* operator new[](size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void* operator new[](size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete[](void* block) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;
  static void operator delete[](void* block, const std::nothrow_t&) noexcept;

  ZPOperator(const ZPOperator&) = delete;
  ZPOperator& operator=(const ZPOperator&) = delete;
  // Frees the GUID and the outputs, unlinks the operator and leaves the operator manager,
  // so references to its id resolve to null.
  ~ZPOperator() override;

  // Virtual operations, in slot order. Operations whose behaviour belongs to the render pull,
  // the workspace tree's editing or the operator menu have their least answer here.

  // The render pull (document/operator_pull.cpp): cache look-ups, the field split, then
  // GetResultSub for what is left. True when the request was aborted. After false a packet
  // whose getter is empty could not be made: the caller has no frame, never a blank one.
  bool GetResult(ZPProcessControl* control, ZPResultDesc& request) override;
  // GetOutputMetricsSub on a descriptor of `params` at this operator's node time.
  void GetOutputMetrics(ZPOutputMetrics* metrics, const ZPInputParams& params) override;
  void GetStaticFormat(ZPStaticFormat* format) override = 0;
  bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions* options) override = 0;
  void UpdateRenderRegion(double time, KWRectT<long>& region) override;
  // The first frame of the still span around `time` (GetStillSpan); with fields, the span
  // must also hold the field half a frame later.
  bool GetStillTime(const KWTimeValue& time, int32_t fieldOrder, KWTimeValue* still) override;

  // Edges. AddReference is called on the operator to be used: `parent` null makes a root
  // reference. An existing edge for the same parent and point is answered unchanged.
  virtual ZPOperatorReference* AddReference(ZPOperator* parent, uint32_t point, MinNode* position);
  // Called on the parent: the parent forgets the edge; the reference stays linked.
  virtual void RemoveReference(ZPOperatorReference* reference);
  // Connection points: the parent keeps the point of each of its input references.
  virtual uint32_t GetConnectionPoint(ZPOperatorReference* reference);
  virtual int32_t GetNumConnections() = 0;
  virtual void GetConnectionInfo(int32_t index, ZPConnectionInfo* info) = 0;
  virtual int32_t GetNumDynamicConnectionTypes();
  // Writes an empty name and 1.
  virtual void GetDynamicConnectionInfo(int32_t index, char* name, int32_t* out);
  virtual uint32_t CreateDynamicConnection(int32_t index, ZPOperator* input, double time);
  virtual ChannelHeader* GetDescendantOwnerObject(uint32_t point);
  virtual ChannelHeader* GetDescendantOwnerObject(ZPOperatorReference* reference);
  virtual ZPChannelFolder* GetDescendantOwnerObject(uint32_t point, ZPChannelFolder* unused);
  virtual ZPChannelFolder* GetDescendantOwnerObject(ZPOperatorReference* reference,
                                                    ZPChannelFolder* unused);
  virtual int32_t InputAffectsOutput(uint32_t point);
  virtual uint32_t GetMainConnectionPoint() = 0;
  virtual uint32_t GetFirstPrimaryConnectionPoint();
  // The input connected at `point`, or null.
  virtual ZPOperatorReference* GetReferenceFromConnectionPoint(uint32_t point) = 0;
  virtual bool IsPassThrough(const ZPResultDesc& request);
  // A new operator view of this operator for `pane`, over a copy of `route`; null when it
  // cannot be allocated. `flags` and `options` are for kinds with views of their own.
  // Null as well when no viewer registered how to make operator views.
  virtual ZPView* CreateView(ZPViewPane* pane, ZPRouteDesc* route, uint32_t* flags,
                             uint32_t options);
  virtual void ShowUI(ZPRouteDesc* route);
  virtual void HideUI();
  virtual int32_t HasMenu();
  virtual void SetupMenu();
  virtual void CleanupMenu();
  virtual void UpdateMenu();
  // The key-section actions 69 and 70 at the route's current frame.
  virtual void ActionFunc(ZPRouteDesc* route, uint32_t id, KWMenu* menu);
  virtual void AdjustLayerAccess(ZPOperator* layer);
  // The frames the cache holds in memory for `options`, in time order (equal seconds once).
  // Any thread: the cache manager copies them under its lock.
  virtual std::vector<KWTimeValue> ListCachedFrames(const ZPGlobalOptions& options);
  // The frames whose picture the cache holds in memory for `options`, in time order, once
  // each: every cached time, and each whole frame from `first` to `last` (finite node frames)
  // away from one of them within a still span held under its first frame (GetStillTime),
  // which a request at that frame gets from the cache without a render. What a user is shown
  // as cached. Thread of the render (it reads channels): the main thread in the application.
  std::vector<KWTimeValue> ListCachedFramesIn(const ZPGlobalOptions& options, double first,
                                              double last);
  // Appends the "Add Operator" submenu (every operator kind) to the menu being built; null.
  virtual KWMenu* GetWorkspaceContextualMenu(ZPRouteDesc* route, ChannelHeader* channel);
  virtual KWMenu* GetWorkspaceContextualMenu(ZPRouteDesc* route, const ZPChannelFolder* folder);
  // The map from the own space of the shapes `folder` holds (a layer's pixels) to the
  // operator's document coordinates at `time`; false when they have none (document
  // coordinates). New shapes drawn in such a folder take that space.
  virtual bool GetShapeSpace(const ZPChannelFolder* /*folder*/, double /*time*/,
                             MLMatrix33* /*toDocument*/) {
    return false;
  }
  virtual ChannelHeader* RootChannel() const;
  // The folder at the top of the operator's channels.
  virtual ZPChannelFolder* GetRootChannel() const = 0;
  virtual void BuildChannelHierarchy(ZPChannelListBuilder* builder, EntryNode* entry,
                                     ZPOperatorReference* reference) = 0;
  virtual ZPOperatorReference* GetNextOperator();
  // The trim range of a channel with a time bar: 1 when the operator has one, else 0.
  virtual int32_t GetTrimInfo(ChannelHeader* channel, TrimInfo* info);
  virtual void SetTrimInfo(ChannelHeader* channel, TrimInfo* info);
  virtual int32_t GetThingEnableState(ChannelHeader* channel);
  virtual void SetThingEnableState(ChannelHeader* channel, int32_t state);
  virtual KWBitmap* GetThingEnableIcon(ChannelHeader* channel, int32_t state);
  // Renames a channel of this operator; kinds with naming rules of their own apply them here.
  virtual void SetName(ChannelHeader* channel, const char* name);
  // Key edits ask first (0 refuses the key) and report the key made, at the unremapped frame.
  virtual int32_t CanInsertKeyframe(ChannelHeader* channel, int32_t frame);
  virtual void InsertedKeyframe(ChannelHeader* channel, int32_t frame);
  // The frame a channel's first key goes to when a value is set in animate mode.
  virtual int32_t QueryFirstKeyframe(ChannelHeader* channel);
  // The next (previous) key of any channel of the operator; `time` when there is none.
  virtual double GetNextKeyframe(double time);
  virtual double GetPrevKeyframe(double time);
  // The next (previous) marker of `folder` (the root folder when null or not the operator's).
  virtual KWCShdPtr<ZPMarker> GetNextMarker(double time, const ZPChannelFolder* folder,
                                            int32_t option);
  virtual KWCShdPtr<ZPMarker> GetPrevMarker(double time, const ZPChannelFolder* folder,
                                            int32_t option);
  // Forwards the channel's header (null stays null).
  virtual void ChannelChanged(const ZPChannelBase* channel, int32_t final);
  // A channel of this operator changed; `final` 0 while the change is still interactive.
  // The workspace is marked dirty before the change is posted.
  virtual void ChannelChanged(ChannelHeader* channel, int32_t final);
  virtual void ChannelOrderChanged(ZPOperatorReference* from, const ZPChannelFolder* fromFolder,
                                   ZPOperatorReference* to, const ZPChannelFolder* toFolder);
  // Moves the operator of `from` onto the operator of `to` (it becomes that operator's
  // consumer); refused with message 5926 when it would close a cycle. Recorded for undo.
  virtual void ChannelOrderChanged(ZPOperatorReference* from, ChannelHeader* fromChannel,
                                   ZPOperatorReference* to, ChannelHeader* toChannel);
  // Another operator's row dropped onto this operator's row in a channel list. With `test`
  // non-zero only asks whether this operator would take it; otherwise takes it (as a new input,
  // recorded for undo). Non-zero when taken (or, testing, when it would be). The base takes
  // nothing: the list then reorders as for any drop.
  virtual int32_t DropOperator(ZPOperator* dropped, int32_t test);
  virtual void ChannelEntrySelected(ZPChannelBase* channel, uint32_t qualifier);
  // A channel list asks for the selection of `channel` to change (null: to clear it);
  // `qualifier` says how (0x400: from the channel's own highlight request).
  virtual void ChannelEntrySelected(ChannelHeader* channel, uint32_t qualifier);
  // Tree editing (document/operator_edit.cpp). The base acts only when the channel is the
  // operator's root channel: Delete bridges the operator out of its chain and frees it,
  // Copy and DuplicateStart add it to the clipboard (1; 0 for another channel), Paste and
  // DuplicateEnd insert every clipboard of the operator manager at this operator.
  virtual void Delete(ZPOperatorReference* reference, const ZPChannelFolder* folder,
                      ZPUndoContext* undo);
  virtual void Delete(ZPOperatorReference* reference, ChannelHeader* channel, ZPUndoContext* undo);
  virtual int32_t Copy(ZPOperatorClipBoard* clipboard, const ZPChannelFolder* folder);
  virtual int32_t Copy(ZPOperatorClipBoard* clipboard, ChannelHeader* channel);
  virtual void Paste(ZPChannelFolder* folder, ZPUndoContext* undo);
  virtual void Paste(ChannelHeader* channel, ZPUndoContext* undo);
  virtual int32_t DuplicateStart(ZPOperatorClipBoard* clipboard, ZPChannelFolder* folder);
  virtual int32_t DuplicateStart(ZPOperatorClipBoard* clipboard, ChannelHeader* channel);
  virtual void DuplicateEnd(ZPChannelFolder* folder, ZPUndoContext* undo);
  virtual void DuplicateEnd(ChannelHeader* channel, ZPUndoContext* undo);
  virtual uint32_t GetChannelEditStatus(ZPChannelBase* channel);
  virtual uint32_t GetChannelEditStatus(ChannelHeader* channel);
  // Asks the view manager to show the operator (flags: ShowChannelFlags).
  virtual void ShowChannel(const ZPChannelFolder* folder, ZPRouteDesc* route, int32_t select,
                           bool activate);
  virtual void ShowChannel(ChannelHeader* channel, ZPRouteDesc* route, int32_t select,
                           bool activate);
  virtual void EmptyClipBoard();
  virtual int32_t IsClipBoardEmpty();
  virtual void ClearCurrentObjects();
  virtual bool DefinesScopeFor(ZPOperatorReference& reference);
  // Commands addressed to the operator's section; `reader` may be null.
  virtual void ExecuteCommand(uint32_t token, ZPChunkReader* reader);
  virtual uint32_t StringToToken(const char* word);
  virtual void SelectSetup(int32_t mode);
  virtual uint32_t GetCapabilities();
  virtual void GetDescendantFrameOffset(ZPOperatorReference* reference, const KWTimeValue& time,
                                        KWTimeValue* offset);
  virtual int32_t AskInstanceOptions(const ZPGlobalOptions& options, uint32_t* instanceOptions);
  virtual void MakeToolCatalog(ZPView* view);
  virtual void GetReferencedFiles(KWCList* files, int32_t mode);
  virtual void SlipChannel(ChannelHeader* channel, double offset, int32_t mode, double time);
  virtual void GetChannelsToUndoSlip(ChannelHeader* channel, std::vector<ChannelHeader*>& channels);
  virtual void GetOutputMetricsSub(ZPOutputMetrics* metrics, const ZPResultDesc* request) = 0;
  virtual void GetResultSub(ZPProcessControl* control, const ZPResultDesc* request) = 0;
  // The operator's results are no longer valid: marks the workspace dirty, flushes the whole
  // cache and damages the consumers.
  virtual void Damage();
  virtual void ConnectReference(ZPOperatorReference* reference, uint32_t point) = 0;
  virtual void DisconnectReference(ZPOperatorReference* reference) = 0;
  // A consumer learns that the input `reference` changed.
  virtual void DamageFrom(ZPOperatorReference* reference);
  // The operator's own data; the default writes nothing.
  virtual int32_t Save(ZPChunkWriter* writer);
  // The kind's part of GetStillSpan: narrows `span` to the frames around `frame` over which
  // what the kind renders stays the same, given channels that do not change with time (the
  // inputs are the kind's to ask, through NarrowToInput, as only it knows which it pulls at
  // which time). False when it cannot tell: the base's answer, so a kind that reads the time
  // in a way of its own (a movie's frames, a seeded noise) is never taken for still.
  virtual bool GetOwnStillSpan(double frame, ZPStillSpan* span);


  // The stretch of node frames around `frame` over which the operator's result is the same
  // picture (document/operator_still.cpp): none (false) while a channel of its own has keys
  // that differ or runs an expression (which may read the time or other channels), and
  // otherwise what its kind's GetOwnStillSpan leaves. The cache keeps a result made anywhere
  // in the span under the span's first frame, so a picture that cannot change is made once.
  bool GetStillSpan(double frame, ZPStillSpan* span);

  // Deletes the operator; its references must already be gone (FreeBranch).
  void DeleteThis();
  // `channel`, of this operator's tree, is about to be freed while the operator stays (a shape
  // deleted, an undo taking back its creation): the workspace tree and whoever keeps its rows,
  // the channel or anything below it let go of them while they are still alive. Call it
  // before the channel or any of its descendants is freed.
  void ChannelGoing(const ChannelHeader* channel);
  // The keys of `channel` are about to be freed or replaced while the channel stays: whoever
  // keeps them lets go.
  void KeysGoing(const ChannelHeader* channel);
  int32_t IsDeleted() const { return deleted_; }

  uint32_t GetUniqueID() const { return uniqueID_; }
  // Renumbers the operator (a paste gives its new operators consecutive ids); its script
  // section's instance number follows.
  void SetUniqueID(uint32_t id);
  // The descriptor that created the operator; null for operators made without one.
  ZPOperatorDesc* GetOperatorDesc() const { return desc_; }

  // The checked entry for edges read from scripts: refuses an edge that would make `parent`
  // an input of itself, directly or through other operators, logging a warning to the
  // workspace's script-loading log; null then.
  ZPOperatorReference* AddReferenceChecked(ZPOperator* parent, uint32_t point, MinNode* position);
  // Gives every use of this operator to `replacement` (keeping uses by the replacement
  // itself); a top-level operator results when none is left.
  void MoveOutputRefsToOperator(ZPOperator* replacement);
  ZPOperatorReference* GetMainInput();

  // The references through which this operator is used, and its inputs, in order.
  List& GetReferences() { return references_; }
  List& GetInputs() { return inputs_; }
  int32_t GetReferenceCount() const { return List_Entries(&references_); }
  // The mark of graph walks that visit each operator once.
  int32_t GetTraverseFlag() const { return traverse_; }
  void SetTraverseFlag(int32_t flag) { traverse_ = flag; }

  // Flushes the whole cache (Damage) or the selected entries, marking the workspace dirty,
  // and damages the consumers. One outermost Damage, DamageSelective or DamageDependents call
  // is one damage wave: it crosses each reference at most once.
  void DamageSelective(ZPCacheSelector selector, void* data);
  void DamageDependents();

  // 1 when `a` feeds `b` (null `b`: this operator), directly or through other operators.
  int32_t IsParentOf(ZPOperator* a, ZPOperator* b = nullptr);
  // True when a consumer downstream defines a scope for the use of this operator.
  bool IsInScope();

  const KWCGUID* GetGUID() const { return guid_.get(); }
  void SetGUID(const KWCGUID* guid);
  void GenerateGUID();

  int32_t IsSelected() const { return selected_; }
  void SetSelected(int32_t selected, int32_t withOutputs);
  RenderTag_t GetRenderTag() const { return renderTag_; }
  void SetRenderTag(RenderTag_t tag) { renderTag_ = tag; }
  int32_t IsTaggedForRendering() const { return renderTag_ == 1 ? 1 : 0; }
  int32_t GetRenderID() const { return renderID_; }
  void SetRenderID(int32_t id) { renderID_ = id; }

  // Outputs, owned; the operator deletes them when it is deleted.
  int32_t GetOutputEntries() const { return static_cast<int32_t>(outputs_.size()); }
  // Appends `output` (null is ignored); the operator becomes its parent.
  void AddOutputInfo(std::unique_ptr<ZPOutputInfo> output);
  ZPOutputInfo* GetOutputInfo(int32_t index) const;
  // Appends a new output named by string 5158 and its number; null without memory.
  ZPOutputInfo* AddOutputInfo(int32_t selected);
  // The same with a copy of `source`'s settings, its file dropped; null for a null source.
  ZPOutputInfo* AddOutputInfo(int32_t selected, ZPOutputInfo* source);
  // Puts `output` at `index` (clamped to the list); the operator becomes its parent.
  void InsertOutputInfo(std::unique_ptr<ZPOutputInfo> output, int32_t index);
  // The first output for null, else the one after `prev`; null at the end or for an output
  // that is not this operator's.
  ZPOutputInfo* GetNextOutputInfo(const ZPOutputInfo* prev) const;
  // The 0-based position; -1 for null or an output of another operator.
  int32_t GetOutputIndex(const ZPOutputInfo* output) const;
  // Unlink and delete; nothing for outputs that are not in the list.
  void RemoveOutputInfo(ZPOutputInfo* output);
  void RemoveOutputInfo(int32_t index);
  void RemoveAllOutputInfo();
  // Moves the output itself one place nearer the head (`up` non-zero) or the tail, keeping
  // every setting and its instance number; answers its new index, -1 when it is not listed.
  int32_t MoveOutputInfo(ZPOutputInfo* output, int32_t up);
  int32_t MoveOutputInfo(int32_t index, int32_t up);

  // The root channel's name must be validated again: at once (`now` 1) or on the workspace's
  // next rebuild.
  void UpdateName(int32_t mode, int32_t now);

  // Parameter palettes opened for the operator, kept in its vpList (not owned until DeleteThis
  // deletes them).
  void AddViewPalette(ZPOperatorPalette* palette);
  void RemoveViewPalette(ZPOperatorPalette* palette);
  // The operator's open palette with palette id `id`, or null.
  ZPOperatorPalette* FindPalette(uint32_t id) const;
  const std::vector<ZPOperatorPalette*>& GetViewPalettes() const;
  ZPViewPaletteList& GetPaletteList() { return palettes_; }

  // Writes the operator's whole section; non-zero on success.
  int32_t MainSave(ZPChunkWriter* writer);
  int32_t WriteScript(ZPChunkWriter* writer) override;
  // Formats the arguments in the C locale, with no length limit, and runs the command on a
  // reader over the text (a null reader when none could be made). Names and paths must come
  // quoted by the script writer's quoting, never as a raw %s.
  void ExecuteCommand(uint32_t token, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // The output at `time` and `frameRate` rendered with `options`: 1 with `metrics` filled, 0
  // (metrics untouched) when the operator cannot tell; kinds that render answer.
  virtual int32_t GetOutputMetrics(double time, double frameRate, const ZPGlobalOptions& options,
                                   ZPOutputMetrics& metrics);

  // Move a folder's trim in (out) point to `time`; nothing for a folder without a time bar
  // that is selectable and editable. Recorded for undo first.
  static void ExtendInPoints(ZPChannelFolder* folder, double time);
  static void ExtendOutPoints(ZPChannelFolder* folder, double time);

  // The "Operator" key section shared by all operators, bound by the first one made.
  KWKeySection* GetKeySection() const { return keySection_; }
  static KWKeySection* GetOperatorKeySection();
  // Releases the binding (the operator manager, at exit).
  static void ReleaseOperatorKeySection();

  ZPOperatorLink* GetWorkspaceLink() { return &workspaceLink_; }

  // A word the operator graph may set for the next interactive render: while it is 0 a
  // degraded render passes its reduced quality down to the inputs. The operator view reads
  // it before such a render and clears it.
  int32_t GetPassDownWord() const { return passDownWord_; }
  void SetPassDownWord(int32_t word) { passDownWord_ = word; }

  // The display mesh (document/operator_mesh.cpp): line segments in normalised output
  // coordinates (0 to 1 across the output), drawn over the operator's frames. Building merges
  // end points that meet on the 17-bit fixed-point grid and drops repeated edges, so an edge
  // two triangles share is kept once.
  struct MeshEdge {
    double x1, y1, x2, y2;
  };
  // Adds one edge to the mesh under construction.
  void Set_Mesh_Edge(float x1, float y1, float x2, float y2);
  // Turns the mesh under construction into the mesh; nothing when nothing was added.
  void Mesh_Build_Complete();
  // Replaces the mesh by `count` triangles of six floats each (x0, y0, x1, y1, x2, y2).
  void Set_Mesh(int32_t count, const float* triangles);
  // Removes the mesh.
  void Clear_Mesh();
  // The mesh's edges; empty when the operator has none.
  const std::vector<MeshEdge>& GetMeshEdges() const;

 protected:
  // The common hierarchy: the root channel heads the entry, its children below it.
  void BuildRootChannelHierarchy(ZPChannelListBuilder* builder, EntryNode* entry,
                                 ZPOperatorReference* reference);
  explicit ZPOperator(uint32_t uniqueID) : ZPOperator(uniqueID, nullptr, nullptr) {}
  ZPOperator(uint32_t uniqueID, ZPOperatorDesc* desc) : ZPOperator(uniqueID, desc, nullptr) {}
  // Takes `cache` (null: the operator makes its own).
  ZPOperator(uint32_t uniqueID, ZPOperatorDesc* desc, std::unique_ptr<ZPCacheManager> cache);

  // Narrows `span` (this operator's frames at `rate`) to the frames over which `input`, asked
  // for this operator's frame less `offset`, gives the same result; false when it has none.
  static bool NarrowToInput(ZPOperator& input, double frame, double offset, double rate,
                            ZPStillSpan* span);

  void SetKeySection(KWKeySection* section) { keySection_ = section; }
  // The view-manager flags ShowChannel asks for: 0x1 when `select` is non-zero, else 0x11.
  static uint32_t ShowChannelFlags(int32_t select) { return select ? 0x1u : 0x11u; }

 private:
  struct DamageWave;

  // The clean-up of a field render's processing section: flushes the partly woven result
  // and the fields it holds from the cache and releases them.
  static void FieldSectionCleanupFunc(void* record, const ZPProcessSection::ThreadList* threads);

  int32_t traverse_ = 0;
  uint32_t uniqueID_;
  List references_;
  List inputs_;
  ZPViewPaletteList palettes_;
  ZPOperatorDesc* desc_ = nullptr;
  KWKeySection* keySection_ = nullptr;
  ZPOperatorLink workspaceLink_;
  int32_t deleted_ = 0;
  int32_t passDownWord_ = 0;
  int32_t renderID_ = -1;
  RenderTag_t renderTag_ = 0;
  int32_t selected_ = 1;
  std::vector<std::unique_ptr<ZPOutputInfo>> outputs_;
  std::unique_ptr<KWCGUID> guid_;
  struct MeshState;
  struct MeshStateDeleter {
    void operator()(MeshState* state) const;
  };
  std::unique_ptr<MeshState, MeshStateDeleter> mesh_;
};

// Makes the view an operator shows in a pane when its kind has no view of its own; the view
// copies `route`. The viewer registers it when the library loads; until then operators make
// none.
using ZPOperatorViewMaker = ZPView* (*)(ZPViewPane* pane, ZPRouteDesc* route, ZPOperator* op);
void SetOperatorViewMakerZP(ZPOperatorViewMaker maker);

// Replaces the display mesh of `op` by a test grid: 15 × 15 cells across the output, each
// split by the diagonal from its top-right to its bottom-left corner (705 edges). Nothing for
// null.
void Create_Mesh(ZPOperator* op);
