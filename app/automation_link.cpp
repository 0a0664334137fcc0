/*
 * Lets another program drive the application and receive its rendered frames. Opening or creating
 * a document picks the render operator, on which the queries, time changes, mesh calls and
 * transfers then work. Operator views pass the frames they show through HLXDoTransfer to the
 * current link, whose DoTransfer copies them into a shared bitmap and tells the client to read it.
 * The metrics of the last frame are kept to map the client's mouse positions back to the document.
 * Losing the client also frees the shared bitmap, at once or at the end of a running transfer.
 */
#include "app/automation_link.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "app/host_app.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/workspace.h"
#include "palettes/operator_picker.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/env.h"
#include "platform/kw/files.h"
#include "platform/kw/fork.h"
#include "platform/kw/shared_bitmap.h"
#include "platform/kw/user_message.h"
#include "platform/os/shared_memory.h"
#include "platform/ui/attention.h"
#include "render/cache_entry.h"
#include "render/file_request.h"
#include "render/input_params.h"
#include "render/process_manager.h"
#include "render/static_format.h"
#include "viewer/operator_view.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// HLXDoTransfer is a plain function with no object of its own, so it finds the link here. The
// pointer does not own the link.
ZPAutomationLink* gCurrent = nullptr;

// Operators at 29.97 frames per second count whole seconds as 30 frames for the client.
constexpr double kNtscRate = 29.97;
// The tolerance is tight: 30000/1001 lies about 0.00003 from 29.97 and therefore keeps its own
// rate.
constexpr double kNtscTolerance = 0.00001;
// A forwarded drag farther than this (Manhattan distance) from its press point is a drag.
constexpr double kDragThreshold = 4.0;
constexpr uint32_t kDragFlag = 0x80;
// A path longer than this is refused before anything is touched.
constexpr size_t kMaxPathBytes = 4095;
// Rows per band of the frame copy, so that bands are large enough to stream.
constexpr int32_t kRowsPerBand = 32;

ZPOperatorManager* OperatorManager() { return Host ? Host->GetOperatorManager() : nullptr; }

void PauseProcessing() {
  if (ZPProcessManager* processes = Host ? Host->GetProcessManager() : nullptr)
    processes->Pause();
}

void AbortProcessing() {
  if (ZPProcessManager* processes = Host ? Host->GetProcessManager() : nullptr)
    processes->Abort();
}

void DeliverNotifications() {
  if (Host)
    Host->GetNotificationManager().ProcessNotifications();
}

double ClientRate(double rate) { return std::fabs(rate - kNtscRate) < kNtscTolerance ? 30.0 : rate; }

// A double truncated toward zero into 32 bits; NaN becomes 0 and out-of-range values the
// nearest limit, so the conversion is defined.
int32_t TruncateToInt32(double value) {
  // Clamp would pass a NaN through, and converting that to an integer is undefined. Otherwise -2.7
  // gives -2 and 1e12 gives 2147483647.
  if (std::isnan(value))
    return 0;
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::trunc(std::clamp(value, kMin, kMax)));
}

// A single-component name of a shared-memory object (a leading '/' allowed).
bool IsSharedObjectName(const std::string& name) {
  // "/mesh" leaves "mesh" and is accepted, while "", "/" and "/a/b" are refused. The limit of 255
  // counts the leading slash.
  const size_t start = !name.empty() && name[0] == '/' ? 1 : 0;
  if (name.size() <= start || name.size() > 255)
    return false;
  const std::string rest = name.substr(start);
  return rest != "." && rest != ".." && rest.find('/') == std::string::npos &&
         rest.find('\0') == std::string::npos;
}

ZPAutomationStatus InvalidArgs(const char* text) {
  return ZPAutomationStatus::Fail(kAutomationErrorInvalidArgs, text);
}

}  // namespace

