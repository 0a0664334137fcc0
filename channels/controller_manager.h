#pragma once

#include <cstdint>

#include "channels/controller.h"
#include "core/class_id.h"
#include "platform/kwclass/base.h"
#include "platform/kwclass/hook.h"
#include "platform/kwclass/kw_string.h"
#include "platform/kwclass/stl.h"

// The user controllers of the application and the current one: one instance, made on first
// use and destroyed at exit. The hook fires whenever the current controller is set.
//
// Main thread only.
class ZPControllerManager : public ZPClassInfo, public KWCHook {
 public:
  static constexpr ZPClassID kClassID{0x44F86434u, 0x26B83232u};
  // Sent when a controller is added or deleted.
  static constexpr uint32_t kNotifyControllers = 0x100000;

  // Holds the current controller and follows it while it lives.
  class CurrentCtrlState : public KWCObserver<CurrentCtrlState> {
   public:
    CurrentCtrlState();
    CurrentCtrlState(const CurrentCtrlState&) = delete;
    CurrentCtrlState& operator=(const CurrentCtrlState&) = delete;
    ~CurrentCtrlState() override;

    void CurrentControllerChanged(KWCHook* hook);
    const KWCShdPtr<ZPController>& GetCurrentCtrl() const { return current_; }

   private:
    KWCShdPtr<ZPController> current_;
  };

  ZPControllerManager(const ZPControllerManager&) = delete;
  ZPControllerManager& operator=(const ZPControllerManager&) = delete;

  // The instance, made when none exists (null when memory is short).
  static ZPControllerManager* GetManager();
  // Destroys the instance and its controllers; ids start again from 1. Nothing when none
  // exists.
  static void DestroyManager();

  ZPClassID ClassID() const override { return kClassID; }
  uint32_t SuperClassID() const override { return 0; }
  const char* ClassName() const override { return "ZPControllerManager"; }

  // Id 0 takes the next free id; an id already in use is replaced by the next free id. The
  // controller's id, 0 when memory is exhausted.
  uint32_t AddController(const KWCString& name, uint32_t id);
  // A copy of `source` (its owner and channels) under the id chosen as above.
  uint32_t AddController(const ZPController& source, uint32_t id);
  KWCShdPtr<ZPController> FindController(uint32_t id) const;
  const KWSTLList<KWCShdPtr<ZPController>>& GetList() const { return controllers_; }
  KWCShdPtr<ZPController> GetCurrentController() const { return current_; }
  // Empty when no controller has the id; fires the hook every time.
  void SetCurrentController(uint32_t id);
  void DeleteController(uint32_t id);

  // The id the next controller added with id 0 gets.
  static uint32_t GetNextID() { return _ctrlIdGenerator; }

 private:
  ZPControllerManager() = default;
  ~ZPControllerManager() override = default;

  // The id to give a controller asked for with `id`; advances the generator.
  uint32_t TakeID(uint32_t id) const;
  uint32_t Append(ZPController* added);

  KWSTLList<KWCShdPtr<ZPController>> controllers_;
  KWCShdPtr<ZPController> current_;

  static uint32_t _ctrlIdGenerator;
};
