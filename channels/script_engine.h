#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channels/js_adapter.h"
#include "channels/vn_functions.h"
#include "platform/kw/time_value.h"
#include "platform/kwclass/hook.h"
#include "platform/kwclass/kw_string.h"
#include "platform/kwclass/thread.h"

class ChannelHeader;
class ZPExpressionFailureScope;
class ZPCurveSamples;
class ZPScriptInterface;

// The engine that runs every channel expression, on a thread of its own that owns the one
// JavaScript context. The script manager owns the engine; the application starts its thread.
//
// Threads: any thread may issue a request. Requests from other threads go through one request
// slot, held by a mutex from writing the request to reading its outcome; the engine thread runs
// them. Requests made on the engine thread itself (a `VN` function reading another channel that
// has an expression) run at once, nested, and leave the outer request's state as it was.
//
// The outcome of a request is fired through an ErrorHook made for that request alone, on the
// thread that issued it, so each outcome reaches only the observer given with its request.
class ZPScriptEngine : public KWCThread {
 public:
  // Outcome of one request.
  class ErrorHook : public KWCHook {
   public:
    enum Kind : int32_t {
      kNoError = 0,
      kDisable = 1,      // time-out, exception, result not a number: the expression locks
      kEngineError = 2,  // a syntax or run-time error the engine reported, or no engine
      kWarning = 3,      // a warning the engine reported; the value stands
    };

    explicit ErrorHook(const char* sourceName) : sourceName_(sourceName ? sourceName : "") {}

    const char* GetSourceName() const { return sourceName_; }
    // The render's failure scope of the thread that made the request: the engine thread
    // counts the request's failures there.
    ZPExpressionFailureScope* GetFailureScope() const { return failureScope_; }
    void SetFailureScope(ZPExpressionFailureScope* scope) { failureScope_ = scope; }
    const KWCString& GetErrorText() const { return errorText_; }
    int32_t GetErrorKind() const { return errorKind_; }
    void SetError(const KWCString& text, int32_t kind) {
      errorText_ = text;
      errorKind_ = kind;
    }

   private:
    const char* sourceName_;
    ZPExpressionFailureScope* failureScope_ = nullptr;
    KWCString errorText_;
    int32_t errorKind_ = kNoError;
  };

  static constexpr int32_t kDefaultTimeOutMs = 2500;
  // The garbage-collected heap of the context.
  static constexpr uint32_t kHeapBytes = 0x800000;

  // `timeOutMs` bounds every request from another thread (tests shorten it).
  explicit ZPScriptEngine(int32_t timeOutMs = DefaultTimeOutMs());
  // The time-out of engines made without one of their own: kDefaultTimeOutMs unless set.
  // Tests lengthen it, so that a loaded or instrumented machine does not turn a slow answer
  // into a time-out; engines already made keep theirs. Any thread.
  static int32_t DefaultTimeOutMs();
  // How long a request from another thread may run before it is stopped.
  int32_t GetTimeOutMs() const { return timeOutMs_; }
  static void SetDefaultTimeOutMs(int32_t timeOutMs);
  ZPScriptEngine(const ZPScriptEngine&) = delete;
  ZPScriptEngine& operator=(const ZPScriptEngine&) = delete;
  // Stops the thread (its context dies on it) before the engine goes away.
  ~ZPScriptEngine() override;

  // The time (its value, in frames) and channel of the calling thread's next request.
  void UpdateGlobals(const KWTimeValue& time, ChannelHeader* channel);

  // One value into `out` (left alone when the request is refused or times out).
  void EvaluateScriptAsync(const char* sourceName, const KWCString& script, double& out,
                           KWCObserverBase* observer);
  void EvaluateScriptSync(const char* sourceName, const KWCString& script, double& out,
                          KWCObserverBase* observer);
  // The same with the request's own time and channel in place of UpdateGlobals': an
  // expression's evaluation names both every time, and the request then carries them without
  // a round through the thread's pending globals.
  void EvaluateScriptAt(const KWTimeValue& time, ChannelHeader* channel, const char* sourceName,
                        const KWCString& script, double& out, KWCObserverBase* observer);
  // A whole curve in one request.
  void EvaluateScriptRangeAsync(ZPCurveSamples& samples, const char* sourceName,
                                const KWCString& script, KWCObserverBase* observer);
  void EvaluateScriptRangeSync(ZPCurveSamples& samples, const char* sourceName,
                               const KWCString& script, KWCObserverBase* observer);

  // Root-list gating: while the workspace's root list is not valid, requests answer 0 at once
  // and report nothing. The workspace attaches the observer to its root-list hook.
  void RootListUpdated(KWCHook* hook);
  KWCObserverBase& GetRootListObserver() { return rootListObserver_; }
  bool IsRootListValid() const { return rootListValid_.load(); }
  void SetRootListValid(bool valid) { rootListValid_.store(valid); }

  // No script command is published to JavaScript: both answer 0.
  static int32_t AddMethodToObject(ZPScriptInterface& section, const char* word);
  static int32_t AddPropertyToObject(ZPScriptInterface& section, const char* word);

  // The functions of the "VN" object, published by every context made afterwards. False when
  // the table is full or the name is empty.
  static bool RegisterVNFunction(const char* name, JsNative native, uint16_t arity);

  // For the `VN` functions, on the engine thread during an evaluation.
  static ZPScriptEngine* FromCall(JsCall& call) {
    return static_cast<ZPScriptEngine*>(call.Owner());
  }
  ChannelHeader* GetCurrentChannel() const { return currentChannel_; }
  double GetCurrentTime() const { return currentTime_; }
  const char* GetSourceName() const { return sourceName_ ? sourceName_ : ""; }
  bool OnEngineThread() const {
    return engineThread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }
  // The last control-point path sample (engine thread).
  PathSampleCache& GetPathSampleCache() { return pathSampleCache_; }

