// "Shared memory output", the frame-buffer device of this platform: selected through the
// frame-buffer manager, it holds the current view's frames for another process to read, and
// it leaves an object it did not make alone.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/data_base.h"
#include "document/route_desc.h"
#include "platform/kw/display_info.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kwclass/node_list.h"
#include "platform/os/shared_memory.h"
#include "plugins/shm_framebuffer/shm_frame_layout.h"
#include "render/frame_buffer.h"
#include "render/frame_buffer_manager.h"
#include "tests/plugins/plugins_fixture.h"
#include "tests/support/test_view.h"
#include "viewer/operator_view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace plugins_test {
namespace {

constexpr const char* kDeviceName = "Shared memory output";

// The child's checks, as exit codes the parent reports.
enum ChildResult : int {
  // Failures count up from 10, so the exit status the parent prints names the step: 11 is
  // kChildMode, 14 is kChildSequence and 18 is kChildPixels.
  kChildOk = 0,
  kChildNoObject = 10,
  kChildMode,
  kChildMap,
  kChildMagic,
  kChildSequence,
  kChildSize,
  kChildScale,
  kChildCursor,
  kChildPixels,
};

// What the reading process expects, made before the fork.
struct Expected {
  std::string name;
  uint32_t width = 0;
  uint32_t height = 0;
  double scaleX = 0.0;
  double scaleY = 0.0;
  int32_t cursorX = 0;
  int32_t cursorY = 0;
  std::vector<uint8_t> bgra;  // width × height × 4
};

// Runs in the second process: maps the object as any reader would.
int ReadObject(const Expected& e) {
  // The child makes no test assertions and hands back a code instead. O_CREAT is absent, so a
  // missing object is an error here and is not quietly made anew.
  const int fd = shm_open(e.name.c_str(), O_RDONLY, 0);
  if (fd < 0)
    return kChildNoObject;
  struct stat info;
  // The permission bits must be exactly 0600 and the owner must be this user, so an object that is
  // also readable by the group, 0640, fails.
  if (fstat(fd, &info) != 0 || (info.st_mode & 0777) != 0600 || info.st_uid != geteuid())
    return kChildMode;
  void* data = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  // The size is checked before the header is touched, because reading mapped pages beyond the
  // object's end would kill the child with a signal instead of giving a code.
  if (data == MAP_FAILED || static_cast<size_t>(info.st_size) < kShmFrameBytes)
    return kChildMap;
  const auto* header = static_cast<const ShmFrameHeader*>(data);
  if (std::memcmp(header->magic, kShmFrameMagic, sizeof(kShmFrameMagic)) != 0 ||
      header->version != kShmFrameVersion || header->format != kShmFrameFormatBGRA8 ||
      header->headerBytes != sizeof(ShmFrameHeader))
    return kChildMagic;
  // The acquire load keeps the later reads of the size, scale, cursor and pixels from being moved
  // ahead of it.
  const uint64_t sequence =
      std::atomic_ref<const uint64_t>(header->sequence).load(std::memory_order_acquire);
  // Zero and odd values are both refused: 0, 1 and 3 fail, while 2 passes.
  if (sequence == 0 || sequence % 2 != 0)
    return kChildSequence;
  if (header->width != e.width || header->height != e.height || header->rowBytes != e.width * 4)
    return kChildSize;
  // The doubles are compared exactly, with no tolerance, so the scale has to arrive unrounded.
  if (header->scaleX != e.scaleX || header->scaleY != e.scaleY)
    return kChildScale;
  if (header->cursorShown != 1 || header->cursorX != e.cursorX || header->cursorY != e.cursorY)
    return kChildCursor;
  const auto* pixels = static_cast<const uint8_t*>(data) + kShmFramePixelOffset;
  // One comparison covers the whole image because rowBytes was already found equal to width × 4,
  // leaving no padding between rows; a 6 × 4 frame is 96 bytes.
  if (std::memcmp(pixels, e.bgra.data(), e.bgra.size()) != 0)
    return kChildPixels;
  return kChildOk;
}

// Gives each test its own object name and the test display hooks around the application that
// PluginsTest provides, then puts the process's environment and hooks back.
class ShmFrameBufferTest : public PluginsTest {
 protected:
  void SetUp() override {
    // An object name of this test's own, so that a running application is not disturbed.
    name_ = "/vandrel-framebuffer-test-" + std::to_string(getpid());
    // The old value is copied into previous_ before setenv, which may invalidate the pointer
    // getenv returned.
    const char* previous = std::getenv("VANDREL_FRAMEBUFFER");
    hadPrevious_ = previous != nullptr;
    if (previous)
      previous_ = previous;
    // The variable and the hooks are in place before PluginsTest::SetUp, so whatever it starts
    // already sees them.
    setenv("VANDREL_FRAMEBUFFER", name_.c_str(), 1);
    previousHooks_ = InstallTestDisplayHooks();
    PluginsTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this test app_
    // could be used while unset.
    if (HasFatalFailure())
      return;
    manager_ = app_->GetViewManager()->GetFrameBufferManager();
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override {
    // The view is deactivated while its pane still exists; the pane goes next, then the
    // application, and the hooks it ran with are restored after that.
    if (app_)
      app_->GetViewManager()->DeactivateCurrentView();
    pane_.reset();
    PluginsTest::TearDown();
    SetDisplayHooksKW(&previousHooks_);
    if (hadPrevious_)
      setenv("VANDREL_FRAMEBUFFER", previous_.c_str(), 1);
    else
      unsetenv("VANDREL_FRAMEBUFFER");
  }

  // Finds the device's descriptor by its displayed name, or returns null. RemHead empties the list
  // and each node is deleted here; callers use the descriptor after its node is gone and do not
  // delete it.
  ZPFrameBufferDesc* Output() {
    KWCList list;
    manager_->GetFrameBufferList(list);
    ZPFrameBufferDesc* found = nullptr;
    while (KWCMinNode* node = list.RemHead()) {
      auto* entry = static_cast<ZPFrameBufferNode*>(node);
      if (entry->text == kDeviceName)
        found = entry->desc;
      delete entry;
    }
    return found;
  }

  std::string name_;
  ZPFrameBufferManager* manager_ = nullptr;
  std::unique_ptr<ZPViewPane> pane_;

 private:
  std::string previous_;
  // Tells a variable that was unset from one set to an empty string, so TearDown knows whether to
  // remove it or restore it.
  bool hadPrevious_ = false;
  KWDisplayHooks previousHooks_{};
};

TEST_F(ShmFrameBufferTest, TheCurrentViewsFrameReachesAnotherProcess) {
  ZPFrameBufferDesc* output = Output();
  ASSERT_NE(output, nullptr);
  manager_->SetFrameBuffer(output);
  ASSERT_TRUE(manager_->HasDevice());
  EXPECT_STREQ(manager_->GetFrameBufferName(), kDeviceName);
  EXPECT_EQ(manager_->GetDevice()->CanKeyOverVideo(), 1);

  // A 6 × 4 solid shown in the current view.
  ZPOperator* solid = Footage({"SolidLayer 6 4 0.4 0.6 0.2 0.8 1", "SetSequenceInfo 30 0 30"});
  ASSERT_NE(solid, nullptr);
  // The pane is larger than the 6 × 4 content, so a frame sized to the pane instead of the bitmap
  // would fail the child's size check.
  KWRectT<int32_t> rect{0, 0, 32, 24};
  pane_ = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
  ZPRouteDesc route(solid);
  auto* view = new ZPOperatorView(&route, nullptr, pane_.get(), solid);
  view->SetContentSize(0, 0, 6, 4);
  app_->GetViewManager()->ActivateView(view, 0, 0, false, false);
  pane_->ApplySettings(nullptr);
  // Set before the frame is rendered, so the position must still be in the header once the frame
  // has been delivered.
  manager_->DisplayCursor(5, 3);
  KWCShdPtr<ZPBitmapCacheEntry> frame = Render(solid, 0, 30);
  ASSERT_TRUE(frame);
  const KWBitmap& b = *frame->GetBitmap();
  // The expectation is taken from the rendered bitmap itself, not from fixed colours, so this
  // checks the delivery of the frame and not the renderer's arithmetic.
  Expected expected;
  expected.name = name_;
  expected.width = static_cast<uint32_t>(b.width);
  expected.height = static_cast<uint32_t>(b.height);
  expected.scaleX = view->GetBitmaptoDocMatrix().Get(0, 0);
  expected.scaleY = view->GetBitmaptoDocMatrix().Get(1, 1);
  expected.cursorX = 5;
  expected.cursorY = 3;
  for (int32_t y = 0; y < b.height; ++y)
    for (int32_t x = 0; x < b.width; ++x) {
      // Rows are stepped by rowBytes, which may exceed width × 4, while the expected bytes are
      // packed tightly. Red and blue change places: {10, 20, 30, 40} becomes {30, 20, 10, 40}.
      const uint8_t* p = b.data + y * b.rowBytes + int64_t{x} * 4;
      expected.bgra.insert(expected.bgra.end(), {p[2], p[1], p[0], p[3]});
    }
  ASSERT_EQ(expected.width, 6u);

  // The child gets its own copy of expected. It leaves through _exit, so it neither runs the
  // parent's exit handlers nor flushes inherited output a second time.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
    _exit(ReadObject(expected));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code, so that case stops here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kChildOk);

