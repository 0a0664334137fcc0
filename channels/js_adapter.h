#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The one place that speaks to the JavaScript engine. Everything else in the library sees these
// types only, so the engine's headers, rooting rules and version stay behind this file.
//
// A JsContext belongs to the thread that created it: every call except RequestInterrupt runs
// there, and the context must be destroyed there.

// One call of a native function of the "VN" object, as the function sees it.
class JsCall {
 public:
  JsCall(const JsCall&) = delete;
  JsCall& operator=(const JsCall&) = delete;

  int32_t ArgCount() const;
  // False when the argument is missing or its conversion raised an error.
  bool ArgToNumber(int32_t i, double* out) const;
  bool ArgToString(int32_t i, std::string* out) const;
  // A missing argument is false.
  bool ArgToBoolean(int32_t i) const;
  void SetResult(double value);
  // Raises a script error with `text` (already formatted) and answers false, which the native
  // returns so that the running script ends.
  bool ReportError(const std::string& text);
  // The owner given to JsContext::Create.
  void* Owner() const;

 private:
  friend class JsContext;
  friend struct JsNativeDispatch;
  JsCall(void* context, void* args, void* owner) : context_(context), args_(args), owner_(owner) {}

  void* context_;
  void* args_;
  void* owner_;
};

// A native function: true when it produced its result, false to end the script.
using JsNative = bool (*)(JsCall& call);

struct JsFunction {
  std::string name;
  JsNative native = nullptr;
  uint16_t arity = 0;
};

// An error or warning the engine reported, taken apart.
struct JsReport {
  std::string fileName;  // empty when the report has none
  uint32_t line = 0;     // 0 when the report has none
  std::string message;
  bool warning = false;
};

// Called with each warning met during a run; `owner` as given to Create.
using JsWarningSink = void (*)(void* owner, const JsReport& report);

class JsContext {
 public:
  // How a run ended.
  enum class Status {
    kNumber,       // the completion value is a number (`number`)
    kUndefined,    // the completion value is undefined
    kNotNumber,    // any other completion value
    kError,        // a syntax or run-time error, or an uncaught exception (`report`)
    kInterrupted,  // stopped by RequestInterrupt
    kFailed,       // stopped without an exception and not interrupted
  };
  struct Result {
    Status status = Status::kFailed;
    double number = 0.0;
    JsReport report;
  };

  // Natives beyond this count are not published.
  static constexpr size_t kMaxFunctions = 16;

  // Starts the engine for the process the first time; true when it runs. The engine shuts
  // down only at exit (it cannot start again), so any number of contexts can be made over
  // the life of the process; none may outlive it. Under an address-space limit that leaves
  // too little room for the JIT's code region, the engine runs without its JIT.
  static bool InitProcess();

  // A context on the calling thread: a global object of class "VandrelGlobal" with the
  // standard classes and an object "VN" holding `functions`. `heapBytes` bounds the garbage-
  // collected heap; the native stack limit follows the calling thread's stack. Null on
  // failure, with the failing step in `failure`.
  static std::unique_ptr<JsContext> Create(const std::vector<JsFunction>& functions,
                                           void* owner, JsWarningSink warnings,
                                           uint32_t heapBytes, std::string* failure);
  ~JsContext();
  JsContext(const JsContext&) = delete;
  JsContext& operator=(const JsContext&) = delete;

  // Compiles (or takes from the cache) and runs `text` under `fileName`. Each run gets its own
  // block scope, so top-level `let` and `const` never collide between runs, while `var` and
  // plain assignments land on the shared global.
  Result Run(std::string_view text, const char* fileName);

  // Any thread: makes the running script stop at its next interrupt check. Stays in force
  // (so nested and outer runs all stop) until ClearInterrupt.
  void RequestInterrupt();
  void ClearInterrupt();
  bool IsInterruptRequested() const { return interrupt_.load(); }

  // For benchmarks: compiles `text` once, then RunPrepared executes it on the global and
  // converts the completion value to a number, nothing else. False when it does not compile.
  bool Prepare(const std::string& text);
  double RunPrepared();

  // The engine-side state; opaque outside the adapter.
  struct Impl;

 private:
  explicit JsContext(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
  std::atomic<bool> interrupt_{false};
};
