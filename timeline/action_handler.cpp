/*
 * Runs the expression and keyframe commands on the timeline's selected rows and opens the in-place
 * expression editor. DoAction passes a command to one private method; those that change channels
 * record undo items within one sequence and end with ReportChanged. A mouse edit takes a longer
 * path: the gadget sets row, text and placement, CanEditOnPress checks the press, ArmEdit sets a
 * due tick, and OnTick calls OpenCellEditor once it is reached. Both paths share rowToEdit_, text_
 * and the placement fields. Rows and channels are borrowed pointers, so TreeChanging drops them
 * when they may go.
 */
#include "timeline/action_handler.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_engine.h"
#include "channels/channel_header.h"
#include "channels/channel_undo_item.h"
#include "channels/expression.h"
#include "channels/expression_presets.h"
#include "core/error_log.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "palettes/expression_browser.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/file.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/gadget.h"
#include "platform/ui/item.h"
#include "timeline/expression_editor.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "timeline/timeline_palette.h"
#include "viewer/time_manager.h"
#include "viewer/view_manager.h"

namespace {

// Colour indices 1 .. 6 of selected curves.
constexpr uint32_t kSlotColors[6] = {0xCCCCFF, 0x9999FF, 0xFFCCFF, 0xFF99FF, 0xFF66FF, 0xFFAAAA};
constexpr uint32_t kPenDefaultCurve = 9;

// Undo texts and file request prompts.
constexpr uint32_t kStrMakeExpression = 5233;
constexpr uint32_t kStrRemoveExpression = 5236;
constexpr uint32_t kStrLoadExpression = 5242;
constexpr uint32_t kStrSaveExpression = 5243;

// Press flags: the first button; what keeps a press from editing (other buttons, Shift,
// Control, Alt, a contextual click).
constexpr uint32_t kPressButton = 0x1;
constexpr uint32_t kPressExcluded = 0x10806;
constexpr uint32_t kArmRefused = 0x40;
constexpr uint32_t kAnyButton = 0x7;
constexpr int32_t kArmDelay = 3;
// One plain counter without locking, so both tick functions belong on the main thread.
int32_t gEditTicks = 0;
constexpr int32_t kDefaultEditorHeight = 15;
constexpr int32_t kEditorRowInset = 5;

// The objects of the workspace changed: the lists and views show it.
constexpr uint32_t kNotifyObjectsChanged = 0x40000;

constexpr unsigned char kDegreeSign = 0xB0;
// The browser drives up to three channels.
constexpr size_t kPresetChannels = 3;

ZPChannelBase* ChannelOf(ChannelHeader* header) {
  return header != nullptr ? ZPChannelBase::FromHeader(header) : nullptr;
}

// The guard for the command methods: once it answers true, GetChannel() can be dereferenced
// without another null test.
bool IsChannelRow(const ZPFoldEntry* row) {
  return row != nullptr && row->IsChannelEntry() && row->GetChannel() != nullptr;
}

// The value at the timeline's frame as "%f" writes it, whatever the user's locale.
KWCString ValueScript(ChannelHeader* channel, const Timeline* timeline) {
  const double frame = timeline != nullptr ? timeline->GetCurrentFrame() : 0.0;
  double value = GetChannelValue(channel, frame, 1);
  // An infinite or undefined value has no "%f" form that works as a number in a script, so 0
  // stands in: 0.25 gives "0.250000", infinity gives "0.000000".
  if (!std::isfinite(value)) value = 0.0;
  return KWCString(std::string_view(kw::FormatFixed(value, 6)));
}

// A preset's script for a channel shown in percent or degrees: the preset speaks in the
// channel's display unit, the channel's value is a fraction or radians.
KWCString ScaledToUnit(const KWCString& script, const ChannelHeader* channel) {
  const ChannelInfo* info = channel->info;
  // Kept unsigned because 0xB0 held in a signed char is negative and would not compare equal to
  // kDegreeSign.
  const unsigned char unit = info != nullptr ? info->padChar : 0;
  const char* factor = unit == '%' ? " / 100.0;" : unit == kDegreeSign ? " * ( Math.PI / 180.0);"
                                                                       : nullptr;
  if (factor == nullptr) return script;
  // Trailing semicolons have to go first, or the factor would start a statement of its own. For a
  // percent channel "50;" becomes "50 / 100.0;", and for a degree channel "90;" becomes "90 * (
  // Math.PI / 180.0);".
  std::string text(script.View());
  while (!text.empty() && text.back() == ';') text.pop_back();
  text += factor;
  return KWCString(std::string_view(text));
}

// Creating the expression and switching the channel over to it are two separate steps; the
// commands that make a new expression go through here so that neither is forgotten.
void SetExpression(ChannelHeader* channel, const KWCString& script) {
  channel->CreateExpression(&script);
  channel->SetUsesExpression(1);
}

// This and the next two helpers test for the host services before asking for anything that hangs
// off them, and answer null without them, so callers check the result.
ZPErrorLog* WorkspaceLog() {
  ZPWorkspace* workspace = GetHostServicesZP() != nullptr ? CurrentWorkspaceZP() : nullptr;
  return workspace != nullptr ? &workspace->GetScriptLoadingErrorLog() : nullptr;
}

ZPUndoManager* Undo() { return GetHostServicesZP() != nullptr ? UndoManagerZP() : nullptr; }

TLTimelinePalette* TimelinePalette() {
  ZPViewManager* views = GetHostServicesZP() != nullptr ? ViewManagerZP() : nullptr;
  return views != nullptr ? views->GetTimelinePalette() : nullptr;
}

// The folder and file name of a path.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  // The path must not be the same string as either output, because folder is written before name
  // is read from it. "/a/b.txt" gives "/a" and "b.txt"; a bare "b.txt" gives an empty folder and
  // "b.txt".
  const size_t slash = path.find_last_of('/');
  folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The alternate colour is computed from rowColor_, which works only because the class declares
// rowColor_ before alternateRowColor_ and members are initialised in that order. The tree observer
// is attached last, when the fields TreeChanging reads have their values.
TLActionHandler::TLActionHandler(Timeline* timeline)
    : timeline_(timeline),
      rowColor_(GetColorKW(kKWPenWindowBackground)),
      alternateRowColor_(ShadeColorKW(rowColor_, 1.1)),
      observer_(this, &TLActionHandler::OnPickerDone),
      treeObserver_(this, &TLActionHandler::TreeChanging) {
  SetRowColors(rowColor_, alternateRowColor_);
  if (ZPFoldEntryList* tree = timeline_ != nullptr ? timeline_->GetList() : nullptr)
    tree->GetChangingHook().AttachObserver(&treeObserver_);
}

// The editor was given the address of observer_, so an open edit is cancelled and the editor
// destroyed before the observers are detached and the members go.
TLActionHandler::~TLActionHandler() {
  if (editor_ && editor_->IsEditing()) editor_->CancelCellEditing();
  editor_.reset();
  observer_.DetachFromAll();
  treeObserver_.DetachFromAll();
}

// Row and channel are stored as a pair because their lifetimes differ: TreeChanging may clear the
// row and still keep the channel.
void TLActionHandler::SetEditedRow(ZPFoldEntry* row) {
  editedRow_ = row;
  editedChannel_ = row != nullptr ? row->GetChannel() : nullptr;
}

void TLActionHandler::TreeChanging(KWCHook* /*hook*/) {
  const ZPFoldEntryList* tree = timeline_ != nullptr ? timeline_->GetList() : nullptr;
  if (tree == nullptr) return;
  // The channel is judged first, since the row test below depends on the result. In a rebuild that
  // keeps the channel, only editedRow_ becomes null; when the channel itself goes, both do.
  if (tree->IsGoing(editedChannel_)) editedChannel_ = nullptr;
  // A row goes when its channel goes, or with any entry when the whole tree may change.
  if (editedChannel_ == nullptr || tree->AnyEntryMayGo()) editedRow_ = nullptr;
  if (rowToEdit_ != nullptr &&
      (tree->AnyEntryMayGo() || tree->IsGoing(rowToEdit_->GetChannel())))
    Disarm();
}

uint32_t TLActionHandler::EntryColor(const ZPFoldEntry* row, bool selected, int32_t index) {
  const ChannelHeader* channel = row ? row->GetChannel() : nullptr;
  if (channel == nullptr || channel->value == nullptr)
    return 0;
  if (!selected)
    return GetIndexedColorKW(kKWEnvColorListText);
  // The index counts from 1 while the table counts from 0, so index 3 takes kSlotColors[2],
  // 0xFFCCFF. Index 0 or 7 falls back to the default curve pen.
  uint32_t colour =
      index >= 1 && index <= 6 ? kSlotColors[index - 1] : GetColorKW(kPenDefaultCurve);
  // These three tests are deliberately not an else chain: with flags 1 and 3 both set, the colour
  // ends as 0x0000FF.
  if (channel->IsMultiColor1Enabled())
    colour = 0xFF0000;
  if (channel->IsMultiColor2Enabled())
    colour = 0x00FF00;
  if (channel->IsMultiColor3Enabled())
    colour = 0x0000FF;
  return colour;
}

void TLActionHandler::SetRowColors(uint32_t colour, uint32_t alternate) {
  rowColor_ = colour;
  alternateRowColor_ = alternate;
  if (timeline_ != nullptr) {
    timeline_->rowColour = colour;
    timeline_->altRowColour = alternate;
  }
}

// Only stores the values. They are read when OpenCellEditor runs, which may be several ticks
// later, so the gadget has to stay alive until then.
void TLActionHandler::SetEditPlacement(KWCGadget* gadget, int32_t x, int32_t y, int32_t width,
                                       int32_t height, int32_t clip) {
  gadget_ = gadget;
  xOffset_ = x;
  yOffset_ = y;
  width_ = width;
  height_ = height;
  clip_ = clip;
}

// Forgets the row as well as the tick, so a new edit needs SetRowToEdit again before ArmEdit will
// accept it.
void TLActionHandler::Disarm() {
  armedTick_ = 0;
  rowToEdit_ = nullptr;
}

// A refused press leaves rowToEdit_ and the armed tick as they were; CancelArm is the call that
// drops them.
int32_t TLActionHandler::CanEditOnPress(uint32_t flags) {
  if (rowToEdit_ == nullptr || (flags & kPressButton) == 0 || (flags & kPressExcluded) != 0)
    return 0;
  ZPFoldEntryListManager* manager = timeline_ != nullptr ? timeline_->GetListManager() : nullptr;
  const ChannelHeader* channel = rowToEdit_->GetChannel();
  if (manager == nullptr || !manager->IsEntrySelected(rowToEdit_) || channel == nullptr ||
      channel->ObjectIsHilighted2())
    return 0;
  // Clearing the tick stops an edit armed by an earlier click from opening during this press. The
  // row stays, ready for ArmEdit.
  armedTick_ = 0;
  return 1;
}

int32_t TLEditTicks() { return gEditTicks; }

// Answers the count after the increment, so the first call gives 1.
int32_t TLAdvanceEditTicks() { return ++gEditTicks; }

int32_t TLActionHandler::ArmEdit(int32_t tick, uint32_t flags) {
  if (rowToEdit_ == nullptr || (flags & kArmRefused) != 0) {
    Disarm();
    return 0;
  }
  // Armed at tick 10, the edit is due at 13: OnTick answers 0 for 11 and 12 and opens the editor
  // at 13.
  armedTick_ = tick + kArmDelay;
  // Tick 0 means "not armed": a sequence starting at tick -3 still opens.
  if (armedTick_ == 0) armedTick_ = 1;
  if (gadget_ != nullptr && gadget_->GetItem() != nullptr)
    gadget_->GetItem()->flags |= kItemEditArmed;
  return 1;
}

int32_t TLActionHandler::CancelArm(uint32_t buttons) {
  if ((buttons & kAnyButton) == 0) return 0;
  Disarm();
  return 1;
}

int32_t TLActionHandler::OnTick(int32_t tick) {
  // The comparison is "due or overdue", so an edit still opens if the exact tick was not delivered
  // to this handler.
  if (armedTick_ == 0 || tick < armedTick_) return 0;
  KWItem* item = gadget_ != nullptr ? gadget_->GetItem() : nullptr;
  if (item != nullptr) SetItemCursorKW(item, kKWCursorArrow2);
  // Cleared before the editor opens, so a tick arriving during the opening finds nothing armed and
  // cannot open it a second time.
  armedTick_ = 0;
  OpenCellEditor();
  if (item != nullptr) item->flags &= ~kItemEditArmed;
  return 1;
}

// The path shared by OnTick and EditExpression. It relies on rowToEdit_, text_, the listener and
// the placement having been set beforehand, and it manages without a gadget by treating its size
// as 0.
void TLActionHandler::OpenCellEditor() {
  if (rowToEdit_ == nullptr) return;
  KWItem* host = gadget_ != nullptr ? gadget_->GetItem() : nullptr;
  const int32_t gadgetWidth = host != nullptr ? host->width : 0;
  const int32_t gadgetHeight = host != nullptr ? host->height : 0;
  // A gadget 200 pixels wide with an x offset of 30 gives 200 - 30 - 2 = 168 when no width was
  // set.
  const int32_t width = width_ != 0 ? width_ : gadgetWidth - xOffset_ - 2;
  const int32_t height = height_ != 0 ? height_ : kDefaultEditorHeight;
  if (editor_) {
    // A running edit is left alone, together with its edited row and channel; only an editor that
    // has finished is discarded.
    if (editor_->IsEditing()) return;
    editor_.reset();
  }
  // Has to come before the editor is built, because the constructor is handed editedRow_.
  SetEditedRow(rowToEdit_);
  editor_ = std::make_unique<ExpressionEditor>(host, editedRow_, listener_, clip_, timeline_,
                                               &observer_);
  // Covers the whole gadget from its own origin, and is passed on only when clip_ asks for it.
  const KWRectT<int32_t> clip{0, 0, gadgetWidth, gadgetHeight};
  editor_->CreateCellEditor(xOffset_, yOffset_, width, height, text_.Get(),
                            clip_ != 0 ? &clip : nullptr);
}

// Counts rows from the top visible entry, so the answer follows the scroll position. With rows 18
// pixels high, the fourth visible entry with one normalised-time row above it has position 2 and
// gives 2 * 18 + 5 = 41.
int32_t TLActionHandler::EditorTop(ZPFoldEntry* row) const {
  const ZPFoldEntryListGad* rows = timeline_ != nullptr ? timeline_->rowsGadget : nullptr;
  if (rows == nullptr || row == nullptr) return kEditorRowInset;
  ZPFoldEntryListManager& manager = rows->GetListManager();
  int32_t position = 0;
  for (int32_t i = 0; i < rows->GetVisibleRows(); ++i) {
    ZPFoldEntry* entry = manager.GetEntry(rows->TopEntry() + i);
    if (entry == nullptr) break;
    const ChannelHeader* channel = entry->GetChannel();
    // Skipped before the comparison with the wanted row, so a normalised-time row asked for itself
    // gets the fallback of 5.
    if (channel != nullptr && channel->IsNormalizedTime()) continue;
    if (entry == row) return position * rows->GetRowHeight() + kEditorRowInset;
    ++position;
  }
  return kEditorRowInset;
}

// Hooked to the editor through observer_, whose address OpenCellEditor passes on. The pick is
// ended even when there is no palette to refresh.
void TLActionHandler::OnPickerDone(KWCHook* /*hook*/) {
  ZPFoldEntryListGad* rows = timeline_ != nullptr ? timeline_->rowsGadget : nullptr;
  if (rows == nullptr) return;
  rows->HandleQuickPickContext(nullptr, false);
  TLTimelinePalette* palette = TimelinePalette();
  if (palette != nullptr && palette->GetPalette() != nullptr) palette->Refresh();
}

// Null when there is no timeline or manager or nothing is selected; callers pass the result
// through IsChannelRow, which accepts null.
ZPFoldEntry* TLActionHandler::FirstSelectedRow() const {
  ZPFoldEntryListManager* manager = timeline_ != nullptr ? timeline_->GetListManager() : nullptr;
  return manager != nullptr ? manager->GetNextSelectedEntry(nullptr, 0, 1) : nullptr;
}

void TLActionHandler::ReportChanged(ChannelHeader* channel) {
  if (channel == nullptr) return;
  // The operator is told first and does not need the host services, so it hears of the change even
  // when no notification can be sent.
  if (ZPOperator* op = channel->GetOperator()) op->ChannelChanged(channel, 1);
  if (GetHostServicesZP() == nullptr) return;
  if (ZPNotificationManager* notes = NotificationManagerZP()) {
    // Sending is followed at once by processing, so the lists and views are asked to update before
    // the command returns.
    notes->SendNotification(nullptr, kNotifyObjectsChanged);
    notes->ProcessNotifications();
  }
}

// A result of 1 means the command was recognised, not that anything changed: the methods also
// answer 1 for an empty selection or a cancelled dialog. An unknown command answers 0 and leaves
// rowToEdit_ alone, while kCmdNothing answers 0 but clears it.
int32_t TLActionHandler::DoAction(uint32_t command) {
  int32_t handled = 0;
  switch (command) {
    case kCmdExpressionFromValue: handled = ExpressionFromValue(); break;
    case kCmdExpressionFromPreset: handled = ExpressionFromPreset(); break;
    case kCmdRemoveExpression: handled = RemoveExpressions(); break;
    case kCmdEditExpression:
      // An edit that opened keeps its row.
      return EditExpression();
    case kCmdNothing: handled = 0; break;
    case kCmdLoadExpression: handled = LoadExpression(); break;
    case kCmdSaveExpression: handled = SaveExpression(); break;
    case kCmdKeyframeMath: handled = KeyframeMath(); break;
    default: return 0;
  }
  rowToEdit_ = nullptr;
  return handled;
}

int32_t TLActionHandler::ExpressionFromValue() {
  ZPUndoManager* undo = Undo();
  // The sequence wraps the whole loop, so all the rows converted here belong to one undo step.
  if (undo != nullptr) undo->StartUndoSequence();
  ChannelHeader* last = nullptr;
  ChannelHeader* channel = nullptr;
  ZPFoldEntry* row = nullptr;
  while (TLNextSelectedChannel(timeline_, &channel, &row)) {
    if (!IsChannelRow(row)) continue;
    // Recorded while the channel still has its old state; recording after SetExpression would be
    // too late.
    ZPChannelUndoItem::Record(ChannelOf(channel), kStrMakeExpression, 0);
    SetExpression(channel, ValueScript(channel, timeline_));
    last = channel;
  }
  if (undo != nullptr) undo->EndUndoSequence(kStrMakeExpression);
  // Still null if no selected row had a channel, and then nothing is reported.
  ReportChanged(last);
  return 1;
}

int32_t TLActionHandler::ExpressionFromPreset() {
  std::vector<ChannelHeader*> channels;
  ChannelHeader* channel = nullptr;
  ZPFoldEntry* row = nullptr;
  // The size is tested first, so the selection is not advanced past the third channel. Rows
  // without a channel do not use up a place.
  while (channels.size() < kPresetChannels && TLNextSelectedChannel(timeline_, &channel, &row)) {
    if (IsChannelRow(row)) channels.push_back(channel);
  }
  if (channels.empty()) return 1;
  ZPScriptManager* scripts = GetHostServicesZP() != nullptr ? ScriptManagerZP() : nullptr;
  ZPScriptEngine* engine = scripts != nullptr ? scripts->GetScriptEngine() : nullptr;
  int32_t previewLength = 0;
  if (ZPTimeManager* time = GetHostServicesZP() != nullptr ? TimeManagerZP() : nullptr) {
    KWTimeValue end{0.0, 0.0};
    time->GetEndTime(&end);
    // Truncated, and kept in range before it becomes an integer.
    if (std::isfinite(end.value)) previewLength = static_cast<int32_t>(std::clamp(end.value, 0.0, 1e9));
  }
  ZPExpressionGenerator generator(channels);
  ZPExpressionBrowser browser(generator, engine, previewLength);
  // Leaving here, before the undo sequence starts, means a dismissed browser records nothing and
  // changes no channel.
  if (browser.DoModal() != 1) return 1;
  const int32_t choice = browser.GetSelected();
  // Without a chosen template each channel gets its own current value as script, just as
  // ExpressionFromValue does.
  const ZPExpressionPresets::Template* chosen =
      choice >= 0 && generator.GetPresets() != nullptr ? generator.GetPresets()->GetTemplate(choice)
                                                       : nullptr;
  ZPUndoManager* undo = Undo();
  if (undo != nullptr) undo->StartUndoSequence();
  for (size_t i = 0; i < channels.size(); ++i) {
    ChannelHeader* target = channels[i];
    ZPChannelUndoItem::Record(ChannelOf(target), kStrMakeExpression, 0);
    KWCString script;
    if (chosen == nullptr) {
      script = ValueScript(target, timeline_);
    } else {
      // The channel's position goes along, so one preset can give each of the up to three channels
      // its own script; each is then converted with that channel's own unit.
      generator.BuildScript(chosen->name, script, static_cast<int32_t>(i), 1);
      script = ScaledToUnit(script, target);
    }
    SetExpression(target, script);
  }
  if (undo != nullptr) undo->EndUndoSequence(kStrMakeExpression);
  ReportChanged(channels.back());
  return 1;
}

int32_t TLActionHandler::RemoveExpressions() {
  ZPFoldEntryListManager* manager = timeline_ != nullptr ? timeline_->GetListManager() : nullptr;
  if (manager == nullptr) return 1;
  ZPUndoManager* undo = Undo();
  if (undo != nullptr) undo->StartUndoSequence();
  // Remembers the channel for the report after the sequence has ended; if nothing was removed it
  // stays null and no notification goes out.
  ChannelHeader* last = nullptr;
  for (ZPFoldEntry* row = manager->GetNextSelectedEntry(nullptr, 0, 1);
       IsChannelRow(row) && row->GetChannel()->GetExpression() != nullptr;
       row = manager->GetNextSelectedEntry(row, 0, 1)) {
    ChannelHeader* channel = row->GetChannel();
    ZPChannelUndoItem::Record(ChannelOf(channel), kStrRemoveExpression, 0);
    channel->RemoveExpression();
    last = channel;
  }
  if (undo != nullptr) undo->EndUndoSequence(kStrRemoveExpression);
  ReportChanged(last);
  return 1;
}

// The immediate route to the editor, without arming or ticks. DoAction returns this result
// directly because the common exit would clear the row of the edit just opened.
int32_t TLActionHandler::EditExpression() {
  ZPFoldEntry* row = FirstSelectedRow();
  ZPExpression* expression = IsChannelRow(row) ? row->GetChannel()->GetExpression() : nullptr;
  if (expression == nullptr) {
    rowToEdit_ = nullptr;
    return 1;
  }
  rowToEdit_ = row;
  // Fills text_, which OpenCellEditor hands to the editor as its opening text.
  expression->GetScript(text_);
  // A gadget set earlier through SetEditPlacement is kept; the timeline's rows are only the
  // fallback.
  if (timeline_ != nullptr && timeline_->rowsGadget != nullptr && gadget_ == nullptr)
    gadget_ = timeline_->rowsGadget;
  OpenCellEditor();
  // Only an edit that opened keeps the row.
  if (!editor_ || !editor_->IsEditing()) rowToEdit_ = nullptr;
  return 1;
}

int32_t TLActionHandler::LoadExpression() {
  ZPFoldEntry* row = FirstSelectedRow();
  if (!IsChannelRow(row)) return 1;
  ChannelHeader* channel = row->GetChannel();
  KWFileDialogRequest request;
  request.mode = kKWFileDialogOpen;
  const char* prompt = GetStringKW(kStrLoadExpression);
  request.title = prompt != nullptr ? prompt : "";
  request.folder = lastFolder_;
  request.fileName = lastFileName_;
  request.filters.push_back(
      {ZPExpression::_fileType.description, ZPExpression::_fileType.extension});
  KWFileDialogAnswer answer;
  if (!RunFileDialogKW(request, answer) || answer.files.empty()) return 1;
  const std::string& path = answer.files.front();
  // Remembered before the file is read, so the next request starts from this folder and name even
  // if reading fails. SaveExpression uses the same two fields.
  SplitPath(path, lastFolder_, lastFileName_);
  // The file is read before anything changes: an unreadable one leaves the channel as it was
  // and records no undo step.
  ZPExpression reader(nullptr, nullptr);
  if (!reader.LoadScript(KWCFileSpec(path.c_str()))) {
    if (ZPErrorLog* log = WorkspaceLog()) {
      KWCString text;
      text.Format("The expression file %s could not be read.", path.c_str());
      log->LogError(text, ZPErrorLog::kError, 0);
      log->ShowErrorMessages(ZPErrorLog::kAllTypes);
      // Emptied after showing, so this message does not turn up again with the next error.
      log->ClearLog();
    }
    return 1;
  }
  KWCString script;
  reader.GetScript(script);
  ZPUndoManager* undo = Undo();
  if (undo != nullptr) undo->StartUndoSequence();
  ZPChannelUndoItem::Record(ChannelOf(channel), kStrLoadExpression, 0);
  // An existing expression keeps its object and only gets a new script. It may have been switched
  // off, so the channel is told to use it again.
  if (ZPExpression* expression = channel->GetExpression()) {
    expression->SetScript(script);
    channel->SetUsesExpression(1);
  } else {
    SetExpression(channel, script);
  }
  if (undo != nullptr) undo->EndUndoSequence(kStrLoadExpression);
  ReportChanged(channel);
  return 1;
}

int32_t TLActionHandler::SaveExpression() {
  ZPFoldEntry* row = FirstSelectedRow();
  ZPExpression* expression = IsChannelRow(row) ? row->GetChannel()->GetExpression() : nullptr;
  // Nothing to save, so no dialog appears.
  if (expression == nullptr) return 1;
  KWFileDialogRequest request;
  request.mode = kKWFileDialogSave;
  const char* prompt = GetStringKW(kStrSaveExpression);
  request.title = prompt != nullptr ? prompt : "";
  request.folder = lastFolder_;
  request.fileName = lastFileName_;
  request.filters.push_back(
      {ZPExpression::_fileType.description, ZPExpression::_fileType.extension});
  KWFileDialogAnswer answer;
  if (!RunFileDialogKW(request, answer) || answer.files.empty()) return 1;
  // Taken from the answer rather than from the outcome of the write, so the choice is remembered
  // even if saving fails.
  SplitPath(answer.files.front(), lastFolder_, lastFileName_);
  KWCFileSpec spec(answer.files.front().c_str());
  // A file that cannot be written is told to the user there (its message).
  expression->SaveScript(spec);
  return 1;
}

// Needs a channel in the first selected row only; the requestor does the work, so no undo step or
// report is made here.
int32_t TLActionHandler::KeyframeMath() {
  ZPFoldEntry* row = FirstSelectedRow();
  if (IsChannelRow(row) && timeline_ != nullptr) timeline_->DisplayMathOpsRequestor();
  return 1;
}