  // Letting the device go removes the object.
  manager_->SetFrameBuffer(nullptr);
  EXPECT_EQ(KWSharedMemory::Open(name_, 0), nullptr);
}

TEST_F(ShmFrameBufferTest, ATakenNameSelectsNothingAndLeavesTheObjectAlone) {
  std::unique_ptr<KWSharedMemory> other = KWSharedMemory::Create(name_, 4096);
  ASSERT_NE(other, nullptr);
  // A non-zero mark in the first byte shows up any clearing or overwriting of the object; the size
  // check at the end shows up a resize.
  static_cast<uint8_t*>(other->Data())[0] = 42;
  ::testing::internal::CaptureStderr();
  manager_->SetFrameBuffer(Output());
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(manager_->HasDevice());
  EXPECT_STREQ(manager_->GetFrameBufferName(), "");
  EXPECT_NE(diagnostics.find(name_), std::string::npos) << diagnostics;
  EXPECT_NE(diagnostics.find("taken"), std::string::npos) << diagnostics;
  EXPECT_EQ(static_cast<uint8_t*>(other->Data())[0], 42);
  EXPECT_EQ(other->Size(), 4096u);
}

TEST_F(ShmFrameBufferTest, AHeadlessApplicationLeavesTheSavedDeviceAlone) {
  // The user's choice, as the interactive application saved it.
  const ZPClassID id(0x03272232u, 0x1b9a7d78u);
  char* saved = ZPDataBase::GetApplicationDataBase()->FindOrAddEntry<char[128]>(
      1, &id, "ZPFrameBufferManager", "FrameBufferName", "");
  // Compares addresses, not text: the database entry is the very buffer the manager reports, so
  // the strcpy below changes the manager's saved name directly. The 20 characters and terminator
  // fit its 128 bytes.
  ASSERT_EQ(saved, manager_->GetFrameBufferName());
  std::strcpy(saved, kDeviceName);
  manager_->PluginsLoadedCallBack(nullptr);
  EXPECT_FALSE(manager_->HasDevice());
  EXPECT_STREQ(manager_->GetFrameBufferName(), kDeviceName);
  EXPECT_EQ(KWSharedMemory::Open(name_, 0), nullptr);
}

TEST_F(ShmFrameBufferTest, ConvertsEveryKindOfFrameAndClipsOversizedOnes) {
  manager_->SetFrameBuffer(Output());
  ASSERT_TRUE(manager_->HasDevice());
  manager_->SetFlags(kFrameBufferUseWithRamPlayer | kFrameBufferDynamicUpdate |
                     kFrameBufferKeyedOverVideo);
  // The device is released and selected again with the flags already set, and videoKey must then
  // be 1. The reader is opened only afterwards, since releasing the device removes the object.
  manager_->SetFrameBuffer(nullptr);
  manager_->SetFrameBuffer(Output());
  std::unique_ptr<KWSharedMemory> reader = KWSharedMemory::Open(name_, 0);
  ASSERT_NE(reader, nullptr);
  // Both pointers look into the shared mapping, so each later check sees the latest update without
  // reopening.
  const auto* header = static_cast<const ShmFrameHeader*>(reader->Data());
  const auto* pixels = static_cast<const uint8_t*>(reader->Data()) + kShmFramePixelOffset;
  EXPECT_EQ(header->videoKey, 1u);

  // One pixel of each image type holding red 1.0, green 0.5, blue 0.25, alpha 0.75 (or the
  // nearest value the type holds); the device keeps the top eight bits of each channel.
  struct Case {
    KWBitmapType type;
    std::vector<uint8_t> pixel;
    uint8_t bgra[4];
  };
  // The expected float bytes are the values times 255, rounded: 127.5 gives 128, 63.75 gives 64
  // and 191.25 gives 191, whereas the integer cases hold 192 for alpha.
  float floats[4] = {1.0f, 0.5f, 0.25f, 0.75f};
  std::vector<uint8_t> floatBytes(16);
  std::memcpy(floatBytes.data(), floats, 16);
  const Case cases[] = {
      {kwBitmapRGBA8, {255, 128, 64, 192}, {64, 128, 255, 192}},
      // 10 bits: 1023, 512, 256, 768 packed big-endian.
      {kwBitmapRGBA10, {0xFF, 0xE0, 0x04, 0x03, 0x00}, {64, 128, 255, 192}},
      // 12 bits: 4095, 2048, 1024, 3072.
      {kwBitmapRGBA12, {0xFF, 0xF8, 0x00, 0x40, 0x0C, 0x00}, {64, 128, 255, 192}},
      {kwBitmapRGBA16, {0xFF, 0xFF, 0x00, 0x80, 0x00, 0x40, 0x00, 0xC0}, {64, 128, 255, 192}},
      {kwBitmapRGBAFloat, floatBytes, {64, 128, 255, 191}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    BitmapPtr bitmap(AllocBitmapKW(c.type, 2, 1));
    // The sample goes into the second pixel, at byte 5 for the 10-bit type, so a wrong pixel
    // stride is caught; the result is read at output byte 4.
    std::memcpy(bitmap->data + c.pixel.size(), c.pixel.data(), c.pixel.size());
    manager_->Update(bitmap.get(), nullptr, 1.0, 1.0, 0);
    EXPECT_EQ(header->width, 2u);
    EXPECT_EQ(std::vector<uint8_t>(pixels + 4, pixels + 8),
              std::vector<uint8_t>(c.bgra, c.bgra + 4));
  }

  // Display bitmaps at every screen depth come out opaque.
  for (int32_t depth : {16, 24, 32}) {
    SCOPED_TRACE(depth);
    KWNativeBitmap* display = AllocNativeBitmapKW(depth, 3, 2);
    // Each channel has its low three bits clear, so five bits per channel hold the colour without
    // loss: 0xF8 is 31 × 8. The pixel is the last one, column 2 of row 1, hence rowBytes + 8
    // below.
    SetNativePixelKW(display, 2, 1, 0xF88040);
    manager_->Update(display, nullptr, 2.0, 2.0, 1);
    const uint8_t* p = pixels + header->rowBytes + 8;
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{0x40, 0x80, 0xF8, 0xFF}));
    EXPECT_EQ(header->scaleX, 2.0);
    FreeNativeBitmapKW(display);
  }

