/*
 * Drives ZPAutomationLink inside the test process, with a fake client at one end and a test
 * operator and a recording view at the other. The fixture gives the client to the link through
 * NewDocument, then makes a workspace with operator 7 and selects it for rendering. Tests change
 * that operator's fields to steer the rate, size and frame scale. Frames go from MakeFrame through
 * a transfer to the client's callback, while mouse calls go through a pane to the view, which
 * records them. The mesh tests at the end pass triangles by shared memory or one at a time and
 * count the operator's edges.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/automation_link.h"
#include "document/operator_manager.h"
#include "document/route_desc.h"
#include "platform/kw/shared_bitmap.h"
#include "platform/os/shared_memory.h"
#include "platform/ui/attention.h"
#include "render/cache_entry.h"
#include "render/static_format.h"
#include "tests/app/automation_test_support.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_view.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// A view that records the mouse input its pane hands on.
class RecordingView : public ZPView {
 public:
  explicit RecordingView(ZPRouteDesc* route = nullptr) : ZPView(route, nullptr, nullptr, nullptr) {}
  // One mouse call as the view received it, after the pane's own mapping: `kind` is 'd' for a
  // press, 'm' for a move and 'u' for a release.
  struct Event {
    char kind;
    double x;
    double y;
    uint32_t flags;
  };
  // The three handlers share one list, so `events` keeps the order of delivery and a test can
  // index a whole drag.
  int32_t MouseDown(double x, double y, uint32_t flags) override { return Record('d', x, y, flags); }
  int32_t MouseMove(double x, double y, uint32_t flags) override { return Record('m', x, y, flags); }
  int32_t MouseUp(double x, double y, uint32_t flags) override { return Record('u', x, y, flags); }
  void Notification(uint32_t) override {}
  void Refresh(KWRectT<int32_t>*) override {}
  void ApplySettings(KWRectT<int32_t>*) override {}
  ZPViewPlayer* CreatePlayer() override { return nullptr; }
  // The 1 goes back to the pane; the result of the link's own MouseDown is a separate value, which
  // the drag test expects to be 0.
  int32_t Record(char kind, double x, double y, uint32_t flags) {
    events.push_back({kind, x, y, flags});
    return 1;
  }
  std::vector<Event> events;
};

// A host whose new-document command can be told to succeed.
class NewDocumentHost : public ZPHostApp {
 public:
  NewDocumentHost() : ZPHostApp("vandrel-test", nullptr, nullptr, 0, 1, 0) {}
  // Counts the calls as well as choosing the outcome, so a test can tell a command that failed
  // from one that was not run.
  int32_t OnFileNew(int32_t) override {
    ++newCalls;
    return newResult;
  }
  // Writes nothing and answers 0, which RefusedCloseChangesNothing uses as a failed save.
  int32_t SaveWorkspace(const char*) override { return 0; }
  int32_t newResult = 0;
  int32_t newCalls = 0;
};

class AutomationLinkTest : public HostAppTest {
 protected:
  // Leaves the test with a kept client, operator 7 selected and no current link set; a test that
  // needs the current link sets it itself.
  void SetUp() override {
    HostAppTest::SetUp();
    app_ = std::make_unique<NewDocumentHost>();
    // NewDocument closes the workspace, so the client comes first.
    auto client = std::make_unique<FakeAutomationClient>();
    // Taken before the move below, which hands ownership over. The pointer must not be used once
    // the link has dropped the client.
    client_ = client.get();
    int32_t code = 0;
    // `newResult` is still 0, so the host makes no document, yet the call does not fail and the
    // link keeps the client.
    ASSERT_FALSE(link_->NewDocument(std::move(client), &code).Failed());
    ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
    op_ = new AutomationTestOperator(7);
    app_->GetOperatorManager()->AddOperator(op_);
    // Follows AddOperator, so that id 7 already names an operator when the link is pointed at it.
    link_->SetRenderOperator(7);
  }
  // Takes things down in order: the link, then the operator while the host's manager can still
  // look it up, then the host, then the base fixture. The lookup by id keeps a stale `op_` from
  // being deleted twice.
  void TearDown() override {
    link_.reset();
    // Tests that open or make a document close the workspace, which deletes the operator.
    if (op_ && app_->GetOperatorManager()->FindOperatorByID(7) == op_)
      op_->DeleteThis();
    app_.reset();
    HostAppTest::TearDown();
  }

  // The client the link keeps from the start.
  FakeAutomationClient* AttachClient() { return client_; }

  // Makes a view current in pane 1; the pane owns it.
  RecordingView* ShowView(ZPRouteDesc* route = nullptr) {
    auto* view = new RecordingView(route);
    ZPViewPane* pane = TestViewerPane(app_->GetViewManager(), 1);
    // The pane gets the view before the manager activates it. The pointer returned is borrowed and
    // good only while the pane keeps the view.
    pane->SetView(view);
    app_->GetViewManager()->ActivateView(view, 0, 0, false, false);
    return view;
  }

  // Reads `frameScale` at the time of the call, so a test must set the scale before it makes the
  // frame.
  KWCShdPtr<ZPBitmapCacheEntry> MakeFrame(int32_t width, int32_t height, KWBitmapType type) {
    return MakeAutomationFrame(width, height, type, op_->frameScale);
  }
  // The RGBA bytes of 8-bit pixel `p` of a test frame.
  const uint8_t* FramePixel(size_t p) {
    // Pixel `p` starts at byte p * 4: pixel 2 is made of pattern bytes 8 to 11.
    for (size_t c = 0; c < 4; ++c)
      pixel_[c] = AutomationFrameByte(p * 4 + c);
    return pixel_;
  }

  // Overwritten by each FramePixel call, so one result must be used up before the next is asked
  // for.
  uint8_t pixel_[4] = {};
  FakeAutomationClient* client_ = nullptr;
  std::unique_ptr<NewDocumentHost> app_;
  // Made with the fixture itself, before SetUp creates the host, and released before the host in
  // TearDown.
  std::unique_ptr<ZPAutomationLink> link_ = std::make_unique<ZPAutomationLink>();
  AutomationTestOperator* op_ = nullptr;
};

// Both 29.97 and the slightly larger 29.970001 are answered as 30, while 29.96 is already too far
// off and comes back unchanged, as 25 does.
TEST_F(AutomationLinkTest, FrameRateCountsNtscAsThirty) {
  struct Case {
    double rate;
    double answer;
  };
  for (const Case c : {Case{29.97, 30.0}, Case{29.970001, 30.0}, Case{25.0, 25.0}, Case{29.96, 29.96}}) {
    op_->rate = c.rate;
    link_->SetRenderOperator(7);
    EXPECT_DOUBLE_EQ(link_->GetFrameRate(), c.answer) << c.rate;
  }
  // The workspace has no operator 99, so the queries give their fallbacks: 1 for the rate, and 0
  // for the frame count, width and bit depth.
  link_->SetRenderOperator(99);
  EXPECT_DOUBLE_EQ(link_->GetFrameRate(), 1.0);
  EXPECT_EQ(link_->GetFrameCount(), 0);
  EXPECT_EQ(link_->GetWidth(), 0);
  EXPECT_EQ(link_->GetBitDepth(), 0);
}

// The size answered is the unscaled one, the metrics' size divided by their scale: 640 / 0.5 =
// 1280 and 480 / 0.5 = 960. The depth follows from the bitmap type alone.
TEST_F(AutomationLinkTest, FrameQueriesUseNormalSizeAndTypeBits) {
  link_->SetRenderOperator(7);
  op_->metrics.width = 640;
  op_->metrics.height = 480;
  op_->metrics.transform.Scale(0.5, 0.5);
  op_->metrics.bitmapType = kwBitmapRGBA16;
  EXPECT_EQ(link_->GetWidth(), 1280);
  EXPECT_EQ(link_->GetHeight(), 960);
  EXPECT_EQ(link_->GetBitDepth(), 16);
  EXPECT_EQ(link_->GetFrameCount(), 100);
}

// With the rate counted as 30, second 1.0 becomes frame 30; multiplying by 29.97 would give a
// fraction of a frame. The global time still carries the real rate, 29.97, and the link answers
// the seconds it was asked for.
TEST_F(AutomationLinkTest, SetTimeOnNtscSetsWholeFrameAndAnswersSeconds) {
  op_->rate = 29.97;
  // The time is clamped into the range of the operator the current view shows.
  app_->GetTimeManager()->SetTimeSource(kTimeSourceViewRelative);
  ZPRouteDesc route(op_);  // the view keeps its own copy
  ShowView(&route);
  FakeAutomationClient* client = AttachClient();

  ASSERT_FALSE(link_->SetTime(1.0, 0).Failed());
  EXPECT_EQ(client->beforeTimeChange, 1);
  EXPECT_DOUBLE_EQ(link_->GetTime(), 1.0);
  KWTimeValue now = app_->GetTimeManager()->GetGlobalTime();
  EXPECT_DOUBLE_EQ(now.value, 30.0);
  EXPECT_DOUBLE_EQ(now.rate, 29.97);
}

// Without a client the call is a quiet no-op. Its status is no failure, so only the two unchanged
// times show that nothing happened.
TEST_F(AutomationLinkTest, SetTimeWithoutClientChangesNothing) {
  link_->Disconnect();
  const KWTimeValue before = app_->GetTimeManager()->GetGlobalTime();
  EXPECT_FALSE(link_->SetTime(2.0, 0).Failed());
  EXPECT_DOUBLE_EQ(link_->GetTime(), 0.0);
  EXPECT_DOUBLE_EQ(app_->GetTimeManager()->GetGlobalTime().value, before.value);
}

// The client can veto a time change. Its own error comes back as the status, neither the link's
// time nor the global one moves, and the client is kept, unlike after a failed close or save
// notice.
TEST_F(AutomationLinkTest, SetTimeRefusedByClientChangesNothing) {
  const KWTimeValue before = app_->GetTimeManager()->GetGlobalTime();
  FakeAutomationClient* client = AttachClient();
  client->failBeforeTimeChange = true;
  const ZPAutomationStatus status = link_->SetTime(2.0, 0);
  EXPECT_EQ(status.error, "org.example.Refused");
  EXPECT_DOUBLE_EQ(link_->GetTime(), 0.0);
  EXPECT_DOUBLE_EQ(app_->GetTimeManager()->GetGlobalTime().value, before.value);
  EXPECT_TRUE(link_->HasClient());

  // The client would still refuse here, so the invalid-argument error in place of its own shows
  // that the number is checked before the client's answer counts.
  EXPECT_EQ(link_->SetTime(NAN, 0).error, kAutomationErrorInvalidArgs);
}

TEST_F(AutomationLinkTest, TransferWritesArgbIntoPrivateSharedObject) {
  FakeAutomationClient* client = AttachClient();
  // The shared object is examined inside the callback, while the frame is on offer, and its bytes
  // are copied out for the checks below. A failed ASSERT leaves only this lambda, so the later
  // expectations must catch what was not filled in.
  client->onFrame = [this](FakeAutomationClient& self) {
    std::unique_ptr<KWSharedMemory> memory = KWSharedMemory::Open(link_->GetSharedBufferName(), 0);
    ASSERT_NE(memory, nullptr);
    // Opened a second time by name because fstat needs a descriptor to read the permission bits
    // from.
    int fd = shm_open(link_->GetSharedBufferName().c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat info;
    ASSERT_EQ(fstat(fd, &info), 0);
    close(fd);
    self.mode = info.st_mode & 0777;
    self.pixels.assign(static_cast<uint8_t*>(memory->Data()),
                       static_cast<uint8_t*>(memory->Data()) + memory->Size());
    self.depthDuringFrame = link_->GetBitDepth();
  };
  HLXDoTransfer(op_, MakeFrame(3, 2, kwBitmapRGBA8), 0);  // no current link: nothing
  EXPECT_EQ(client->frames.size(), 0u);

  // Once the link is current, the same free function that did nothing above reaches it. SetCurrent
  // takes a plain pointer, so it is cleared before the fixture frees the link.
  ZPAutomationLink::SetCurrent(link_.get());
  HLXDoTransfer(op_, MakeFrame(3, 2, kwBitmapRGBA8), 0);
  HLXDoTransfer(op_, MakeFrame(3, 2, kwBitmapRGBA8), 1);
  ZPAutomationLink::SetCurrent(nullptr);

  // The transfer's last argument reaches the client inverted: 0 arrives as 1, and 1 as 0.
  ASSERT_EQ(client->frames, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(client->mode, 0600u);
  EXPECT_EQ(client->depthDuringFrame, 8);
  ASSERT_EQ(client->pixels.size(), 3u * 2u * 4u);
  // Alpha moves from last place to first. For pixel 1, the client's bytes 4 to 7 must hold pattern
  // bytes 7, 4, 5 and 6.
  for (size_t p = 0; p < 6; ++p) {
    const uint8_t* rgba = FramePixel(p);
    EXPECT_EQ(client->pixels[p * 4 + 0], rgba[3]);
    EXPECT_EQ(client->pixels[p * 4 + 1], rgba[0]);
    EXPECT_EQ(client->pixels[p * 4 + 2], rgba[1]);
    EXPECT_EQ(client->pixels[p * 4 + 3], rgba[2]);
  }
  // The link holds no frame once the callbacks have returned.
  EXPECT_EQ(link_->GetTransferBitmap(), nullptr);
}

TEST_F(AutomationLinkTest, TransferOfAnotherOperatorOrWithoutClientSendsNothing) {
  FakeAutomationClient* client = AttachClient();
  // `op_` has id 7, so with 8 selected its frames are not the ones the client is waiting for. A
  // null operator and an empty frame must be dropped just as quietly.
  link_->SetRenderOperator(8);
  link_->DoTransfer(op_, MakeFrame(2, 2, kwBitmapRGBA8), 0);
  link_->DoTransfer(nullptr, MakeFrame(2, 2, kwBitmapRGBA8), 0);
  link_->DoTransfer(op_, {}, 0);
  EXPECT_TRUE(client->frames.empty());
  link_->SetRenderOperator(7);
  // The client's list is read before this, since the client may be gone afterwards; the last
  // transfer only has to return.
  link_->Disconnect();
  link_->DoTransfer(op_, MakeFrame(2, 2, kwBitmapRGBA8), 0);  // no client: only released
}

TEST_F(AutomationLinkTest, FailedFrameCallbackBeepsAndShowsMessageButKeepsClient) {
  FakeAutomationClient* client = AttachClient();
  client->failFrame = true;
  // The beep count is not reset, so the test compares it with its earlier value; the message sink
  // is cleared instead.
  const int64_t beeps = GetBeepCountKW();
  GetRecordingSinkKW()->Clear();
  link_->DoTransfer(op_, MakeFrame(2, 2, kwBitmapRGBA8), 0);
  EXPECT_EQ(GetBeepCountKW(), beeps + 1);
  EXPECT_EQ(GetRecordingSinkKW()->Entries().size(), 1u);
  EXPECT_TRUE(link_->HasClient());
}

TEST_F(AutomationLinkTest, StaleSharedObjectOfOursIsReplaced) {
  // What a crashed run leaves behind under the same name.
  std::unique_ptr<KWSharedMemory> stale = KWSharedMemory::Create(link_->GetSharedBufferName(), 16);
  ASSERT_NE(stale, nullptr);
  FakeAutomationClient* client = AttachClient();
  // This frame needs 4 * 4 * 4 = 64 bytes and the leftover has 16, so the old object cannot serve
  // as it is.
  link_->DoTransfer(op_, MakeFrame(4, 4, kwBitmapRGBA8), 0);
  EXPECT_EQ(client->frames.size(), 1u);
}

// The distance is |dx| + |dy| from the press at (10, 10), and 0x80 is set only above 4. (12, 12)
// is 4 away and gets 0; (13, 12) is 5 away and gets 0x80. The flag does not stick: (6, 10),
// visited next, gets 0 again.
TEST_F(AutomationLinkTest, DragReportsFlagsBeyondManhattanFour) {
  RecordingView* view = ShowView();
  AttachClient();
  struct Case {
    double x;
    double y;
    uint32_t flags;
  };
  const Case moves[] = {{12, 12, 0}, {13, 11, 0}, {13, 12, 0x80}, {6, 10, 0}, {5, 10, 0x80}, {10, 14, 0}};
  ASSERT_EQ(link_->MouseDown(10, 10).result, 0);
  EXPECT_TRUE(link_->IsRemoteDrag());
  // The process-wide flag is raised from the press to the release, in step with IsRemoteDrag.
  EXPECT_EQ(GetEnvKW().remoteInput.load(), 1);
  for (const Case& c : moves)
    EXPECT_EQ(link_->MouseMove(c.x, c.y).result, 0);
  EXPECT_EQ(link_->MouseUp(10, 10).result, 0);
  EXPECT_FALSE(link_->IsRemoteDrag());
  EXPECT_EQ(GetEnvKW().remoteInput.load(), 0);

  // The pane marks the press (0x8) and the release (0x20).
  ASSERT_EQ(view->events.size(), 8u);
  EXPECT_EQ(view->events[0].kind, 'd');
  EXPECT_EQ(view->events[0].flags, 0x8u);
  // Shifted by one because event 0 is the press; the six moves fill events 1 to 6.
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(view->events[i + 1].flags, moves[i].flags) << i;
  EXPECT_EQ(view->events[7].kind, 'u');
  // Only the release bit is checked, so other bits may be set as well.
  EXPECT_EQ(view->events[7].flags & 0x20u, 0x20u);
}

TEST_F(AutomationLinkTest, MouseMapsThroughFrameScaleToTheDocumentPoint) {
  // The client's frame point, divided by the frame scale, is a document point: the link maps
  // it into the pane through the view's matrices and the pane maps it back, so the view gets
  // that document point whatever the zoom and pan.
  RecordingView* view = ShowView();
  // Size, zoom and pan are all set away from plain values, so a mapping that left one of them out
  // on one side only would miss the expected point.
  view->SetContentSize(0, 0, 64, 48);
  view->SetZoom(2.0);
  view->SetPan(5.0, -3.0);
  FakeAutomationClient* client = AttachClient();
  (void)client;
  op_->frameScale = 0.5;
  // The transfer is what tells the link the frame scale. The press at (10, 20) then becomes 10 /
  // 0.5 = 20 and 20 / 0.5 = 40.
  link_->DoTransfer(op_, MakeFrame(2, 2, kwBitmapRGBA8), 0);
  link_->MouseDown(10, 20);
  ASSERT_EQ(view->events.size(), 1u);
  EXPECT_DOUBLE_EQ(view->events[0].x, 20.0);
  EXPECT_DOUBLE_EQ(view->events[0].y, 40.0);
  link_->MouseUp(10, 20);

  // Without a current view the position passes as it is, without flags.
  app_->GetViewManager()->DeactivateCurrentView();
  EXPECT_EQ(link_->MouseDown(1, 2).result, 1);  // and without a pane nothing runs
}

// Outside a drag the depth comes from the operator's metrics, here 8 bits. Between press and
// release it comes from the last frame sent, 16 bits and 5 pixels wide, and the release switches
// back. The view is needed because a press without one starts nothing.
TEST_F(AutomationLinkTest, BitDepthDuringDragAnswersFromLastFrame) {
  ShowView();
  AttachClient();
  op_->metrics.bitmapType = kwBitmapRGBA8;
  link_->DoTransfer(op_, MakeFrame(5, 3, kwBitmapRGBA16), 0);
  EXPECT_EQ(link_->GetBitDepth(), 8);
  link_->MouseDown(1, 1);
  EXPECT_EQ(link_->GetBitDepth(), 16);
  EXPECT_EQ(link_->GetWidth(), 5);
  link_->MouseUp(1, 1);
  EXPECT_EQ(link_->GetBitDepth(), 8);
}

// The link keeps the last frame's metrics by value, so the 0.25 scale can be read after the entry
// is gone. Connect puts back a default transform but leaves the width of 4.
TEST_F(AutomationLinkTest, ConnectAfterFrameEntryIsGoneResetsOwnCopy) {
  ShowView();
  AttachClient();
  op_->frameScale = 0.25;
  link_->DoTransfer(op_, MakeFrame(4, 4, kwBitmapRGBA8), 0);  // the entry dies here
  EXPECT_DOUBLE_EQ(link_->GetLastMetrics().transform.Get(0, 0), 0.25);
  link_->Connect();
  EXPECT_EQ(link_->IsConnected(), 1);
  EXPECT_TRUE(link_->GetLastMetrics().transform == MLMatrix33());
  EXPECT_EQ(link_->GetLastMetrics().width, 4);
}

// The status tells whether the call itself was accepted, the code whether a document is ready, so
// a failed open gives a good status with code 0. `code` starts at -1 to show that the link wrote
// the 0.
TEST_F(AutomationLinkTest, NoReadyCodeAfterFailedOpenOrNew) {
  int32_t code = -1;
  auto client = std::make_unique<FakeAutomationClient>();
  FakeAutomationClient* raw = client.get();
  // Footage import has no operator to make: the open fails.
  ZPAutomationStatus status = link_->OpenDocument(folder_ + "/clip.png", std::move(client), &code);
  EXPECT_FALSE(status.Failed());
  EXPECT_EQ(code, 0);
  EXPECT_EQ(raw->opened.size(), 0u);
  // The link keeps the new client even though there was no document to tell it about.
  EXPECT_TRUE(link_->HasClient());

  code = -1;
  EXPECT_FALSE(link_->OpenDocument(folder_ + "/missing.vwk", nullptr, &code).Failed());
  EXPECT_EQ(code, 0);

  code = -1;
  EXPECT_FALSE(link_->NewDocument(nullptr, &code).Failed());
  EXPECT_EQ(code, 0);
  // Only the host's answer differs between the two calls, so the ready code depends on it.
  app_->newResult = 1;
  EXPECT_FALSE(link_->NewDocument(nullptr, &code).Failed());
  EXPECT_EQ(code, ZPAutomationLink::kDocumentReadyCode);

  // The length is given so that the string really contains the zero byte; built from the literal
  // alone it would end after "a".
  EXPECT_EQ(link_->OpenDocument(std::string("a\0b", 3), nullptr, &code).error,
            kAutomationErrorInvalidArgs);
  EXPECT_EQ(link_->OpenDocument("", nullptr, &code).error, kAutomationErrorInvalidArgs);
}

// A link whose footage import makes an operator, as the application's will.
class FootageLink : public ZPAutomationLink {
 public:
  // Makes no operator: answering 1 is enough for the link to go on to the client's notice and the
  // ready code.
  int32_t OpenFootage(const std::string& path) override {
    opened = path;
    return 1;
  }
  std::string opened;
};

// The path must reach the import unchanged, with its space and its characters outside ASCII. A
// client that fails the opened notice turns the whole call into a failure, and no ready code is
// given although the import succeeded.
TEST_F(AutomationLinkTest, FootageOpenTellsClientAndGivesReadyCode) {
  FootageLink link;
  auto client = std::make_unique<FakeAutomationClient>();
  FakeAutomationClient* raw = client.get();
  int32_t code = 0;
  ASSERT_FALSE(link.OpenDocument("/tmp/Ünïcode clip.png", std::move(client), &code).Failed());
  EXPECT_EQ(link.opened, "/tmp/Ünïcode clip.png");
  EXPECT_EQ(code, ZPAutomationLink::kDocumentReadyCode);
  EXPECT_EQ(raw->opened.size(), 1u);

  auto failing = std::make_unique<FakeAutomationClient>();
  failing->failOpened = true;
  // Cleared because it still holds the ready code of the first open.
  code = 0;
  EXPECT_EQ(link.OpenDocument("/tmp/b.png", std::move(failing), &code).error, "org.example.Refused");
  EXPECT_EQ(code, 0);
}

TEST_F(AutomationLinkTest, RefusedCloseChangesNothing) {
  // Unsaved changes make the close ask the user, which is where it can be refused.
  app_->DirtyWorkspace();
  // The user wants the changes saved, and the save fails: the workspace stays.
  GetRecordingSinkKW()->SetDefaultChoice(kKWChoiceYes);
  int32_t code = -1;
  const int32_t newCalls = app_->newCalls;
  auto other = std::make_unique<FakeAutomationClient>();
  other->failClosed = true;  // would show a message if it replaced the kept client later
  const ZPAutomationStatus status = link_->NewDocument(std::move(other), &code);
  // The sink outlives this call, so Yes must not stay the answer to questions asked later.
  GetRecordingSinkKW()->SetDefaultChoice(kKWChoiceCancel);
  // The refusal is told by a result of 1. The code of 0, the unchanged call count and the operator
  // still found by its id show that nothing was closed or made.
  EXPECT_EQ(status.result, 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(app_->newCalls, newCalls);
  EXPECT_EQ(app_->GetOperatorManager()->FindOperatorByID(7), op_);
  GetRecordingSinkKW()->Clear();
  HLXNotifyDocumentClosed();  // the client kept before the refusal answers
  EXPECT_TRUE(GetRecordingSinkKW()->Entries().empty());
}

// One failed notice gives one message and drops the client, so the second notice finds nobody and
// adds no message.
TEST_F(AutomationLinkTest, FailedCloseNoticeReportsAndForgetsClient) {
  AttachClient()->failClosed = true;
  GetRecordingSinkKW()->Clear();
  HLXNotifyDocumentClosed();
  EXPECT_FALSE(link_->HasClient());
  EXPECT_EQ(GetRecordingSinkKW()->Entries().size(), 1u);
  HLXNotifyDocumentClosed();  // nobody left to tell
  EXPECT_EQ(GetRecordingSinkKW()->Entries().size(), 1u);
}

// An empty path is not passed on, so only the second notice is recorded. After the failing one the
// client is forgotten and its pointer is no longer read.
TEST_F(AutomationLinkTest, SaveNoticeGivesNativePathAndFailureForgetsClient) {
  FakeAutomationClient* client = AttachClient();
  HLXNotifyWorkspaceSaved("");
  HLXNotifyWorkspaceSaved("/tmp/saved.vwk");
  EXPECT_EQ(client->saved, (std::vector<std::string>{"/tmp/saved.vwk"}));
  EXPECT_TRUE(link_->HasClient());
  client->failSaved = true;
  HLXNotifyWorkspaceSaved("/tmp/saved.vwk");
  EXPECT_FALSE(link_->HasClient());
}

// Two separate things are undone here: the connected state that Connect sets, and the client,
// which the link has held since SetUp without any Connect.
TEST_F(AutomationLinkTest, DisconnectForgetsClient) {
  AttachClient();
  link_->Connect();
  link_->Disconnect();
  EXPECT_EQ(link_->IsConnected(), 0);
  EXPECT_FALSE(link_->HasClient());
}

// Adding 1 to the owner's id gives a different user without needing a second account.
TEST_F(AutomationLinkTest, CallerOfAnotherUserIsRefused) {
  EXPECT_FALSE(link_->AdmitCaller(link_->GetOwnerUid()).Failed());
  EXPECT_EQ(link_->AdmitCaller(link_->GetOwnerUid() + 1).error, kAutomationErrorAccessDenied);
}

class AutomationMeshTest : public AutomationLinkTest {
 protected:
  // A private object holding `triangles`, named for this test.
  std::unique_ptr<KWSharedMemory> MeshObject(const std::vector<float>& triangles, size_t bytes) {
    // The process id keeps test runs going on at the same time from using one name.
    name_ = "/vandrel-mesh-test-" + std::to_string(getpid());
    // Null when the object cannot be made. The copy stops at the smaller of the two sizes, so
    // `bytes` may be less than the triangles need. The caller holds on to the result while SetMesh
    // opens it by name.
    auto memory = KWSharedMemory::Create(name_, bytes);
    if (memory)
      std::memcpy(memory->Data(), triangles.data(), std::min(bytes, triangles.size() * sizeof(float)));
    return memory;
  }
  std::string name_;
};

// Each triangle is six floats, an x and a y for each corner. Two triangles have 6 edges, and the
// shared one counts once, which leaves 5. Going round the corners, the two triangles run along it
// in opposite directions, so the match must ignore direction.
TEST_F(AutomationMeshTest, SetMeshMergesSharedEdges) {
  link_->SetRenderOperator(7);
  // Two triangles sharing the edge (1, 0)-(0, 1).
  const std::vector<float> triangles = {0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1};
  auto memory = MeshObject(triangles, triangles.size() * sizeof(float));
  ASSERT_NE(memory, nullptr);
  ASSERT_FALSE(link_->SetMesh(2, name_).Failed());
  EXPECT_EQ(op_->GetMeshEdges().size(), 5u);
  link_->ClearMesh();
  EXPECT_TRUE(op_->GetMeshEdges().empty());
}

TEST_F(AutomationMeshTest, SetMeshRefusesBadCountsAndNames) {
  link_->SetRenderOperator(7);
  const std::vector<float> one = {0, 0, 1, 0, 0, 1};
  // Room for exactly one triangle: 3 corners * 2 floats * 4 bytes = 24. A count of 2 would need
  // 48.
  auto memory = MeshObject(one, 24);
  ASSERT_NE(memory, nullptr);
  ASSERT_FALSE(link_->SetMesh(1, name_).Failed());
  ASSERT_EQ(op_->GetMeshEdges().size(), 3u);

  struct Case {
    int32_t count;
    std::string name;
  };
  const Case cases[] = {{2, name_},  // beyond the object's size
                        {-1, name_},
                        {ZPAutomationLink::kMaxMeshTriangles + 1, name_},
                        {1, "/a/b"},
                        {1, ""},
                        {1, "/"},
                        {1, "/vandrel-no-such-mesh"}};
  // Each refusal must also leave the mesh set before it alone, so the 3 edges of the first
  // triangle are counted again after every case.
  for (const Case& c : cases) {
    EXPECT_EQ(link_->SetMesh(c.count, c.name).error, kAutomationErrorInvalidArgs) << c.name;
    EXPECT_EQ(op_->GetMeshEdges().size(), 3u);
  }
}

// The first two triangles share the edge (1, 0)-(0, 1) and give 5 edges; the third shares none and
// brings the total to 8. Its infinite and not-a-number coordinates must be stored as finite
// values, though which values is left open.
TEST_F(AutomationMeshTest, TrianglesAddedOneByOneAndHugeCoordinatesClamped) {
  link_->SetRenderOperator(7);
  link_->AddMeshTriangle(0, 0, 1, 0, 0, 1);
  link_->AddMeshTriangle(1, 0, 0, 1, 1, 1);
  link_->AddMeshTriangle(1e300, NAN, -INFINITY, 0, 0.5, 0.5);
  // Closes the series; the edges are read only after this call.
  link_->MeshComplete();
  ASSERT_EQ(op_->GetMeshEdges().size(), 8u);
  for (const ZPOperator::MeshEdge& e : op_->GetMeshEdges())
    for (double v : {e.x1, e.y1, e.x2, e.y2})
      EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
