// The view set-up of workspace scripts: written at the end of a saved workspace, read back
// through the script interpreter's view set-up hook.

#include <algorithm>
#include <array>
#include <memory>
#include <new>

#include "core/services.h"
#include "display/view_lut.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "document/script_manager.h"
#include "document/token_command.h"
#include "document/view_setup_reader.h"
#include "document/workspace.h"
#include "platform/kw/node_list.h"
#include "viewer/view.h"
#include "viewer/view_descriptor.h"
#include "viewer/view_manager.h"
#include "viewer/view_options.h"
#include "viewer/view_pane.h"

namespace {

// A "ViewOptions" line never holds more words than this: a larger count is damage.
constexpr uint32_t kMaxViewOptionWords = 4096;

// Layouts a monitor's pane container knows.
constexpr int32_t kFirstLayout = 1;
// Both bounds are inclusive: a monitor record asking for layout 0 or 7 leaves that monitor's panes
// as they are.
constexpr int32_t kLastLayout = 6;

// The first operator of the workspace's root references; null without one.
ZPOperator* FirstRootOperator() {
  // The host services are checked first, so the current workspace is never asked for while there
  // are none.
  ZPWorkspace* workspace = GetHostServicesZP() ? CurrentWorkspaceZP() : nullptr;
  if (!workspace)
    return nullptr;
  List& roots = workspace->GetRootList();
  // The walk ends at the node that has no successor. That node closes the list and is not an
  // entry, so an empty list answers null without looking at any reference.
  for (MinNode* node = roots.lh_Head.ln_Succ; node && node->ln_Succ; node = node->ln_Succ) {
    ZPOperatorReference* reference = ZPOperatorReference::FromLink(node);
    if (ZPOperator* op = reference ? reference->GetOperator() : nullptr)
      return op;
  }
  return nullptr;
}

}  // namespace

// The hooks are static functions that look the manager up each time they run, so none of them
// holds a pointer to a particular manager.
void ZPViewManager::RegisterScriptHooks() {
  SetViewSetupReaderZP(&ZPViewManager::ViewSetupReader);
  SetViewSetupWriterZP(&ZPViewManager::ViewSetupWriter);
  SetViewSetupLoadHookZP(&ZPViewManager::ViewSetupLoadStep);
  ZPViewLutSlotHooks lutHooks;
  lutHooks.exchange = &ZPViewManager::ExchangeLutSlot;
  lutHooks.refreshViews = &ZPViewManager::RefreshLutViews;
  SetViewLutSlotHooksZP(lutHooks);
}

// Each hook is cleared only while it is still this class's own, so a hook that someone else has
// installed in the meantime stays in place.
void ZPViewManager::UnregisterScriptHooks() {
  if (GetViewSetupReaderZP() == &ZPViewManager::ViewSetupReader)
    SetViewSetupReaderZP(nullptr);
  if (GetViewSetupWriterZP() == &ZPViewManager::ViewSetupWriter)
    SetViewSetupWriterZP(nullptr);
  if (GetViewSetupLoadHookZP() == &ZPViewManager::ViewSetupLoadStep)
    SetViewSetupLoadHookZP(nullptr);
  // The two LUT hooks were installed as a pair, so the exchange function stands for both and the
  // pair is cleared together.
  if (GetViewLutSlotHooksZP().exchange == &ZPViewManager::ExchangeLutSlot)
    SetViewLutSlotHooksZP(ZPViewLutSlotHooks());
}

// Ownership of the LUT moves in and out. Without a manager the caller gets its own LUT back, so
// nothing is lost.
std::unique_ptr<ZPViewLut> ZPViewManager::ExchangeLutSlot(int32_t slot,
                                                          std::unique_ptr<ZPViewLut> lut) {
  ZPViewManager* views = GetManager();
  return views ? views->ExchangeDisplayLut(slot, std::move(lut)) : std::move(lut);
}

void ZPViewManager::RefreshLutViews() {
  if (ZPViewManager* views = GetManager())
    views->RefreshViews();
}

int32_t ZPViewManager::ViewSetupReader(uint32_t token, ZPChunkReader& reader) {
  ZPViewManager* views = ViewManagerZP();
  return views ? views->ReadViewSetup(token, reader) : 0;
}

void ZPViewManager::ViewSetupWriter(ZPChunkWriter& writer) {
  if (ZPViewManager* views = ViewManagerZP())
    views->WriteScript(writer);
}

