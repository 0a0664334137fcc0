#pragma once

#include <cstdint>

#include "platform/kwclass/node_list.h"

class ZPOperatorDesc;
class ZPNotificationHandler;

// Notification masks. The high 16 bits are global codes, seen by every receiver; the low 16
// bits are private codes of one operator kind, seen only by receivers bound to its descriptor.
inline constexpr uint32_t kNotifyGlobalMask = 0xFFFF0000u;
inline constexpr uint32_t kNotifyPrivateMask = 0x0000FFFFu;

// The global codes.
inline constexpr uint32_t kNotifyTimeChanged = 0x10000;        // current time changed
inline constexpr uint32_t kNotifyTimeChanging = 0x20000;       // time scrubbed interactively
inline constexpr uint32_t kNotifyValuesChanged = 0x40000;      // final value change: refresh
inline constexpr uint32_t kNotifyValueChanging = 0x80000;      // interactive value change
inline constexpr uint32_t kNotifyChannelStructure = 0x100000;  // channels added or removed
inline constexpr uint32_t kNotifyActiveView = 0x200000;        // active view or arrangement
inline constexpr uint32_t kNotifyToolChanged = 0x400000;       // current tool or its options
inline constexpr uint32_t kNotifyConnections = 0x800000;       // connections or tree order
inline constexpr uint32_t kNotifyUndoList = 0x1000000;         // undo list or edit status
inline constexpr uint32_t kNotifyGeneralState = 0x2000000;     // names, selection, menus
inline constexpr uint32_t kNotifyTrackerDragged = 0x4000000;
inline constexpr uint32_t kNotifyMarkers = 0x10000000;

// Priorities of the built-in receivers; higher ones are called first.
inline constexpr int32_t kNotifyPriorityTreeState = 103;  // per-view tree state, audio
inline constexpr int32_t kNotifyPriorityAudio = 103;
inline constexpr int32_t kNotifyPriorityWorkspace = 102;
inline constexpr int32_t kNotifyPriorityListPalette = 101;  // timeline and workspace list
inline constexpr int32_t kNotifyPriorityTreeList = 100;     // tree list gadget, tracker palette
inline constexpr int32_t kNotifyPriorityViewManager = 10;
inline constexpr int32_t kNotifyPriorityPalette = 0;  // other palettes and tools

// Gathers posted notification bits and delivers them, on request, to every registered
// receiver in descending priority. Senders only post; the end of a user action calls
// ProcessNotifications, so a burst of edits gives one delivery.
//
// Main thread only: the receiver list, the masks and the counters are not locked.
class ZPNotificationManager {
 public:
  ZPNotificationManager() = default;
  ZPNotificationManager(const ZPNotificationManager&) = delete;
  ZPNotificationManager& operator=(const ZPNotificationManager&) = delete;
  // Unlinks the receivers still registered; it never deletes one.
  ~ZPNotificationManager();

  // Posts `mask`: its global bits for everyone, its private bits for the kind `desc` (dropped
  // when desc is null). Nothing is posted while sending is suspended.
  void SendNotification(ZPOperatorDesc* desc, uint32_t mask);
  // The global bits pending, with desc's private bits when desc is not null.
  uint32_t GetPendingNotifications(const ZPOperatorDesc* desc) const;
  void ClearPendingNotifications(uint32_t mask, ZPOperatorDesc* desc);
  // Drops the private codes still pending for a kind that goes away.
  static void ForgetNotificationOwner(const ZPOperatorDesc* desc);

  // Delivers what is pending (nothing while delivery is suspended). Receivers may post, deliver
  // again (nested), and create or destroy any receiver, themselves included, during the call.
  void ProcessNotifications();

  // Discards the global bits pending, then suspends sending.
  void SuspendNotification();
  // Suspends sending and keeps what is pending (for work that must post nothing, such as
  // trimming the undo list).
  void SuspendSendNotification();
  // Lowers the send-suspend count; never below 0. ResumeSendNotification is the same
  // operation, named to pair with SuspendSendNotification.
  void ResumeNotification();
  void ResumeSendNotification() { ResumeNotification(); }

  void SuspendProcessNotification();
  // Never below 0; delivers nothing by itself: the caller calls ProcessNotifications.
  void ResumeProcessNotification();

  // While set, only `handler` is called, even when it is excluded; null lifts it.
  void SetNotifyRestriction(ZPNotificationHandler* handler) { restriction_ = handler; }
  ZPNotificationHandler* GetNotifyRestriction() const { return restriction_; }

  // The suspensions and the restriction, as a command found them: one that breaks off between
  // a suspend and its resume must not leave the windows deaf for good.
  struct SuspendState {
    int32_t send = 0;
    int32_t process = 0;
    ZPNotificationHandler* restriction = nullptr;
  };
  SuspendState GetSuspendState() const { return {sendSuspend_, processSuspend_, restriction_}; }
  // A restriction to a receiver that has gone since is not put back.
  void RestoreSuspendState(const SuspendState& state);

 private:
  friend class ZPNotificationHandler;

  // The class-wide receiver list, shared by every module of the process.
  static KWCList& Handlers();
  static void Register(ZPNotificationHandler* handler);
  static void Unregister(ZPNotificationHandler* handler);

  uint32_t pending_ = 0;
  int32_t sendSuspend_ = 0;
  int32_t processSuspend_ = 0;
  ZPNotificationHandler* restriction_ = nullptr;
};

// A receiver of notifications. It registers itself when constructed and unregisters when
// destroyed; the manager does not own it.
class ZPNotificationHandler : private KWCMinNode {
 public:
  // Inserted before the first receiver of strictly lower priority, so that receivers of equal
  // priority are called in registration order. `owner`: the operator kind whose private codes
  // this receiver sees (null: none).
  ZPNotificationHandler(ZPOperatorDesc* owner, int32_t priority);
  // Copies owner, priority and exclusion; the copy is not registered.
  ZPNotificationHandler(const ZPNotificationHandler& other);
  ZPNotificationHandler& operator=(const ZPNotificationHandler&) = delete;
  ~ZPNotificationHandler() override;

  // Called by ProcessNotifications with the global bits delivered, ORed with the owner's
  // private ones; also with 0, when only another kind's private codes were pending.
  virtual void Notification(uint32_t mask) = 0;

  void SetNotificationOwner(ZPOperatorDesc* owner) { owner_ = owner; }
  ZPOperatorDesc* GetNotificationOwner() const { return owner_; }
  int32_t GetNotificationPriority() const { return priority_; }

  // Counted: an excluded receiver is skipped until every exclusion is cleared.
  void SetNotifyExclusion() { ++exclusion_; }
  void ClearNotifyExclusion();
  bool IsNotifyExcluded() const { return exclusion_ > 0; }

  bool IsNotificationRegistered() const { return GetList() != nullptr; }

 private:
  friend class ZPNotificationManager;

  ZPOperatorDesc* owner_;
  int32_t priority_;
  int32_t exclusion_ = 0;
  // Registration order; a delivery skips receivers registered after it began.
  uint64_t serial_ = 0;
};
