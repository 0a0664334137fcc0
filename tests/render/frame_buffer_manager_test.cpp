// The frame-buffer manager over a driver module loaded from a test Plugins tree: which updates
// reach the device under which flags, selecting and failing devices, and restoring the saved
// device by name.

#include "render/frame_buffer_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/data_base.h"
#include "core/descriptor_manager.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/env.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kwclass/node_list.h"
#include "tests/render/recording_frame_buffer.h"

namespace {

// Points the program folder at the test's plug-in tree and installs an empty settings database, so
// a manager sees the test's devices and no saved choice. Plug-ins are not loaded here: each test
// decides when, because the order matters for restoring a device.
class FrameBufferManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedAppFolder_ = GetEnvKW().appFolder;
    savedDataBase_ = ZPDataBase::GetApplicationDataBase();
    GetEnvKW().appFolder = VANDREL_FRAME_BUFFER_PLUGIN_APP;
    ZPDataBase::SetApplicationDataBase(&dataBase_);
    registry_ = std::make_unique<ZPDescriptorManager>();
  }
  void TearDown() override {
    // The registry is destroyed while the test's database and program folder are still in place.
    registry_.reset();
    ZPDataBase::SetApplicationDataBase(savedDataBase_);
    GetEnvKW().appFolder = savedAppFolder_;
  }

  // Looks a device up by its exact listed name and gives null when there is none. Since
  // SetFrameBuffer takes null as "no device", a misspelt name would quietly select nothing, which
  // is why tests check the device afterwards.
  ZPFrameBufferDesc* Find(ZPFrameBufferManager& manager, const char* name) {
    KWCList list;
    manager.GetFrameBufferList(list);
    ZPFrameBufferDesc* found = nullptr;
    // The caller owns the nodes, so the loop runs on after a match to delete them all. The
    // descriptor found is used after its node is gone.
    while (KWCMinNode* node = list.RemHead()) {
      auto* entry = static_cast<ZPFrameBufferNode*>(node);
      if (entry->text == name)
        found = entry->desc;
      delete entry;
    }
    return found;
  }
  // The cast holds only for devices made by the test's driver module. With nothing selected the
  // result is null.
  static RecordingFrameBuffer* Device(ZPFrameBufferManager& manager) {
    return static_cast<RecordingFrameBuffer*>(manager.GetDevice());
  }

  ZPDataBase dataBase_{0};
  std::unique_ptr<ZPDescriptorManager> registry_;

 private:
  std::string savedAppFolder_;
  ZPDataBase* savedDataBase_ = nullptr;
};

TEST_F(FrameBufferManagerTest, TheFlagsGateEachKindOfUpdate) {
  registry_->LoadPlugins(nullptr);
  ZPFrameBufferManager manager;
  EXPECT_EQ(manager.GetFlags(), kFrameBufferDynamicUpdate);
  // Nothing selected: every forward is inert.
  KWBitmap* image = AllocBitmapKW(kwBitmapRGBA8, 4, 4);
  KWNativeBitmap* display = AllocNativeBitmapKW(32, 4, 4);
  manager.Update(image, nullptr, 1.0, 1.0, 0);
  manager.Clear();
  EXPECT_EQ(manager.UseWithRamPlayer(), 0);

  manager.SetFrameBuffer(Find(manager, kTestOutputName));
  ASSERT_TRUE(manager.HasDevice());
  struct Case {
    uint32_t flags;
    int32_t interactive;
    int32_t image;    // image updates sent
    int32_t display;  // display-bitmap updates sent
  };
  // Image updates go out unless they are interactive and bit 4 is off. Display-bitmap updates need
  // bit 2 as well: flags 2 with an interactive update send neither, while flags 6 send both.
  const Case cases[] = {
      {4, 1, 1, 0}, {4, 0, 1, 0},  // the default: images always, no playback frames
      {2, 1, 0, 0}, {2, 0, 1, 1},  // without DynamicUpdate interactive updates are skipped
      {6, 1, 1, 1}, {6, 0, 1, 1},
      {0, 1, 0, 0}, {0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " " << c.interactive);
    manager.SetFlags(c.flags);
    RecordingFrameBuffer* device = Device(manager);
    // The same device serves all the cases, so its counts start again for each.
    device->imageUpdates = device->displayUpdates = 0;
    manager.Update(image, nullptr, 0.5, 2.0, c.interactive);
    manager.Update(display, nullptr, 0.5, 2.0, c.interactive);
    EXPECT_EQ(device->imageUpdates, c.image);
    EXPECT_EQ(device->displayUpdates, c.display);
    EXPECT_EQ(manager.UseWithRamPlayer(), (c.flags & 2) ? 1 : 0);
  }
  // Two different scales, so a swap of X and Y would show.
  EXPECT_EQ(Device(manager)->lastScaleX, 0.5);
  EXPECT_EQ(Device(manager)->lastScaleY, 2.0);
  manager.Clear();
  manager.DisplayCursor(7, 9);
  // This count was not reset in the loop, so 1 also means that neither selecting the device nor
  // updating it caused a clear.
  EXPECT_EQ(Device(manager)->clears, 1);
  EXPECT_EQ(Device(manager)->cursorX, 7);
  EXPECT_EQ(Device(manager)->cursorY, 9);
  manager.RemoveCursor();
  EXPECT_EQ(Device(manager)->cursorX, -1);
  FreeBitmapKW(image);
  FreeNativeBitmapKW(display);
}