// The process id in the name keeps two running instances from sharing one buffer: process 1234
// uses "/zephal 1234 shared buffer".
ZPAutomationLink::ZPAutomationLink()
    : ownerUid_(static_cast<uint32_t>(geteuid())),
      sharedName_("/zephal " + std::to_string(getpid()) + " shared buffer") {}

ZPAutomationLink::~ZPAutomationLink() {
  ForgetClient();
  // Needed besides ForgetClient, which leaves the bitmap alone while a transfer runs.
  FreeSharedBitmap();
  if (gCurrent == this)
    gCurrent = nullptr;
}

ZPAutomationLink* ZPAutomationLink::GetCurrent() { return gCurrent; }

ZPAutomationLink* ZPAutomationLink::SetCurrent(ZPAutomationLink* link) {
  // The former link is handed back so that the caller can restore it.
  ZPAutomationLink* previous = gCurrent;
  gCurrent = link;
  return previous;
}

// A plain comparison with no exception for root: user 0 is refused unless the application itself
// runs as user 0.
ZPAutomationStatus ZPAutomationLink::AdmitCaller(uint32_t callerUid) const {
  if (callerUid == ownerUid_)
    return ZPAutomationStatus::Done();
  return ZPAutomationStatus::Fail(kAutomationErrorAccessDenied,
                                  "Only the user running the application may drive it.");
}

// ---- Client ----

void ZPAutomationLink::KeepClient(std::unique_ptr<ZPAutomationClient> client) {
  // A former client is replaced without being told. A null client leaves the notifier as it was,
  // which is why the notification methods test client_ themselves.
  client_ = std::move(client);
  if (client_)
    SetAutomationNotifierZP(this);
}

// The notifier is cleared only if it is this link, so another link's registration survives. During
// a transfer the bitmap is still in use; DoTransfer frees it at its end when it finds no client.
void ZPAutomationLink::ForgetClient() {
  client_.reset();
  if (GetAutomationNotifierZP() == this)
    SetAutomationNotifierZP(nullptr);
  if (!transferring_)
    FreeSharedBitmap();
}

void ZPAutomationLink::ReportClientFailure() {
  BeepKW(2000, 200);
  UserMessageKW(kClientFailedMessage);
}

// With the identity transform, mouse positions are taken at a scale of 1 until the first frame
// brings its own metrics.
void ZPAutomationLink::Connect() {
  connected_ = 1;
  lastMetrics_.transform.Identity();
}

void ZPAutomationLink::Disconnect() {
  connected_ = 0;
  ForgetClient();
}

void ZPAutomationLink::DocumentClosed() {
  if (!client_)
    return;
  // The answer is saved first because the client is dropped whatever it says; a failure is
  // reported only once the client is gone.
  const ZPAutomationStatus status = client_->DocumentClosed();
  ForgetClient();
  if (status.Failed())
    ReportClientFailure();
}

void ZPAutomationLink::WorkspaceSaved(const char* path) {
  if (!client_ || path == nullptr || *path == '\0')
    return;
  // The spec is owned here and freed as soon as its path has been copied into a string.
  KWFileSpec* spec = MakeFileSpecKW(path);
  const std::string native = FileSpecToDosKW(spec);
  FreeFileSpecKW(spec);
  if (!client_->WorkspaceSaved(native).Failed())
    return;
  // One failed callback ends the relation, so later saves do not run into the same client again.
  ForgetClient();
  ReportClientFailure();
}

// ---- Documents ----

ZPOperator* ZPAutomationLink::FindRenderOperator() const {
  // An id is kept and not a pointer, so each use looks the operator up anew and callers must
  // handle null. Id 0 means that none is chosen.
  ZPOperatorManager* operators = OperatorManager();
  if (operators == nullptr || renderOperatorId_ == 0)
    return nullptr;
  return operators->FindOperatorByID(static_cast<uint32_t>(renderOperatorId_));
}

