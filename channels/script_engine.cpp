#include "channels/script_engine.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <new>
#include <string_view>

#include "channels/curve_samples.h"
#include "channels/expression.h"
#include "document/workspace.h"
#include "platform/kw/env.h"
#include "platform/kw/fences.h"
#include "platform/kw/strings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both sides spin this long before they block: back-to-back requests (a curve drawn sample by
// sample, a render evaluating many channels) then never pay for a sleep and a wake-up, while an
// idle engine sleeps.
constexpr auto kSpin = std::chrono::microseconds(60);

constexpr double kResultBound = 1e8;

constexpr int32_t kStringException = 5255;
constexpr int32_t kStringNotNumber = 5256;
constexpr int32_t kStringTimeOut = 5260;
constexpr int32_t kStringNoEngine = 6202;

// Globals given by UpdateGlobals, for the calling thread's next request: two threads
// evaluating at once each carry their own time and channel.
struct PendingGlobals {
  const ZPScriptEngine* engine = nullptr;
  double time = 0.0;
  ChannelHeader* channel = nullptr;
};
thread_local PendingGlobals tPendingGlobals;

// Spins until `ready` answers true or the spin time is over; answers its last look. The clock
// is read once per round of pauses, the first time after a round: a request answered within
// it costs no clock read at all.
template <class Ready>
bool SpinUntil(Ready ready) {
  constexpr int kLooksPerClockRead = 64;
  Clock::time_point until{};
  for (;;) {
    for (int i = 0; i < kLooksPerClockRead; ++i) {
      if (ready()) return true;
      CpuRelaxKW();
    }
    const Clock::time_point now = Clock::now();
    if (until == Clock::time_point{}) {
      until = now + kSpin;
    } else if (now >= until) {
      return ready();
    }
  }
}

std::mutex& VNFunctionsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<JsFunction>& VNFunctions() {
  static std::vector<JsFunction> functions;
  return functions;
}

// The locale text of `id` with the source name in place of its "%s"; `fallback` when the
// string tables do not have it.
KWCString FormatMessage(int32_t id, const char* fallback, const char* sourceName) {
  const char* localized = GetStringKW(id);
  std::string text = localized ? localized : fallback;
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, sourceName ? sourceName : "");
  return KWCString(std::string_view(text));
}

// Line `line` (from 1) of `text` without its line end; false when the text is shorter.
bool SourceLine(std::string_view text, uint32_t line, std::string& out) {
  size_t start = 0;
  for (uint32_t i = 1; i < line; ++i) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
  if (start > text.size()) return false;
  size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view found = text.substr(start, end - start);
  if (!found.empty() && found.back() == '\r') found.remove_suffix(1);
  out.assign(found);
  return true;
}

}  // namespace

struct ZPScriptEngine::Request {
  const KWCString* script = nullptr;
  ZPCurveSamples* samples = nullptr;  // null for a single value
  ErrorHook* hook = nullptr;
  const char* sourceName = nullptr;  // the hook's, read once on the caller's side
  double result = 0.0;
  bool hasGlobals = false;
  double time = 0.0;
  ChannelHeader* channel = nullptr;
};

namespace {
std::atomic<int32_t> gDefaultTimeOutMs{ZPScriptEngine::kDefaultTimeOutMs};
}  // namespace

int32_t ZPScriptEngine::DefaultTimeOutMs() { return gDefaultTimeOutMs.load(); }

void ZPScriptEngine::SetDefaultTimeOutMs(int32_t timeOutMs) {
  gDefaultTimeOutMs.store(timeOutMs > 0 ? timeOutMs : kDefaultTimeOutMs);
}

ZPScriptEngine::ZPScriptEngine(int32_t timeOutMs) : timeOutMs_(timeOutMs) {
  if (!JsContext::InitProcess()) HdcMessageRun("can't create JavaScript runtime\n");
}

ZPScriptEngine::~ZPScriptEngine() { Stop(); }

// ---- Thread ----

int32_t ZPScriptEngine::Initialize() {
  RegisterVNFunctions();
  std::vector<JsFunction> functions;
  {
    std::lock_guard lock(VNFunctionsMutex());
    functions = VNFunctions();
  }
  std::string failure;
  context_ = JsContext::Create(functions, this, &ZPScriptEngine::OnWarning, kHeapBytes, &failure);
  if (!context_) {
    if (!startFailureSaid_.exchange(true)) HdcMessageRun("%s\n", failure.c_str());
    return 0;
  }
  currentTime_ = 0.0;
  currentChannel_ = nullptr;
  engineThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  return 1;
}