  // A region updates only its part.
  KWNativeBitmap* display = AllocNativeBitmapKW(32, 3, 2);
  FillBitmapKW(display, 0x102030);
  KWRectT<int32_t> region{1, 0, 1, 1};
  manager_->Update(display, &region, 1.0, 1.0, 0);
  // Byte 2 of a BGRA pixel is red: pixel 1 lies in the region and takes 0x10, while pixel 0 lies
  // outside and must still read 0.
  EXPECT_EQ(pixels[4 * 1 + 2], 0x10);
  EXPECT_EQ(pixels[4 * 0 + 2], 0x00);
  FreeNativeBitmapKW(display);

  // Wider than the largest frame: clipped to it, with a line saying so.
  BitmapPtr wide(AllocBitmapKW(kwBitmapRGBA8, static_cast<int32_t>(kShmFrameMaxWidth) + 8, 2));
  ::testing::internal::CaptureStderr();
  manager_->Update(wide.get(), nullptr, 1.0, 1.0, 0);
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(header->width, kShmFrameMaxWidth);
  EXPECT_NE(diagnostics.find("clipped"), std::string::npos);
  // Even the clipped update must end on an even sequence, as ReadObject demands.
  EXPECT_EQ(header->sequence % 2, 0u);

  manager_->Clear();
  EXPECT_EQ(pixels[4 * 1 + 2], 0x00);
  manager_->DisplayCursor(1, 2);
  EXPECT_EQ(header->cursorShown, 1u);
  manager_->RemoveCursor();
  EXPECT_EQ(header->cursorShown, 0u);
}

}  // namespace
}  // namespace plugins_test