void ZPAutomationLink::SetRenderOperatorFromWorkspace() {
  renderOperatorId_ = 0;
  ZPWorkspace* workspace = Host ? Host->GetCurrentWorkspace() : nullptr;
  // The empty test has to come first: the head's successor is a reference only when the list holds
  // one. An empty workspace leaves the id at 0.
  if (workspace == nullptr || List_Empty(&workspace->GetRootList()))
    return;
  ZPOperatorReference* first = ZPOperatorReference::FromLink(workspace->GetRootList().lh_Head.ln_Succ);
  if (ZPOperator* op = first ? first->GetOperator() : nullptr)
    renderOperatorId_ = static_cast<int32_t>(op->GetUniqueID());
}

int32_t ZPAutomationLink::OpenFootage(const std::string& path) {
  ZPOperatorManager* operators = Host ? Host->GetOperatorManager() : nullptr;
  if (!operators)
    return 0;
  // The import reports nothing itself: it made an operator when it took an id.
  const uint32_t before = operators->GetNextUniqueID();
  ZPMultiSource source(0, false, 0);
  source.add_source(path.c_str(), -1.0, -1.0, 0.0, 0, false);
  Host->Open(&source, ZPClassID(0u, 0u), 0);
  // A next id of 12 before and 13 after gives 1; 12 both times gives 0.
  return operators->GetNextUniqueID() != before ? 1 : 0;
}

ZPAutomationStatus ZPAutomationLink::OpenDocument(const std::string& path,
                                                  std::unique_ptr<ZPAutomationClient> client,
                                                  int32_t* code) {
  // Cleared first, so that each early return below reports 0.
  if (code)
    *code = 0;
  if (path.empty() || path.size() > kMaxPathBytes || path.find('\0') != std::string::npos)
    return InvalidArgs("The document path is empty, too long or holds a NUL character.");
  if (Host == nullptr)
    return ZPAutomationStatus::Fail(kAutomationErrorFailed, "The application is not running.");
  RaiseAppWindowKW();
  AbortProcessing();
  // Declining to close is an answer and not an error. The open document, the render operator and
  // the present client all stay.
  if (!Host->AskCloseWorkspace())
    return ZPAutomationStatus::Done(1);
  Host->OnFileClose(0);

  const bool workspace = IsWorkspaceZP(path.c_str()) != 0;
  const bool opened = workspace ? Host->OpenWorkspace(path.c_str()) != 0 : OpenFootage(path) != 0;
  SetRenderOperatorFromWorkspace();
  // The new client is installed only after the old document has been closed, so a notice about
  // that closing cannot reach it.
  KeepClient(std::move(client));
  // Only footage is announced this way, with the operator id chosen above; a workspace is not. A
  // failure here becomes the answer to the whole call, with the code still 0.
  if (opened && !workspace && client_) {
    ZPAutomationStatus status = client_->DocumentOpened(renderOperatorId_);
    if (status.Failed())
      return status;
  }
  // A document that could not be opened still ends in Done below, so the client has to go by the
  // code.
  if (opened && code)
    *code = kDocumentReadyCode;
  DeliverNotifications();
  return ZPAutomationStatus::Done();
}

// Runs the same sequence as OpenDocument, but without stopping the processing first and without
// calling DocumentOpened.
ZPAutomationStatus ZPAutomationLink::NewDocument(std::unique_ptr<ZPAutomationClient> client,
                                                 int32_t* code) {
  if (code)
    *code = 0;
  if (Host == nullptr)
    return ZPAutomationStatus::Fail(kAutomationErrorFailed, "The application is not running.");
  RaiseAppWindowKW();
  if (!Host->AskCloseWorkspace())
    return ZPAutomationStatus::Done(1);
  Host->OnFileClose(0);
  const bool created = Host->OnFileNew(0) != 0;
  SetRenderOperatorFromWorkspace();
  KeepClient(std::move(client));
  if (created && code)
    *code = kDocumentReadyCode;
  return ZPAutomationStatus::Done();
}