void ZPScriptEngine::CleanUp() {
  context_.reset();
  engineThread_.store(std::thread::id{}, std::memory_order_relaxed);
}

void ZPScriptEngine::WorkProc() {
  const auto pending = [this] { return requestNumber_.load() != takenNumber_; };
  if (!SpinUntil([&] { return pending() || StopRequested(); })) {
    // Announce the sleep before the last look, so a caller that hands over a request after
    // that look sees the flag and wakes us.
    engineSleeping_.store(true, std::memory_order_relaxed);
    HeavyFenceKW();
    if (!pending()) WaitForWork(requestEvent_, -1);
    engineSleeping_.store(false);
  }
  if (!pending()) return;
  takenNumber_ = requestNumber_.load();
  Request request = TakeSlot();
  {
    // Failures of evaluations nested in this one count in the render that asked for it.
    const ZPExpressionFailureScope::Adopt scope(request.hook ? request.hook->GetFailureScope()
                                                             : nullptr);
    Execute(request);
  }
  slotTimeOrResult_ = request.result;
  answerNumber_.store(takenNumber_, std::memory_order_release);
  LightFenceKW();
  if (callerSleeping_.load(std::memory_order_relaxed)) doneEvent_.Set();
}

// ---- Requests ----

// Kept for the thread's next request rather than applied: on the engine thread a nested
// request must save the running evaluation's time and channel before it takes its own.
void ZPScriptEngine::UpdateGlobals(const KWTimeValue& time, ChannelHeader* channel) {
  tPendingGlobals = {this, time.value, channel};
}

void ZPScriptEngine::TakePendingGlobals(Request& request) const {
  if (request.hasGlobals || tPendingGlobals.engine != this) return;
  request.hasGlobals = true;
  request.time = tPendingGlobals.time;
  request.channel = tPendingGlobals.channel;
  tPendingGlobals.engine = nullptr;
}

void ZPScriptEngine::EvaluateScriptAsync(const char* sourceName, const KWCString& script,
                                         double& out, KWCObserverBase* observer) {
  Request request;
  request.script = &script;
  request.sourceName = sourceName;
  Evaluate(request, out, observer);
}

void ZPScriptEngine::EvaluateScriptAt(const KWTimeValue& time, ChannelHeader* channel,
                                      const char* sourceName, const KWCString& script,
                                      double& out, KWCObserverBase* observer) {
  Request request;
  request.script = &script;
  request.sourceName = sourceName;
  request.hasGlobals = true;
  request.time = time.value;
  request.channel = channel;
  Evaluate(request, out, observer);
}

void ZPScriptEngine::Evaluate(Request& request, double& out, KWCObserverBase* observer) {
  if (!IsRootListValid()) {
    out = 0.0;
    return;
  }
  ErrorHook hook(request.sourceName);
  hook.SetFailureScope(ZPExpressionFailureScope::Current());
  request.hook = &hook;
  request.sourceName = hook.GetSourceName();
  if (OnEngineThread()) {
    RunNested(request);
    out = request.result;
  } else {
    std::lock_guard lock(requestMutex_);
    if (HandOver(request)) out = request.result;
  }
  TellOutcome(hook, observer);
}

// A context belongs to its thread, so a synchronous request from another thread goes through
// the slot like an asynchronous one; only the engine thread runs it in place.
void ZPScriptEngine::EvaluateScriptSync(const char* sourceName, const KWCString& script,
                                        double& out, KWCObserverBase* observer) {
  EvaluateScriptAsync(sourceName, script, out, observer);
}

void ZPScriptEngine::EvaluateScriptRangeAsync(ZPCurveSamples& samples, const char* sourceName,
                                              const KWCString& script,
                                              KWCObserverBase* observer) {
  if (!IsRootListValid()) return;
  ErrorHook hook(sourceName);
  hook.SetFailureScope(ZPExpressionFailureScope::Current());
  Request request;
  request.script = &script;
  request.samples = &samples;
  request.hook = &hook;
  request.sourceName = hook.GetSourceName();
  if (OnEngineThread()) {
    RunNested(request);
  } else {
    std::lock_guard lock(requestMutex_);
    HandOver(request);
  }
  TellOutcome(hook, observer);
}

void ZPScriptEngine::EvaluateScriptRangeSync(ZPCurveSamples& samples, const char* sourceName,
                                             const KWCString& script, KWCObserverBase* observer) {
  EvaluateScriptRangeAsync(samples, sourceName, script, observer);
}

bool ZPScriptEngine::EnsureStarted() { return IsStarted() || Start() == 1; }