// Forgets the pane chosen by an earlier record. Until the next SetCurrentView record picks one,
// the pane records are declined with 0 and cannot land in a pane left over from before.
void ZPViewManager::ViewSetupLoadStep() {
  if (ZPViewManager* views = ViewManagerZP())
    views->loadingPane_ = nullptr;
}

// True while a file is being imported or when there is no user interface. Records that would
// rearrange the open workspace's panes check this first.
bool ZPViewManager::IsViewSetupGated() {
  const ZPScriptManager* scripts = ZPScriptManager::GetManager();
  return (scripts && scripts->GetImporting()) || !UserInterfaceZP();
}

int32_t ZPViewManager::ReadViewSetup(uint32_t token, ZPChunkReader& reader) {
  // The records are the manager's commands only where it has a user interface.
  if (!UserInterfaceZP())
    return 0;
  // The records depend on their order: SetCurrentView stores the pane in loadingPane_, and the
  // settings, operator, descriptor, options and LUT slot records after it act on that pane. The
  // monitor layouts and the three ViewLUT records carry their own target and need no pane.
  switch (token) {
    case kTokMon1ViewSetup: return Mon1ViewSetup(reader);
    case kTokMon2ViewSetup: return Mon2ViewSetup(reader);
    case kTokMon3ViewSetup: return Mon3ViewSetup(reader);
    case kTokMon4ViewSetup: return Mon4ViewSetup(reader);
    case kTokSetCurrentView: return SetCurrentView(reader);
    case kTokViewSettings: return ViewSettings(reader);
    case kTokViewOperator: return ViewOperator(reader);
    case kTokViewDescriptor: return ViewDescriptor(reader);
    case kTokViewOptions: return ViewOptions(reader);
    case kTokViewLut: return ViewLut(reader);
    case kTokViewLUTParams: return ViewLUTParams(reader);
    case kTokViewLUTSettings: return ViewLUTSettings(reader);
    case kTokViewLUTMap: return ViewLUTMap(reader);
    default: return 0;
  }
}

// The monitor counts from 0, so the Mon1 record passes 0. A missing or out-of-range layout changes
// nothing, yet the record still answers 1 as handled; only the gate makes it answer 0.
int32_t ZPViewManager::ReadMonitorSetup(ZPChunkReader& reader, int32_t monitor) {
  if (IsViewSetupGated())
    return 0;
  int32_t layout = 0;
  if (reader.NextLong(&layout) && layout >= kFirstLayout && layout <= kLastLayout)
    SetupPanes(layout, monitor);
  return 1;
}

int32_t ZPViewManager::Mon1ViewSetup(ZPChunkReader& reader) { return ReadMonitorSetup(reader, 0); }
int32_t ZPViewManager::Mon2ViewSetup(ZPChunkReader& reader) { return ReadMonitorSetup(reader, 1); }
int32_t ZPViewManager::Mon3ViewSetup(ZPChunkReader& reader) { return ReadMonitorSetup(reader, 2); }
int32_t ZPViewManager::Mon4ViewSetup(ZPChunkReader& reader) { return ReadMonitorSetup(reader, 3); }

int32_t ZPViewManager::SetCurrentView(ZPChunkReader& reader) {
  if (IsViewSetupGated())
    return 0;
  int32_t number = 0;
  // A record without a number keeps the pane chosen before. A number that has no pane stores null,
  // which makes the pane records that follow answer 0.
  if (reader.NextLong(&number))
    loadingPane_ = GetViewerPane(number);
  return 1;
}

int32_t ZPViewManager::ViewSettings(ZPChunkReader& reader) {
  if (IsViewSetupGated() || !loadingPane_)
    return 0;
  // A pane without a view loads nothing and the record still counts as handled. This is why the
  // writer puts the operator or descriptor record before the settings: the view has to exist by
  // now.
  if (ZPView* view = loadingPane_->GetView())
    view->LoadSettings(&reader);
  return 1;
}

int32_t ZPViewManager::ViewOperator(ZPChunkReader& reader) {
  if (IsViewSetupGated() || !loadingPane_)
    return 0;
  ZPRouteDesc* read = nullptr;
  reader.NextRouteDesc(&read);
  // The reader hands over a raw pointer. Taking ownership at once releases the route on every
  // return below, and the same holder later takes the fallback route.
  std::unique_ptr<ZPRouteDesc, ZPRouteDeleter> route(read);
  // A route that no longer leads anywhere still leaves the pane showing the workspace.
  if (!route)
    if (ZPOperator* first = FirstRootOperator())
      if (ZPRouteManager* routes = RouteManagerZP())
        route.reset(routes->CreateEasyRoute(first));
  if (!route)
    return 0;
  ShowOperatorInPane(route.get(), loadingPane_, 0, 1, true);
  return 1;
}