// ---- Queries ----

bool ZPAutomationLink::GetRenderMetrics(ZPOutputMetrics* metrics) {
  ZPOperator* op = FindRenderOperator();
  if (op == nullptr)
    return false;
  op->GetOutputMetrics(metrics, ZPInputParams(KWTimeValue{0.0, 0.0}));
  return true;
}

// Answers from one of three sources, in this order: the bitmap of a running transfer, so that the
// numbers fit the memory the client reads; during a forwarded drag, the last frame's metrics;
// otherwise the operator's own metrics. Without an operator the result is 0.
int32_t ZPAutomationLink::FrameQuery(Query query) {
  PauseProcessing();
  if (transferBitmap_) {
    if (query == Query::kWidth)
      return transferBitmap_->width;
    if (query == Query::kHeight)
      return transferBitmap_->height;
    return GetBitsPerChannelKW(transferBitmap_->type);
  }
  if (remoteDrag_) {
    if (query == Query::kWidth)
      return lastMetrics_.width;
    if (query == Query::kHeight)
      return lastMetrics_.height;
    return GetBitsPerChannelKW(lastMetrics_.bitmapType);
  }
  ZPOutputMetrics metrics;
  if (!GetRenderMetrics(&metrics))
    return 0;
  if (query == Query::kBitDepth)
    return GetBitsPerChannelKW(metrics.bitmapType);
  double width = 0.0;
  double height = 0.0;
  metrics.GetNormalSize(&width, &height);
  return TruncateToInt32(query == Query::kWidth ? width : height);
}

int32_t ZPAutomationLink::GetWidth() { return FrameQuery(Query::kWidth); }
int32_t ZPAutomationLink::GetHeight() { return FrameQuery(Query::kHeight); }
int32_t ZPAutomationLink::GetBitDepth() { return FrameQuery(Query::kBitDepth); }

int32_t ZPAutomationLink::GetFrameCount() {
  ZPOperator* op = FindRenderOperator();
  if (op == nullptr)
    return 0;
  // These defaults stand for whatever GetStaticFormat leaves unset.
  ZPStaticFormat format;
  format.frameCount = 1;
  format.frameRate = 30.0;
  op->GetStaticFormat(&format);
  return format.frameCount;
}

// An operator at 29.97 is reported as 30, in keeping with the conversion in SetTime. Without an
// operator the rate is 1.0.
double ZPAutomationLink::GetFrameRate() {
  ZPOperator* op = FindRenderOperator();
  if (op == nullptr)
    return 1.0;
  ZPStaticFormat format;
  format.frameCount = 1;
  format.frameRate = 30.0;
  op->GetStaticFormat(&format);
  return ClientRate(format.frameRate);
}

// ---- Time ----

ZPAutomationStatus ZPAutomationLink::SetTime(double seconds, int32_t interactive) {
  if (!std::isfinite(seconds))
    return InvalidArgs("The time is not a finite number.");
  // Ignored during a transfer: a client setting the time from its FrameReady would otherwise ask
  // for another frame while it still reads this one.
  if (transferring_ || !client_)
    return ZPAutomationStatus::Done();
  PauseProcessing();
  ZPOperator* op = FindRenderOperator();
  if (op == nullptr)
    return ZPAutomationStatus::Done();
  // The client is asked before anything changes, and its failure leaves the time as it was.
  ZPAutomationStatus before = client_->BeforeTimeChange();
  if (before.Failed())
    return before;

  ZPStaticFormat format;
  format.frameRate = 30.0;
  op->GetStaticFormat(&format);
  const double rate = format.frameRate;
  double clientRate = ClientRate(rate);
  // The negated comparison also catches NaN, so the division below always has a positive, finite
  // rate.
  if (!(clientRate > 0.0) || !std::isfinite(clientRate))
    clientRate = 30.0;
  // The small addition saves products that fall just short of a whole frame: 0.29 s at 100 frames
  // per second computes as 28.999999999999996 and must give 29. At 29.97 the client rate is 30, so
  // 2 s gives 60.0001 and then frame 60.
  const double frame = TruncateToInt32(clientRate * seconds + 0.0001);
  // The time is kept snapped to the frame: at 30 frames per second 2.01 s gives frame 60 and is
  // stored as 2.0.
  lastTimeSeconds_ = frame / clientRate;
  if (ZPTimeManager* time = Host ? Host->GetTimeManager() : nullptr) {
    // The frame number goes out with the operator's true rate, such as 29.97, and not with the
    // client's rounded one.
    const KWTimeValue value{frame, rate};
    time->SetTime(&value, interactive);
  }
  DeliverNotifications();
  return ZPAutomationStatus::Done();
}

