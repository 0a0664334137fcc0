#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/automation_notify.h"
#include "platform/kwclass/base.h"
#include "render/output_metrics.h"

class ZPBitmapCacheEntry;
class ZPOperator;
struct KWBitmap;

// The automation link: what another process (the client, a 3-D application) drives in the
// running application. It opens or creates a document, picks the operator whose frames the
// client wants (the render operator), drives the current time, hands every rendered frame of
// that operator over in a named shared-memory bitmap, forwards the client's mouse input into
// the current pane and takes a triangle mesh that is drawn over the render operator.
//
// The link knows nothing of the bus that carries the calls: a transport (app/automation_dbus)
// turns calls into the methods below and gives the link a ZPAutomationClient for the client
// that asked for a document. Tests drive the link with a client of their own.
//
// Main thread only: calls arrive through the event loop, and while the link waits for a
// client's answer nothing else is served.

// The outcome of a call: `result` 0 when done, 1 when nothing was done (the user refused to
// close the workspace, no current pane); `error` names the bus error of a failed call.
struct ZPAutomationStatus {
  int32_t result = 0;
  std::string error;
  std::string message;

  bool Failed() const { return !error.empty(); }
  static ZPAutomationStatus Done(int32_t result = 0) { return ZPAutomationStatus{result, {}, {}}; }
  static ZPAutomationStatus Fail(std::string error, std::string message) {
    return ZPAutomationStatus{0, std::move(error), std::move(message)};
  }
};

// The error names calls fail with.
inline constexpr const char* kAutomationErrorAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
inline constexpr const char* kAutomationErrorInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr const char* kAutomationErrorFailed = "org.freedesktop.DBus.Error.Failed";

// The connected client as the link calls it. A failed call answers a status with an error
// (the client's own error, or a missing answer within the transport's time limit).
class ZPAutomationClient {
 public:
  virtual ~ZPAutomationClient() = default;
  virtual ZPAutomationStatus DocumentClosed() = 0;
  // `complete` 1 for a frame at full quality, 0 for a degraded one.
  virtual ZPAutomationStatus FrameReady(int32_t complete) = 0;
  virtual ZPAutomationStatus WorkspaceSaved(const std::string& nativePath) = 0;
  // Right before the time changes; only a failure matters (it keeps the time).
  virtual ZPAutomationStatus BeforeTimeChange() = 0;
  // After a footage file was opened as the document.
  virtual ZPAutomationStatus DocumentOpened(int32_t renderOperatorId) = 0;
};

class ZPAutomationLink : public ZPAutomationNotifier {
 public:
  // The value GetServerCode answers, which the client checks ("VnAS").
  static constexpr int32_t kServerCode = 0x566e4153;
  // The code OpenDocument and NewDocument answer when a document is ready ("VnDR").
  static constexpr int32_t kDocumentReadyCode = 0x566e4452;
  // The most triangles SetMesh takes in one call.
  static constexpr int32_t kMaxMeshTriangles = 1 << 22;
  // Bytes of one triangle in a mesh object: six 32-bit floats.
  static constexpr int64_t kMeshTriangleBytes = 24;
  // The string shown when a client's callback fails.
  static constexpr int32_t kClientFailedMessage = 5912;

  ZPAutomationLink();
  ZPAutomationLink(const ZPAutomationLink&) = delete;
  ZPAutomationLink& operator=(const ZPAutomationLink&) = delete;
  // Forgets the client (without calling it) and frees the shared bitmap.
  ~ZPAutomationLink() override;

  // The link the application's notices go to (HLXDoTransfer, the workspace notices), or null.
  static ZPAutomationLink* GetCurrent();
  // Makes `link` the current one (null: none) and answers the previous one.
  static ZPAutomationLink* SetCurrent(ZPAutomationLink* link);

  // Only processes of the user that runs the application may call; the transport asks
  // before every method. `ownerUid` is the effective user at construction.
  ZPAutomationStatus AdmitCaller(uint32_t callerUid) const;
  uint32_t GetOwnerUid() const { return ownerUid_; }
  void SetOwnerUid(uint32_t uid) { ownerUid_ = uid; }