bool ZPScriptEngine::HandOver(Request& request) {
  TakePendingGlobals(request);
  // A thread that is not running would only time the request out: start it first. What
  // keeps it from starting is a want of memory (for the thread, or for the JavaScript engine),
  // not the expression: it stays unlocked, and the next request tries again.
  if (!EnsureStarted()) {
    request.hook->SetError(FormatMessage(kStringNoEngine,
                                         "There was not enough memory to start the expression "
                                         "engine: the expression %s was not evaluated.",
                                         request.hook->GetSourceName()),
                           ErrorHook::kEngineError);
    return false;
  }
  // Callers are serialised: the number read here is the last one handed over.
  const uint32_t number = requestNumber_.load(std::memory_order_relaxed) + 1;
  FillSlot(request);
  requestNumber_.store(number, std::memory_order_release);
  LightFenceKW();
  if (engineSleeping_.load(std::memory_order_relaxed)) requestEvent_.Set();

  const auto finished = [this, number] { return answerNumber_.load() == number; };
  bool done = SpinUntil(finished);
  const Clock::time_point deadline =
      done ? Clock::time_point{} : Clock::now() + std::chrono::milliseconds(timeOutMs_);
  while (!done) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    callerSleeping_.store(true, std::memory_order_relaxed);
    HeavyFenceKW();
    if (!finished()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
      doneEvent_.WaitFor(static_cast<int32_t>(left.count()));
    }
    callerSleeping_.store(false);
    done = finished();
  }

  if (!done) {
    // The script runs on: interrupt it, wait until the engine thread has left it, and keep the
    // thread and its context for the next request.
    HdcMessageRun("Infinite loop detected!\n");
    context_->RequestInterrupt();
    WaitUntilDone(number);
    context_->ClearInterrupt();
    request.hook->SetError(FormatMessage(kStringTimeOut, "The expression %s timed out.",
                                         request.hook->GetSourceName()),
                           ErrorHook::kDisable);
    return false;
  }
  request.result = slotTimeOrResult_;
  return true;
}

void ZPScriptEngine::FillSlot(const Request& request) {
  slotHasGlobals_ = request.hasGlobals;
  slotScript_ = request.script;
  slotSamples_ = request.samples;
  slotHook_ = request.hook;
  slotSourceName_ = request.sourceName;
  slotTimeOrResult_ = request.time;
  slotChannel_ = request.channel;
}

ZPScriptEngine::Request ZPScriptEngine::TakeSlot() const {
  Request request;
  request.script = slotScript_;
  request.samples = slotSamples_;
  request.hook = slotHook_;
  request.sourceName = slotSourceName_;
  request.hasGlobals = slotHasGlobals_;
  request.time = slotTimeOrResult_;
  request.channel = slotChannel_;
  return request;
}

// The request's one observer hears its outcome straight from the hook: attaching it for a
// single firing would cost two allocations per evaluation.
void ZPScriptEngine::TellOutcome(ErrorHook& hook, KWCObserverBase* observer) {
  if (observer) observer->Notify(&hook);
}

void ZPScriptEngine::WaitUntilDone(uint32_t number) {
  while (answerNumber_.load() != number) {
    callerSleeping_.store(true, std::memory_order_relaxed);
    HeavyFenceKW();
    if (answerNumber_.load() != number) doneEvent_.WaitFor(50);
    callerSleeping_.store(false);
  }
}

// ---- Evaluation (engine thread) ----

ZPScriptEngine::Frame ZPScriptEngine::SaveFrame() const {
  return {currentChannel_, currentTime_, hook_, sourceName_, script_, range_, result_};
}

void ZPScriptEngine::RestoreFrame(const Frame& frame) {
  currentChannel_ = frame.channel;
  currentTime_ = frame.time;
  hook_ = frame.hook;
  sourceName_ = frame.sourceName;
  script_ = frame.script;
  range_ = frame.range;
  result_ = frame.result;
}

void ZPScriptEngine::RunNested(Request& request) {
  TakePendingGlobals(request);
  const Frame saved = SaveFrame();
  ++depth_;
  Execute(request);
  --depth_;
  RestoreFrame(saved);
}

void ZPScriptEngine::Execute(Request& request) {
  if (request.hasGlobals) {
    currentChannel_ = request.channel;
    currentTime_ = request.time;
  }
  hook_ = request.hook;
  sourceName_ = request.sourceName ? request.sourceName : "";
  script_ = request.script;
  range_ = request.samples;
  result_ = 0.0;
  try {
    if (range_) {
      ParseScriptRange();
    } else {
      ParseScript();
    }
  } catch (const std::exception&) {
    hook_->SetError(FormatMessage(kStringException, "The expression %s raised an exception.",
                                  sourceName_),
                    ErrorHook::kDisable);
  }
  request.result = result_;
  hook_ = nullptr;
  sourceName_ = nullptr;
  script_ = nullptr;
  range_ = nullptr;
}