// ---- Mesh ----

void ZPAutomationLink::ClearMesh() {
  if (ZPOperator* op = FindRenderOperator())
    op->Clear_Mesh();
}

void ZPAutomationLink::AddMeshTriangle(double x0, double y0, double x1, double y1, double x2,
                                       double y2) {
  ZPOperator* op = FindRenderOperator();
  if (op == nullptr)
    return;
  // Set_Mesh_Edge clamps what does not fit a float's grid coordinate.
  auto f = [](double v) {
    // Converting a double beyond float's range is undefined, so it is clamped first; NaN becomes
    // 0.
    constexpr double kLimit = std::numeric_limits<float>::max();
    return static_cast<float>(std::isnan(v) ? 0.0 : std::clamp(v, -kLimit, kLimit));
  };
  // The three edges run 0 to 1, 1 to 2 and 2 to 0, so the outline closes.
  op->Set_Mesh_Edge(f(x0), f(y0), f(x1), f(y1));
  op->Set_Mesh_Edge(f(x1), f(y1), f(x2), f(y2));
  op->Set_Mesh_Edge(f(x2), f(y2), f(x0), f(y0));
}

// All checks come before the operator is looked up, so a bad request is an error even when there
// is no operator. A valid request without an operator does nothing.
ZPAutomationStatus ZPAutomationLink::SetMesh(int32_t count, const std::string& name) {
  if (count < 0 || count > kMaxMeshTriangles)
    return InvalidArgs("The triangle count is out of range.");
  if (!IsSharedObjectName(name))
    return InvalidArgs("The mesh object's name is not a single-component name.");
  std::unique_ptr<KWSharedMemory> memory = KWSharedMemory::Open(name, 0);
  if (!memory)
    return InvalidArgs("The mesh object does not exist or belongs to another user.");
  // The division rounds down, so a partial triangle at the end does not count. The copy below
  // reads six floats per triangle, so kMeshTriangleBytes must not be less than their size.
  if (static_cast<int64_t>(memory->Size()) / kMeshTriangleBytes < count)
    return InvalidArgs("The mesh object holds fewer triangles than the count.");
  ZPOperator* op = FindRenderOperator();
  if (op == nullptr)
    return ZPAutomationStatus::Done();
  // Copied out first: the client may write the object while the mesh is built.
  std::vector<float> triangles(static_cast<size_t>(count) * 6);
  // For a count of 0 the vector may have no storage, so the copy is skipped; the operator is still
  // given the empty mesh.
  if (count > 0)
    std::memcpy(triangles.data(), memory->Data(), triangles.size() * sizeof(float));
  op->Set_Mesh(count, triangles.data());
  return ZPAutomationStatus::Done();
}

void ZPAutomationLink::MeshComplete() {
  if (ZPOperator* op = FindRenderOperator())
    op->Mesh_Build_Complete();
}

// ---- Mouse ----