int32_t ZPViewManager::ViewDescriptor(ZPChunkReader& reader) {
  uint32_t partA = 0;
  uint32_t partB = 0;
  // Both halves of the class ID are read ahead of the checks, so a declined record has still
  // consumed its words.
  reader.NextLong(&partA);
  reader.NextLong(&partB);
  if (IsViewSetupGated() || !loadingPane_ || !GetHostServicesZP() || !CurrentWorkspaceZP())
    return 0;
  // A class ID with no known descriptor leaves the pane unchanged and the record still answers 1.
  if (ZPViewDescriptor* descriptor = FindViewDesc(ZPClassID(partA, partB)))
    ShowViewInPane(descriptor, loadingPane_);
  return 1;
}

int32_t ZPViewManager::ViewOptions(ZPChunkReader& reader) {
  // Options of the open workspace's panes are not the imported file's to change; a missing
  // user interface does not stop them (the records are not read then at all).
  const ZPScriptManager* scripts = ZPScriptManager::GetManager();
  if ((scripts && scripts->GetImporting()) || !loadingPane_)
    return 0;
  uint32_t count = 0;
  // The limit is tested before the loop because the count indexes a fixed array: 4096 words just
  // fit, 4097 are declined.
  if (!reader.NextLong(&count) || count > kMaxViewOptionWords)
    return 0;
  // Every word is read before anything is allocated: a damaged count costs nothing.
  std::array<uint32_t, kMaxViewOptionWords> read{};
  for (uint32_t n = 0; n < count; ++n)
    if (!reader.NextLong(&read[n]))
      return 0;
  // A count of 0 still allocates one word, so the pointer handed on refers to real storage and
  // null means only that the allocation failed.
  std::unique_ptr<uint32_t[]> words(new (std::nothrow) uint32_t[count == 0 ? 1 : count]);
  if (!words)
    return 0;
  std::copy(read.begin(), read.begin() + count, words.get());
  if (ZPView* view = loadingPane_->GetView()) {
    // The view is only lent the words, which are freed on return. A view without options drops
    // them and the record still answers 1.
    if (ZPViewOptions* options = view->GetViewOptions())
      options->RestoreViewOptions(words.get(), count);
    return 1;
  }
  // With no view in the pane yet, ownership of the words passes to the backup. The writer puts
  // options ahead of the operator or descriptor, so this is the path for a pane that is still
  // empty when they are read.
  BackupViewOptions(loadingPane_, ZPClassID(0xFFFFFFFFu, 0xFFFFFFFFu), std::move(words), count);
  return 1;
}

int32_t ZPViewManager::ViewLut(ZPChunkReader& reader) {
  int32_t slot = 0;
  if (!reader.NextLong(&slot))
    return 0;
  // Like the view settings, the slot belongs to the open workspace's panes.
  if (IsViewSetupGated())
    return 0;
  // Slot 0 is accepted here although the LUTs themselves are numbered from 1. A slot outside the
  // range leaves the pane's slot alone.
  if (loadingPane_ && slot >= 0 && slot <= kDisplayLutSlots)
    loadingPane_->SetLut(slot);
  return 1;
}

// Null has two meanings, told apart by the answer: 0 when the number could not be read, 1 when the
// slot is out of range and the record is to be skipped. With a LUT returned, the caller uses the
// answer of the LUT's own read instead.
ZPViewLut* ZPViewManager::ReadLutNumber(ZPChunkReader& reader, int32_t* answer) {
  int32_t number = 0;
  if (!reader.NextLong(&number)) {
    *answer = 0;
    return nullptr;
  }
  // A record of a slot that does not exist is passed over whole.
  *answer = 1;
  return number >= 1 && number <= kDisplayLutSlots ? InitDisplayLut(number) : nullptr;
}

// The slot number has been consumed by now, so the LUT reads on from the word after it. Neither
// the import check nor loadingPane_ plays a part in the three ViewLUT records.
int32_t ZPViewManager::ViewLUTParams(ZPChunkReader& reader) {
  int32_t answer = 0;
  if (ZPViewLut* lut = ReadLutNumber(reader, &answer))
    return lut->ReadParams(reader);
  return answer;
}

int32_t ZPViewManager::ViewLUTSettings(ZPChunkReader& reader) {
  int32_t answer = 0;
  if (ZPViewLut* lut = ReadLutNumber(reader, &answer))
    return lut->ReadSettings(reader);
  return answer;
}