  // The functions of the "VN" object (channels/vn_functions.cpp).
  static bool VNGetCurrentFrame(JsCall& call);
  static bool VNGetLocalTime(JsCall& call);
  static bool VNGetGlobalTime(JsCall& call);
  static bool VNRandom(JsCall& call);
  static bool VNGetChannelValue(JsCall& call);
  static bool VNGetXPathFrom(JsCall& call);
  static bool VNGetYPathFrom(JsCall& call);
  // `coordinate` 1 answers x, 2 answers y.
  static bool GetPathFrom(JsCall& call, int32_t coordinate);
  // What a `VN` function returns to end the running script without a message: the owner
  // sees no error and the result stays 0.
  static bool StopSilently(JsCall& call) {
    FromCall(call)->silentStop_ = true;
    return false;
  }
  // Registers the seven functions above, once per process.
  static void RegisterVNFunctions();

 protected:
  int32_t Initialize() override;
  void WorkProc() override;
  void CleanUp() override;

 private:
  struct Request;
  // The state one evaluation changes, saved around a nested one.
  struct Frame {
    ChannelHeader* channel;
    double time;
    ErrorHook* hook;
    const char* sourceName;
    const KWCString* script;
    ZPCurveSamples* range;
    double result;
  };

  // The helpers of every request are hidden from the library's interface: calls among them
  // then stay direct (no hop through the symbol table) and may be inlined.
#define ZP_SCRIPT_ENGINE_INTERNAL [[gnu::visibility("hidden")]]
  ZP_SCRIPT_ENGINE_INTERNAL void Evaluate(Request& request, double& out,
                                          KWCObserverBase* observer);
  ZP_SCRIPT_ENGINE_INTERNAL void TakePendingGlobals(Request& request) const;
  void RunNested(Request& request);
  ZP_SCRIPT_ENGINE_INTERNAL bool EnsureStarted();
  // Caller side of the slot: hands the request over and waits for its outcome.
  ZP_SCRIPT_ENGINE_INTERNAL bool HandOver(Request& request);
  void WaitUntilDone(uint32_t number);
  ZP_SCRIPT_ENGINE_INTERNAL void FillSlot(const Request& request);
  ZP_SCRIPT_ENGINE_INTERNAL Request TakeSlot() const;
  ZP_SCRIPT_ENGINE_INTERNAL static void TellOutcome(ErrorHook& hook, KWCObserverBase* observer);
  // Engine side.
  ZP_SCRIPT_ENGINE_INTERNAL void Execute(Request& request);
  ZP_SCRIPT_ENGINE_INTERNAL void ParseScript();
#undef ZP_SCRIPT_ENGINE_INTERNAL
  void ParseScriptRange();
  void ReportScriptError(const JsReport& report);
  static void OnWarning(void* owner, const JsReport& report);
  Frame SaveFrame() const;
  void RestoreFrame(const Frame& frame);

  const int32_t timeOutMs_;
  // Set once a start of the thread failed and said why: every later request tries again, and
  // says so only in its outcome.
  std::atomic<bool> startFailureSaid_{false};
  // The engine thread's id while it runs (set and cleared there); every request reads it.
  std::atomic<std::thread::id> engineThread_{};
  KWCObserver<ZPScriptEngine> rootListObserver_{this, &ZPScriptEngine::RootListUpdated};
  std::atomic<bool> rootListValid_{false};

  // Owned by the engine thread: made by Initialize, destroyed by CleanUp. It and the state
  // below start a cache line of their own: the engine thread writes them on every request,
  // and the callers read the members above on every request.
  alignas(64) std::unique_ptr<JsContext> context_;
  // State of the running evaluation (engine thread).
  ChannelHeader* currentChannel_ = nullptr;
  double currentTime_ = 0.0;
  ErrorHook* hook_ = nullptr;
  const char* sourceName_ = nullptr;
  const KWCString* script_ = nullptr;
  ZPCurveSamples* range_ = nullptr;
  double result_ = 0.0;
  PathSampleCache pathSampleCache_;
  // Set by StopSilently for the run in progress (engine thread).
  bool silentStop_ = false;
  // How many evaluations run nested inside the one the slot handed over.
  int32_t depth_ = 0;
  // The number of the last request the engine thread took.
  uint32_t takenNumber_ = 0;

  // The request slot, one cache line. `requestMutex_` serialises callers. A request is
  // numbered: the caller writes it and its number, the engine thread answers with the result
  // and the same number. One line carries both ways, so a hand-over moves it once each way
  // (two lines, one per direction, measure slower: each then moves twice); the engine's
  // evaluation state above lives on lines of its own.
  alignas(64) std::atomic<uint32_t> requestNumber_{0};
  std::atomic<uint32_t> answerNumber_{0};
  bool slotHasGlobals_ = false;
  const KWCString* slotScript_ = nullptr;
  ZPCurveSamples* slotSamples_ = nullptr;
  ErrorHook* slotHook_ = nullptr;
  const char* slotSourceName_ = nullptr;
  ChannelHeader* slotChannel_ = nullptr;
  // The request's time going over, its result coming back: one field keeps the slot in 64
  // bytes.
  double slotTimeOrResult_ = 0.0;
  // Written only when a side goes to sleep, so both sides keep this line in their caches.
  alignas(64) std::atomic<bool> engineSleeping_{false};
  std::atomic<bool> callerSleeping_{false};
  alignas(64) std::mutex requestMutex_;
  alignas(64) KWCEvent requestEvent_{false};
  KWCEvent doneEvent_{false};
};