ZPAutomationStatus ZPAutomationLink::ForwardMouse(MouseKind kind, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y))
    return InvalidArgs("The mouse position is not finite.");
  ZPViewManager* views = Host ? Host->GetViewManager() : nullptr;
  ZPViewPane* pane = views ? views->GetCurrentPane() : nullptr;
  if (pane == nullptr)
    return ZPAutomationStatus::Done(1);
  KWEnv& env = GetEnvKW();
  // The press point is kept in the client's coordinates, before any scaling. Both drag marks stay
  // set until the matching release.
  if (kind == MouseKind::kDown) {
    pressX_ = x;
    pressY_ = y;
    env.remoteInput = 1;
    remoteDrag_ = true;
  }
  // After a press at (10, 10), a move to (13, 12) is 3 + 2 = 5 away and sets the flag; (12, 12) is
  // exactly 4 away and does not. The press itself has distance 0.
  uint32_t flags = std::fabs(x - pressX_) + std::fabs(y - pressY_) > kDragThreshold ? kDragFlag : 0;
  double sx = lastMetrics_.transform.Get(0, 0);
  double sy = lastMetrics_.transform.Get(1, 1);
  // A scale that is zero, negative or NaN cannot be divided by, so both axes fall back to 1. With
  // a scale of 0.5, x = 100 in the frame becomes 200 in the document.
  if (!(sx > 0.0) || !(sy > 0.0)) {
    sx = 1.0;
    sy = 1.0;
  }
  double wx = x / sx;
  double wy = y / sy;
  if (ZPView* view = views->GetCurrentView()) {
    // The client's frame point is a document point; the pane wants gadget coordinates.
    view->DoctoViewCoords(&wx, &wy);
    // The converted point is relative to the view, so the pane's corner is added.
    wx += pane->GetRect().left;
    wy += pane->GetRect().top;
  } else {
    // Without a view there is nothing to convert by: the raw position is passed on, without the
    // drag flag.
    wx = x;
    wy = y;
    flags = 0;
  }
  if (kind == MouseKind::kDown)
    pane->MouseDown(wx, wy, flags);
  else if (kind == MouseKind::kMove)
    pane->MouseMove(wx, wy, flags);
  else
    pane->MouseUp(wx, wy, flags);
  // The marks are cleared after the pane has handled the release, so its handler still runs as
  // part of the remote drag.
  if (kind == MouseKind::kUp) {
    env.remoteInput = 0;
    remoteDrag_ = false;
  }
  return ZPAutomationStatus::Done();
}

ZPAutomationStatus ZPAutomationLink::MouseDown(double x, double y) {
  return ForwardMouse(MouseKind::kDown, x, y);
}
ZPAutomationStatus ZPAutomationLink::MouseMove(double x, double y) {
  return ForwardMouse(MouseKind::kMove, x, y);
}
ZPAutomationStatus ZPAutomationLink::MouseUp(double x, double y) {
  return ForwardMouse(MouseKind::kUp, x, y);
}

// ---- Operators ----

int32_t ZPAutomationLink::PickRenderOperator() {
  // Cancelling the picker returns the present id. A pick does not change the link's render
  // operator either; the client does that with SetRenderOperator.
  int32_t id = renderOperatorId_;
  RaiseAppWindowKW();
  ZPRouteDesc* route = nullptr;
  if (!OperatorPickerZP(&route, nullptr, nullptr, "Select Operator to Render", 0, 0, nullptr, 0) ||
      route == nullptr)
    return id;
  ZPOperator* op = route->GetOperator();
  if (op != nullptr) {
    id = static_cast<int32_t>(op->GetUniqueID());
    if (ZPViewManager* views = Host ? Host->GetViewManager() : nullptr) {
      views->ShowOperator(route, 0x1, true);
      views->SetCurrentOperator(route, nullptr);
    }
    DeliverNotifications();
  }
  // The route from the picker belongs to this method and is deleted after the views have used it.
  ZPRouteDesc::DeleteThis(route);
  return id;
}