void ZPScriptEngine::ParseScript() {
  result_ = 0.0;
  const char* name = sourceName_;
  silentStop_ = false;
  const JsContext::Result run = context_->Run(script_->View(), name);
  const bool silent = silentStop_;
  silentStop_ = false;
  switch (run.status) {
    case JsContext::Status::kNumber: {
      double value = std::isfinite(run.number) ? run.number : 0.0;
      if (value > kResultBound) value = kResultBound;
      if (value < -kResultBound) value = -kResultBound;
      result_ = value;
      break;
    }
    case JsContext::Status::kUndefined:
      break;
    case JsContext::Status::kNotNumber:
      hook_->SetError(FormatMessage(kStringNotNumber, "The expression %s is not a number.", name),
                      ErrorHook::kDisable);
      break;
    case JsContext::Status::kError:
      ReportScriptError(run.report);
      break;
    case JsContext::Status::kInterrupted:
      hook_->SetError(FormatMessage(kStringTimeOut, "The expression %s timed out.", name),
                      ErrorHook::kDisable);
      // The interrupt stopped only this nested script: the outer one must stop too.
      if (depth_ > 0) context_->RequestInterrupt();
      break;
    case JsContext::Status::kFailed:
      // A script function that ended the script without a message (a wrong argument count,
      // no open workspace) leaves the result at 0 and the owner without an error.
      if (silent) break;
      hook_->SetError(
          FormatMessage(kStringException, "The expression %s raised an exception.", name),
          ErrorHook::kDisable);
      break;
  }
}

void ZPScriptEngine::ParseScriptRange() {
  ZPCurveSamples& samples = *range_;
  const int32_t count = samples.GetNbSamples();
  const double start = samples.GetStartFrame();
  const double span = static_cast<double>(samples.GetEndFrame()) - start;
  samples.StartIterator(0);
  for (int32_t i = 0; i < count; ++i) {
    // One sample sits at the start frame (the spacing would divide by zero).
    currentTime_ = count > 1 ? i * span / (count - 1) + start : start;
    ParseScript();
    const double frame = std::trunc(currentTime_);
    samples.SetSample(result_, static_cast<int32_t>(frame));
    samples++;
    if (context_->IsInterruptRequested()) break;
  }
}

void ZPScriptEngine::ReportScriptError(const JsReport& report) {
  if (!hook_) return;
  std::string prefix;
  if (!report.fileName.empty()) prefix = report.fileName + ":";
  if (report.line) prefix += " Line " + std::to_string(report.line) + ":\n";
  if (report.warning) prefix += "warning: ";

  std::string text;
  const std::string& message = report.message;
  size_t start = 0;
  for (size_t end = message.find('\n'); end != std::string::npos;
       end = message.find('\n', start)) {
    text += prefix;
    text.append(message, start, end - start + 1);
    start = end + 1;
  }
  text += prefix;
  text.append(message, start, std::string::npos);

  std::string line;
  if (report.line && script_ && SourceLine(script_->View(), report.line, line)) {
    text += "\"" + line + "\".";
  } else {
    text += ".";
  }
  hook_->SetError(KWCString(std::string_view(text)),
                  report.warning ? ErrorHook::kWarning : ErrorHook::kEngineError);
}

void ZPScriptEngine::OnWarning(void* owner, const JsReport& report) {
  static_cast<ZPScriptEngine*>(owner)->ReportScriptError(report);
}

// ---- Root list, publishing ----

void ZPScriptEngine::RootListUpdated(KWCHook* hook) {
  if (auto* rootList = dynamic_cast<ZPWorkspace::RootListHook*>(hook))
    rootListValid_.store(rootList->IsValid());
}

int32_t ZPScriptEngine::AddMethodToObject(ZPScriptInterface&, const char*) { return 0; }

int32_t ZPScriptEngine::AddPropertyToObject(ZPScriptInterface&, const char*) { return 0; }

bool ZPScriptEngine::RegisterVNFunction(const char* name, JsNative native, uint16_t arity) {
  if (!name || !*name || !native) return false;
  std::lock_guard lock(VNFunctionsMutex());
  std::vector<JsFunction>& functions = VNFunctions();
  if (functions.size() >= JsContext::kMaxFunctions) return false;
  functions.push_back({name, native, arity});
  return true;
}
