// The capture-device manager: restoring the stored device once the plug-ins have loaded,
// keeping the device on a repeated selection, clearing it, and the capture command without a
// device.

#include "render/capture_device_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/data_base.h"
#include "core/descriptor_manager.h"
#include "platform/kw/user_message.h"

namespace {

// Shared by all CountingDevice objects, because a test gets its device only as a ZPCaptureDevice
// pointer, with no counter to read; zero it before counting.
int gCaptures = 0;

class CountingDevice : public ZPCaptureDevice {
 public:
  explicit CountingDevice(bool works) : works_(works) {}
  int32_t Initialize() override { return works_ ? 1 : 0; }
  int32_t Capture() override { return ++gCaptures, 0; }

 private:
  bool works_;
};

class TestCaptureDesc : public ZPCaptureDeviceDesc {
 public:
  TestCaptureDesc(const char* name, bool works) : name_(name), works_(works) {}
  // Only works_ varies the ID, so "Other" and "V4L2 Video" in the first test share {0x1234, 1} and
  // differ by name alone.
  ZPClassID ClassID() const override { return ZPClassID(0x1234u, static_cast<uint32_t>(works_)); }
  const char* ClassName() const override { return name_.c_str(); }
  ZPCaptureDevice* CreateCaptureDevice() override { return new CountingDevice(works_); }
  const char* GetDeviceName() override { return name_.c_str(); }

 private:
  std::string name_;
  bool works_;
};

class CaptureDeviceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDataBase_ = ZPDataBase::GetApplicationDataBase();
    ZPDataBase::SetApplicationDataBase(&dataBase_);
    registry_ = std::make_unique<ZPDescriptorManager>();
    GetRecordingSinkKW()->Clear();
  }
  // The manager goes first, while the descriptors and the database still exist; the application
  // database is switched back before dataBase_ itself is destroyed.
  void TearDown() override {
    ZPCaptureDeviceManager::DestroyManager();
    registry_.reset();
    ZPDataBase::SetApplicationDataBase(savedDataBase_);
    GetRecordingSinkKW()->Clear();
  }
  // The registry takes ownership, so the returned pointer is good only until TearDown resets
  // registry_. The downcast holds because the object added is a TestCaptureDesc.
  ZPCaptureDeviceDesc* Add(const char* name, bool works = true) {
    return static_cast<ZPCaptureDeviceDesc*>(
        registry_->AddDescriptor(std::make_unique<TestCaptureDesc>(name, works)));
  }

  ZPDataBase dataBase_{0};
  std::unique_ptr<ZPDescriptorManager> registry_;

 private:
  ZPDataBase* savedDataBase_ = nullptr;
};

TEST_F(CaptureDeviceManagerTest, TheStoredNameSelectsItsDeviceOnceThePluginsLoaded) {
  // Made before any descriptor (the preference page is built first), it waits for the hook.
  ZPCaptureDeviceManager* manager = ZPCaptureDeviceManager::GetManager();
  // Puts the stored name in place by writing into the manager's own buffer. Its lower case differs
  // from the descriptor's "V4L2 Video", so the selection below has to match regardless of case and
  // then take over the descriptor's spelling.
  std::strcpy(const_cast<char*>(manager->GetCaptureDeviceName()), "v4l2 video");
  Add("Other");
  ZPCaptureDeviceDesc* video = Add("V4L2 Video");
  EXPECT_EQ(manager->IsCaptureMenuEnabled(), 0);
  registry_->GetPluginsLoadedHook().FireNotifications();
  EXPECT_EQ(manager->GetCaptureDeviceDesc(), video);
  EXPECT_STREQ(manager->GetCaptureDeviceName(), "V4L2 Video");
  EXPECT_EQ(manager->IsCaptureMenuEnabled(), 1);

  ZPCaptureDevice* device = manager->GetCaptureDevice();
  manager->SetCaptureDevice(video);
  EXPECT_EQ(manager->GetCaptureDevice(), device);
  gCaptures = 0;
  manager->DoCapture();
  EXPECT_EQ(gCaptures, 1);

  manager->SetCaptureDevice(nullptr);
  EXPECT_EQ(manager->GetCaptureDevice(), nullptr);
  EXPECT_STREQ(manager->GetCaptureDeviceName(), "");
  EXPECT_EQ(manager->IsCaptureMenuEnabled(), 0);
  // With nothing selected, a capture turns into one message. SetUp cleared the sink, so the size
  // of 1 below also shows that the selecting, capturing and clearing above reported nothing.
  manager->DoCapture();
  // Message 5877 (the string tables are not loaded here, so only that one message came).
  EXPECT_EQ(GetRecordingSinkKW()->Entries().size(), 1u);
}

TEST_F(CaptureDeviceManagerTest, ADeviceThatDoesNotStartLeavesNothingSelected) {
  ZPCaptureDeviceDesc* broken = Add("Broken", false);
  ZPCaptureDeviceManager* manager = ZPCaptureDeviceManager::GetManager();
  std::vector<ZPCaptureDeviceDesc*> list;
  // The plug-ins-loaded hook has not fired here, yet the list already holds the descriptor.
  manager->GetCaptureDeviceList(list);
  EXPECT_EQ(list.size(), 1u);
  manager->SetCaptureDevice(broken);
  EXPECT_EQ(manager->GetCaptureDevice(), nullptr);
  EXPECT_EQ(manager->GetCaptureDeviceDesc(), nullptr);
  EXPECT_STREQ(manager->GetCaptureDeviceName(), "");
}

}  // namespace