TEST_F(FrameBufferManagerTest, SelectingKeepsTheDeviceNameAndVideoKey) {
  registry_->LoadPlugins(nullptr);
  ZPFrameBufferManager manager;
  // The key flag is set before a device exists, so the device must be given it on being selected.
  manager.SetFlags(kFrameBufferKeyedOverVideo | kFrameBufferDynamicUpdate);
  ZPFrameBufferDesc* desc = Find(manager, kTestOutputName);
  ASSERT_NE(desc, nullptr);
  manager.SetFrameBuffer(desc);
  ZPFrameBuffer* device = manager.GetDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(manager.GetDescriptor(), desc);
  EXPECT_STREQ(manager.GetFrameBufferName(), kTestOutputName);
  EXPECT_EQ(Device(manager)->videoKey, 1);
  // Selecting it again keeps the same device.
  manager.SetFrameBuffer(desc);
  EXPECT_EQ(manager.GetDevice(), device);
  // No device: the name goes.
  manager.SetFrameBuffer(nullptr);
  EXPECT_FALSE(manager.HasDevice());
  EXPECT_STREQ(manager.GetFrameBufferName(), "");
  // Back at zero: any busy state entered while switching devices has been left again.
  EXPECT_EQ(BusyDepthKW(), 0);
}

TEST_F(FrameBufferManagerTest, ADeviceThatCannotStartLeavesNothingSelected) {
  registry_->LoadPlugins(nullptr);
  ZPFrameBufferManager manager;
  // A working device is selected first, so the failure below must also drop the old one instead of
  // falling back to it.
  manager.SetFrameBuffer(Find(manager, kTestOutputName));
  ASSERT_TRUE(manager.HasDevice());
  ::testing::internal::CaptureStderr();
  manager.SetFrameBuffer(Find(manager, kFailingOutputName));
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(manager.HasDevice());
  EXPECT_EQ(manager.GetDescriptor(), nullptr);
  EXPECT_STREQ(manager.GetFrameBufferName(), "");
  // The message on stderr has to name the device that failed.
  EXPECT_NE(diagnostics.find(kFailingOutputName), std::string::npos);
}

TEST_F(FrameBufferManagerTest, TheSavedDeviceIsRestoredByNameIgnoringCase) {
  struct Case {
    const char* name;
    bool loadedFirst;  // the plug-ins loaded before the manager was made
    const char* selected;
  };
  const Case cases[] = {
      {"test OUTPUT", false, kTestOutputName},
      {"TEST output", true, kTestOutputName},
      {"No Such Output", false, nullptr},
      {"No Such Output", true, nullptr},
  };
  // Each case builds a registry of its own, so the fixture's is removed first.
  registry_.reset();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.loadedFirst);
    ZPDataBase dataBase(0);
    ZPDataBase::SetApplicationDataBase(&dataBase);
    // ID, owner name and key must match the manager's own entry, or the manager would not find the
    // name stored here.
    const ZPClassID id(0x03272232u, 0x1b9a7d78u);
    // The entry's storage is written in place, before the manager exists to read it.
    std::strcpy(dataBase.FindOrAddEntry<char[128]>(1, &id, "ZPFrameBufferManager",
                                                   "FrameBufferName", ""),
                c.name);
    auto registry = std::make_unique<ZPDescriptorManager>();
    std::unique_ptr<ZPFrameBufferManager> manager;
    if (c.loadedFirst) {
      registry->LoadPlugins(nullptr);
      // The devices are already known, so the saved one must be selected by the time the
      // constructor returns.
      manager = std::make_unique<ZPFrameBufferManager>();
    } else {
      // No device is known yet, so the manager starts with none and the saved name has to take
      // effect when the plug-ins load.
      manager = std::make_unique<ZPFrameBufferManager>();
      EXPECT_FALSE(manager->HasDevice());
      registry->LoadPlugins(nullptr);
    }
    ZPFrameBufferDesc* desc = manager->GetDescriptor();
    if (c.selected) {
      ASSERT_NE(desc, nullptr);
      EXPECT_STREQ(desc->GetFrameBufferName(), c.selected);
      EXPECT_STREQ(manager->GetFrameBufferName(), c.selected);
    } else {
      EXPECT_EQ(desc, nullptr);
    }
    // The manager goes before the registry that holds its descriptors, and the fixture's database
    // is put back before this case's own goes out of scope.
    manager.reset();
    registry.reset();
    ZPDataBase::SetApplicationDataBase(&dataBase_);
  }
}

}  // namespace