  // The methods of the automation interface.
  int32_t GetServerCode() const { return kServerCode; }
  // Marks the link connected and resets the last frame's transform to the identity.
  void Connect();
  // Marks it disconnected and forgets the client.
  void Disconnect();
  // Replaces the workspace by the file at `path` (UTF-8): a workspace file is opened as it
  // is, any other file as footage. `code` is kDocumentReadyCode only when a document opened.
  ZPAutomationStatus OpenDocument(const std::string& path,
                                  std::unique_ptr<ZPAutomationClient> client, int32_t* code);
  ZPAutomationStatus NewDocument(std::unique_ptr<ZPAutomationClient> client, int32_t* code);
  int32_t GetWidth();
  int32_t GetHeight();
  int32_t GetBitDepth();
  int32_t GetFrameCount();
  double GetFrameRate();
  std::string GetSharedBufferName() const { return sharedName_; }
  double GetTime() const { return lastTimeSeconds_; }
  ZPAutomationStatus SetTime(double seconds, int32_t interactive);
  void ClearMesh();
  void AddMeshTriangle(double x0, double y0, double x1, double y1, double x2, double y2);
  // Replaces the mesh by `count` triangles from the shared-memory object `name`, which must
  // be ours and hold them all; InvalidArgs leaves the mesh as it was.
  ZPAutomationStatus SetMesh(int32_t count, const std::string& name);
  void MeshComplete();
  // Forwarded mouse input in the client's frame coordinates: result 1 without a current pane.
  ZPAutomationStatus MouseDown(double x, double y);
  ZPAutomationStatus MouseMove(double x, double y);
  ZPAutomationStatus MouseUp(double x, double y);
  int32_t GetRenderOperator() const { return renderOperatorId_; }
  void SetRenderOperator(int32_t id) { renderOperatorId_ = id; }
  // Runs the operator picker; answers the picked operator's id (the render operator until
  // the client sets it), or the render operator when nothing was picked.
  int32_t PickRenderOperator();
  void DamageOperator(int32_t id);

  // A frame of `op` is on screen: when `op` is the render operator and a client is kept,
  // the frame goes into the shared bitmap (ARGB rows, no header) and the client's FrameReady
  // runs; `degraded` non-zero for a reduced-quality frame. The entry is released either way.
  void DoTransfer(ZPOperator* op, KWCShdPtr<ZPBitmapCacheEntry> entry, int32_t degraded);

  // The application's notices (ZPAutomationNotifier): the client hears of them.
  void DocumentClosed() override;
  void WorkspaceSaved(const char* path) override;

  // State, for the transport and tests.
  bool HasClient() const { return client_ != nullptr; }
  int32_t IsConnected() const { return connected_; }
  bool IsRemoteDrag() const { return remoteDrag_; }
  const ZPOutputMetrics& GetLastMetrics() const { return lastMetrics_; }
  // The shared bitmap while FrameReady runs, else null.
  const KWBitmap* GetTransferBitmap() const { return transferBitmap_; }

 protected:
  // Opens a file of no workspace type as footage and answers 1 when that made an operator.
  // Footage import belongs to the application object; the link has none of its own.
  virtual int32_t OpenFootage(const std::string& path);
  // Called after a failed callback: beeps and shows the client-failed message.
  virtual void ReportClientFailure();

 private:
  void KeepClient(std::unique_ptr<ZPAutomationClient> client);
  void ForgetClient();
  ZPOperator* FindRenderOperator() const;
  void SetRenderOperatorFromWorkspace();
  // The render operator's output metrics at time 0; false when it does not exist.
  bool GetRenderMetrics(ZPOutputMetrics* metrics);
  enum class Query { kWidth, kHeight, kBitDepth };
  int32_t FrameQuery(Query query);
  enum class MouseKind { kDown, kMove, kUp };
  ZPAutomationStatus ForwardMouse(MouseKind kind, double x, double y);
  // The shared bitmap for a frame of the size and type, kept while they stay the same.
  KWBitmap* SharedBitmapFor(const KWBitmap& frame);
  void FreeSharedBitmap();

  uint32_t ownerUid_ = 0;
  std::unique_ptr<ZPAutomationClient> client_;
  int32_t connected_ = 0;
  int32_t renderOperatorId_ = 0;
  // Copied whole from the last frame sent: the frame's entry may be gone long before a
  // mouse call or Connect reads it.
  ZPOutputMetrics lastMetrics_;
  KWBitmap* sharedBitmap_ = nullptr;
  KWBitmap* transferBitmap_ = nullptr;
  bool transferring_ = false;
  bool remoteDrag_ = false;
  double pressX_ = 0.0;
  double pressY_ = 0.0;
  double lastTimeSeconds_ = 0.0;
  std::string sharedName_;
};

// Hands a displayed frame to the current link (see ZPAutomationLink::DoTransfer); without a
// link the entry is only released.
void HLXDoTransfer(ZPOperator* op, KWCShdPtr<ZPBitmapCacheEntry> entry, int32_t flag);
