#pragma once

#include <cstdint>
#include <memory>

#include "core/class_id.h"
#include "platform/kw/rect.h"
#include "platform/ui/item.h"
#include "render/device_selection.h"
#include "render/frame_buffer.h"

struct KWBitmap;
struct KWNativeBitmap;
class KWCHook;
class KWCList;
template <class T>
class KWCObserver;
class ZPFrameBuffer;
class ZPFrameBufferDesc;

// Bits of the manager's "Flags" setting.
inline constexpr uint32_t kFrameBufferKeyedOverVideo = 0x1;
inline constexpr uint32_t kFrameBufferUseWithRamPlayer = 0x2;
inline constexpr uint32_t kFrameBufferDynamicUpdate = 0x4;

// A node of GetFrameBufferList: the device name, and the descriptor that makes the device.
class ZPFrameBufferNode : public KWCTextNode {
 public:
  ZPFrameBufferNode(const char* name, ZPFrameBufferDesc* desc) : KWCTextNode(name, 0), desc(desc) {}
  ZPFrameBufferDesc* desc;
};

// Holds the one selected external frame-buffer device (a video output mirroring the current
// view) and forwards the views' updates, clears and cursor positions to it. The view manager
// owns it. The user's choice ("FrameBufferName") is restored once the plug-ins are loaded, or
// at once when their descriptors are already registered.
//
// Main thread only.
class ZPFrameBufferManager : public ZPClassInfo {
 public:
  // Registers "Flags" and "FrameBufferName" with the application's settings database (plain
  // values of its own without one).
  ZPFrameBufferManager();
  ZPFrameBufferManager(const ZPFrameBufferManager&) = delete;
  ZPFrameBufferManager& operator=(const ZPFrameBufferManager&) = delete;
  ~ZPFrameBufferManager() override;

  ZPClassID ClassID() const override;
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "ZPFrameBufferManager"; }

  // True while a device is selected.
  bool HasDevice() const { return selection_.GetDevice() != nullptr; }
  ZPFrameBuffer* GetDevice() const { return selection_.GetDevice(); }
  ZPFrameBufferDesc* GetDescriptor() const { return selection_.GetDescriptor(); }

  // Appends one ZPFrameBufferNode per registered frame-buffer descriptor (the caller frees
  // them).
  void GetFrameBufferList(KWCList& list);
  // Selects the device `desc` makes (null: none). The old device goes first; a device whose
  // Initialize fails is deleted and nothing is selected. Selecting the current descriptor
  // again does nothing.
  void SetFrameBuffer(ZPFrameBufferDesc* desc);
  // Selects the first descriptor named as "FrameBufferName", ignoring case; nothing in an
  // application without a user interface.
  void PluginsLoadedCallBack(KWCHook* hook);

  // Shows an image region (scale sx, sy) on the device; `interactive` for updates during
  // interactive changes, sent only with "DynamicUpdate".
  void Update(KWBitmap* bitmap, KWRectT<int32_t>* rect, double sx, double sy,
              int32_t interactive);
  // The same for display bitmaps (playback), sent only with "UseWithRamPlayer".
  void Update(KWNativeBitmap* bitmap, KWRectT<int32_t>* rect, double sx, double sy,
              int32_t interactive);
  // A device is selected and "UseWithRamPlayer" is set.
  int32_t UseWithRamPlayer() const;
  void Clear();
  void DisplayCursor(int32_t x, int32_t y);
  void RemoveCursor();

  // The live settings.
  uint32_t GetFlags() const { return *flags_; }
  void SetFlags(uint32_t flags) { *flags_ = flags; }
  const char* GetFrameBufferName() const { return name_; }

 private:
  struct Traits {
    static ZPFrameBuffer* Create(ZPFrameBufferDesc* desc) { return desc->CreateFrameBuffer(); }
    static const char* Name(ZPFrameBufferDesc* desc) { return desc->GetFrameBufferName(); }
  };
  using Selection = ZPDeviceSelection<ZPFrameBufferDesc, ZPFrameBuffer, Traits>;

  uint32_t* flags_ = nullptr;
  char* name_ = nullptr;
  std::unique_ptr<KWCObserver<ZPFrameBufferManager>> observer_;
  // The values in use without a settings database.
  uint32_t ownFlags_ = kFrameBufferDynamicUpdate;
  char ownName_[128] = {};
  Selection selection_{ownName_, sizeof(ownName_)};
};