// Takes the id of any operator, not just the render operator; an unknown id is ignored.
void ZPAutomationLink::DamageOperator(int32_t id) {
  ZPOperatorManager* operators = OperatorManager();
  ZPOperator* op = operators ? operators->FindOperatorByID(static_cast<uint32_t>(id)) : nullptr;
  if (op == nullptr)
    return;
  PauseProcessing();
  op->Damage();
}

// ---- Frames ----

KWBitmap* ZPAutomationLink::SharedBitmapFor(const KWBitmap& frame) {
  // A bitmap of the same size and type is reused for the next frame. Otherwise the old one is
  // freed first, because the new one is made under the same name.
  if (sharedBitmap_ && sharedBitmap_->width == frame.width &&
      sharedBitmap_->height == frame.height && sharedBitmap_->type == frame.type)
    return sharedBitmap_;
  FreeSharedBitmap();
  sharedBitmap_ = AllocOwnSharedBitmapKW(sharedName_.c_str(), frame.type, frame.width, frame.height);
  return sharedBitmap_;
}

void ZPAutomationLink::FreeSharedBitmap() {
  FreeBitmapKW(sharedBitmap_);
  sharedBitmap_ = nullptr;
}

void ZPAutomationLink::DoTransfer(ZPOperator* op, KWCShdPtr<ZPBitmapCacheEntry> entry,
                                  int32_t degraded) {
  // The test of transferring_ turns away a frame that arrives while the client is still handling
  // the last one.
  if (!client_ || !entry || op == nullptr || transferring_)
    return;
  if (op->GetUniqueID() != static_cast<uint32_t>(renderOperatorId_))
    return;
  const KWBitmap* frame = entry->GetBitmap();
  if (frame == nullptr || frame->data == nullptr)
    return;
  transferring_ = true;
  // Taken before the entry is released; mouse scaling and the size queries during a drag use this
  // copy.
  lastMetrics_ = entry->GetMetrics();
  KWBitmap* shared = SharedBitmapFor(*frame);
  if (shared == nullptr) {
    transferring_ = false;
    return;
  }
  // Rounded up so that the last rows are not lost: 100 rows make (100 + 31) / 32 = 4 bands, the
  // last holding 100 - 96 = 4 rows. Bands do not overlap, so they can be converted in parallel.
  const int32_t bands = (frame->height + kRowsPerBand - 1) / kRowsPerBand;
  ForkProcessorsKW(bands, [frame, shared](int32_t band, int32_t) {
    const int32_t first = band * kRowsPerBand;
    const int32_t rows = std::min(kRowsPerBand, frame->height - first);
    ConvertRGBAToARGBRowsKW(frame, shared->data, shared->rowBytes, first, rows);
  });
  // The frame's entry is released before the client reads: it may be purged meanwhile.
  entry.reset();
  // From here on only `shared` is used, since `frame` may no longer point to a live bitmap.
  transferBitmap_ = shared;
  // The client is told whether the frame is complete, the reverse of degraded.
  const ZPAutomationStatus status = client_->FrameReady(degraded != 0 ? 0 : 1);
  transferBitmap_ = nullptr;
  transferring_ = false;
  if (status.Failed())
    ReportClientFailure();
  // The client may have been forgotten during the callback, when ForgetClient had to leave the
  // bitmap in place.
  if (!client_)
    FreeSharedBitmap();
}

// Without a current link the frame is dropped, and its entry is released on return.
void HLXDoTransfer(ZPOperator* op, KWCShdPtr<ZPBitmapCacheEntry> entry, int32_t flag) {
  if (ZPAutomationLink* link = ZPAutomationLink::GetCurrent())
    link->DoTransfer(op, std::move(entry), flag);
}

namespace {

// The operator views hand every frame they show to the client through here.
[[maybe_unused]] const bool registeredTransfer =
    (ZPOperatorView::SetFrameTransfer(&HLXDoTransfer), true);

}  // namespace