int32_t ZPViewManager::ViewLUTMap(ZPChunkReader& reader) {
  int32_t answer = 0;
  if (ZPViewLut* lut = ReadLutNumber(reader, &answer))
    return lut->ReadMap(reader);
  return answer;
}

// The order written is the order the reader needs: layouts first so that the panes exist, then the
// LUTs, then each pane's SetCurrentView followed by the records that act on it.
void ZPViewManager::WriteScript(ZPChunkWriter& writer) {
  const ZPTokenCommand* table = GetHostCommandsZP();
  writer.ResetIndent();
  static constexpr uint32_t kMonitorTokens[kMonitors] = {kTokMon1ViewSetup, kTokMon2ViewSetup,
                                                         kTokMon3ViewSetup, kTokMon4ViewSetup};
  const int32_t monitors = GetMonitorCount();
  // The second bound keeps the index inside the token table should more monitors be reported than
  // it has entries.
  for (int32_t monitor = 0; monitor < monitors && monitor < kMonitors; ++monitor) {
    writer.StartChunk(table, kMonitorTokens[monitor]);
    writer.WriteLong(GetViewPaneMode(monitor));
    writer.EndChunk();
  }
  for (int32_t slot = 1; slot <= kDisplayLutSlots; ++slot)
    if (const ZPViewLut* lut = GetDisplayLut(slot))
      lut->WriteScript(writer, slot);

  // Numbers count every viewer pane, shown or empty, in index order: the number written is
  // the one GetViewerPane answers the pane for when the file is read.
  for (int32_t number = 0; ZPViewPane* pane = GetViewerPane(number); ++number) {
    const int32_t index = pane->GetIndex();
    if (index < 0 || index >= kViewerPaneIndexes || GetPane(static_cast<uint32_t>(index)) != pane)
      continue;
    ZPView* view = pane->GetView();
    // A skipped pane still uses up its number: with panes 0, 1 and 2 and no view in 1, the file
    // names 0 and 2.
    if (!view)
      continue;
    writer.StartChunk(table, kTokSetCurrentView);
    writer.WriteLong(number);
    writer.EndChunk();
    WriteViewOptions(writer, *view);
    // A route takes precedence, and a descriptor is written only for a persistent view without
    // one. A view with neither still gets its settings and LUT slot records.
    if (ZPRouteDesc* route = view->GetRoute()) {
      writer.StartChunk(table, kTokViewOperator);
      writer.WriteRouteDesc(route);
      writer.EndChunk();
    } else if (ZPViewDescriptor* descriptor = view->GetDescriptor();
               descriptor && descriptor->IsViewPersistent()) {
      const ZPClassID id = descriptor->ClassID();
      writer.StartChunk(table, kTokViewDescriptor);
      // PartA goes before PartB, the order in which ViewDescriptor reads them back.
      writer.WriteLongHex(id.PartA());
      writer.WriteLongHex(id.PartB());
      writer.EndChunk();
    }
    writer.StartChunk(table, kTokViewSettings);
    view->SaveSettings(&writer);
    writer.EndChunk();
    writer.StartChunk(table, kTokViewLut);
    writer.WriteLong(view->GetLut());
    writer.EndChunk();
  }
}

void ZPViewManager::WriteViewOptions(ZPChunkWriter& writer, ZPView& view) {
  ZPViewOptions* options = view.GetViewOptions();
  if (!options)
    return;
  std::unique_ptr<uint32_t[]> words(new (std::nothrow) uint32_t[kMaxViewOptionWords]);
  if (!words)
    return;
  // The options answer the end of what they stored, and the count is the distance from the start:
  // an end 12 words in gives 12. A null end, an empty result or an end beyond the buffer writes no
  // record.
  const uint32_t* end = options->StoreViewOptions(words.get(), kMaxViewOptionWords);
  if (!end || end <= words.get() || end > words.get() + kMaxViewOptionWords)
    return;
  const auto count = static_cast<uint32_t>(end - words.get());
  writer.StartChunk(GetHostCommandsZP(), kTokViewOptions);
  // The count leads the words, as ViewOptions expects. Buffer and reader share one limit, so a
  // record written here is never too long to read back.
  writer.WriteLong(static_cast<int32_t>(count));
  for (uint32_t n = 0; n < count; ++n)
    writer.WriteLong(static_cast<int32_t>(words[n]));
  writer.EndChunk();
}
