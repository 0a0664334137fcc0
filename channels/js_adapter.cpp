#include "channels/js_adapter.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <js-config.h>
#include <jsapi.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/PropertyAndElement.h>
#include <js/SourceText.h>
#include <js/Warnings.h>

#include "platform/os/memory_probe.h"

namespace {

JSClass gGlobalClass = {"VandrelGlobal", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps,
                        nullptr, nullptr, nullptr};

// Scripts compiled for different texts pile up only as long as expressions keep changing; past
// this many the cache starts afresh.
constexpr size_t kMaxCachedScripts = 512;

// The JIT reserves its code region whole when the engine starts (2 GiB less a few megabytes of
// address space on 64-bit Linux), and a render needs room beside it for its pictures.
constexpr uint64_t kJitCodeReserve = uint64_t{2} << 30;
constexpr uint64_t kRoomBesideJit = uint64_t{1} << 30;

// Whether the JIT's code region fits under the process's address-space limit (`ulimit -v`)
// with room to spare. Without the JIT the engine interprets every script, which is slower, but
// it starts in a fraction of the space, so expressions evaluate where the engine would
// otherwise not start at all.
bool RoomForJit() {
  const std::optional<uint64_t> room = KWSystemMemoryProbe().AddressSpaceRoom();
  return !room || *room >= kJitCodeReserve + kRoomBesideJit;
}

// What the engine may use of the thread's stack: all but a margin for the C++ frames between
// its checks.
size_t NativeStackQuota() {
  constexpr size_t kFallback = 1024 * 1024;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return kFallback;
  void* base = nullptr;
  size_t size = 0;
  const int status = pthread_attr_getstack(&attr, &base, &size);
  pthread_attr_destroy(&attr);
  if (status != 0 || size == 0) return kFallback;
  const size_t margin = std::max<size_t>(size / 8, 64 * 1024);
  return size > 2 * margin ? size - margin : size / 2;
}

JsReport ToReport(const JSErrorReport& report) {
  JsReport out;
  if (report.filename) out.fileName = report.filename;
  out.line = report.lineno;
  if (const char* message = report.message().c_str()) out.message = message;
  out.warning = report.isWarning();
  return out;
}

// A compiled script is found by its text and its file name; lookups pass both as views, so a
// hit builds no key.
struct ScriptKey {
  std::string text;
  std::string name;
};

struct ScriptKeyView {
  std::string_view text;
  std::string_view name;
};

struct ScriptKeyHash {
  using is_transparent = void;
  size_t operator()(const ScriptKeyView& key) const {
    const size_t text = std::hash<std::string_view>()(key.text);
    const size_t name = std::hash<std::string_view>()(key.name);
    return text ^ (name + 0x9e3779b97f4a7c15ull + (text << 6) + (text >> 2));
  }
  size_t operator()(const ScriptKey& key) const { return (*this)(ScriptKeyView{key.text, key.name}); }
};

struct ScriptKeyEqual {
  using is_transparent = void;
  static ScriptKeyView View(const ScriptKey& key) { return {key.text, key.name}; }
  static ScriptKeyView View(const ScriptKeyView& key) { return key; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    const ScriptKeyView x = View(a);
    const ScriptKeyView y = View(b);
    return x.text == y.text && x.name == y.name;
  }
};

}  // namespace

struct JsContext::Impl {
  JsContext* self = nullptr;
  JSContext* cx = nullptr;
  void* owner = nullptr;
  JsWarningSink warnings = nullptr;
  std::vector<JsFunction> functions;
  JS::Realm* previousRealm = nullptr;
  std::unique_ptr<JS::PersistentRootedObject> global;
  std::unordered_map<ScriptKey, std::unique_ptr<JS::PersistentRootedScript>, ScriptKeyHash,
                     ScriptKeyEqual>
      scripts;
  // The last script run, found again without building a key: an expression usually runs many
  // times in a row (a curve, a render's frames).
  std::string lastText;
  std::string lastName;
  JS::PersistentRootedScript* last = nullptr;
  std::unique_ptr<JS::PersistentRootedScript> prepared;

  ~Impl() {
    prepared.reset();
    last = nullptr;
    scripts.clear();
    if (global) {
      JS::LeaveRealm(cx, previousRealm);
      global.reset();
    }
    if (cx) JS_DestroyContext(cx);
  }

  static Impl* From(JSContext* context) { return static_cast<Impl*>(JS_GetContextPrivate(context)); }

  JSScript* Compile(std::string_view text, const char* fileName, JsContext::Result& result);
  JSScript* Lookup(std::string_view text, const char* fileName, JsContext::Result& result);
  void TakeException(JsContext::Result& result);
};

// ---- Calls of native functions ----

int32_t JsCall::ArgCount() const {
  return static_cast<int32_t>(static_cast<JS::CallArgs*>(args_)->length());
}

bool JsCall::ArgToNumber(int32_t i, double* out) const {
  auto& args = *static_cast<JS::CallArgs*>(args_);
  if (i < 0 || static_cast<unsigned>(i) >= args.length()) return false;
  return JS::ToNumber(static_cast<JSContext*>(context_), args[i], out);
}

bool JsCall::ArgToString(int32_t i, std::string* out) const {
  auto& args = *static_cast<JS::CallArgs*>(args_);
  if (i < 0 || static_cast<unsigned>(i) >= args.length()) return false;
  JSContext* cx = static_cast<JSContext*>(context_);
  JS::RootedString text(cx, JS::ToString(cx, args[i]));
  if (!text) return false;
  JS::UniqueChars bytes = JS_EncodeStringToUTF8(cx, text);
  if (!bytes) return false;
  *out = bytes.get();
  return true;
}

bool JsCall::ArgToBoolean(int32_t i) const {
  auto& args = *static_cast<JS::CallArgs*>(args_);
  if (i < 0 || static_cast<unsigned>(i) >= args.length()) return false;
  return JS::ToBoolean(args[i]);
}

void JsCall::SetResult(double value) {
  static_cast<JS::CallArgs*>(args_)->rval().setNumber(value);
}

bool JsCall::ReportError(const std::string& text) {
  JS_ReportErrorUTF8(static_cast<JSContext*>(context_), "%s", text.c_str());
  return false;
}

void* JsCall::Owner() const { return owner_; }

// One entry point per slot of the "VN" table: the engine's function records carry no data, so
// the slot number says which of our natives to call.
struct JsNativeDispatch {
  static bool Call(JSContext* cx, unsigned argc, JS::Value* vp, size_t slot) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    auto* impl = static_cast<JsContext::Impl*>(JS_GetContextPrivate(cx));
    if (!impl || slot >= impl->functions.size() || !impl->functions[slot].native) return false;
    JsCall call(cx, &args, impl->owner);
    return impl->functions[slot].native(call);
  }
  template <size_t I>
  static bool Slot(JSContext* cx, unsigned argc, JS::Value* vp) {
    return Call(cx, argc, vp, I);
  }
  template <size_t... I>
  static constexpr std::array<JSNative, sizeof...(I)> Table(std::index_sequence<I...>) {
    return {&Slot<I>...};
  }
};

namespace {

const std::array<JSNative, JsContext::kMaxFunctions> kSlots =
    JsNativeDispatch::Table(std::make_index_sequence<JsContext::kMaxFunctions>());

bool OnInterrupt(JSContext* cx) {
  JsContext::Impl* impl = JsContext::Impl::From(cx);
  return !(impl && impl->self && impl->self->IsInterruptRequested());
}

void OnWarning(JSContext* cx, JSErrorReport* report) {
  JsContext::Impl* impl = JsContext::Impl::From(cx);
  if (!impl || !impl->warnings || !report) return;
  impl->warnings(impl->owner, ToReport(*report));
}

}  // namespace

// ---- The context ----

bool JsContext::InitProcess() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    // Only before the first start: the engine cannot be started again to try without it.
    if (!RoomForJit()) JS::DisableJitBackend();
    ready = JS_Init();
    // Its helper threads must be joined before the static objects they use are destroyed.
    if (ready) std::atexit([] { JS_ShutDown(); });
  });
  return ready;
}

JsContext::JsContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->self = this; }

JsContext::~JsContext() = default;

std::unique_ptr<JsContext> JsContext::Create(const std::vector<JsFunction>& functions,
                                             void* owner, JsWarningSink warnings,
                                             uint32_t heapBytes, std::string* failure) {
  auto fail = [failure](const char* step) {
    if (failure) *failure = step;
    return nullptr;
  };
  if (!InitProcess()) return fail("can't create JavaScript runtime");
  auto impl = std::make_unique<Impl>();
  impl->cx = JS_NewContext(heapBytes);
  if (!impl->cx) return fail("can't create JavaScript context");
  JSContext* cx = impl->cx;
  if (!JS::InitSelfHostedCode(cx)) return fail("can't start the JavaScript self-hosted code");
  JS_SetNativeStackQuota(cx, NativeStackQuota());
  impl->owner = owner;
  impl->warnings = warnings;
  impl->functions.assign(functions.begin(),
                         functions.begin() + std::min(functions.size(), kMaxFunctions));
  JS_SetContextPrivate(cx, impl.get());
  JS::SetWarningReporter(cx, &OnWarning);
  if (!JS_AddInterruptCallback(cx, &OnInterrupt)) return fail("can't install the time-out");

  JS::RealmOptions options;
  JSObject* global =
      JS_NewGlobalObject(cx, &gGlobalClass, nullptr, JS::FireOnNewGlobalHook, options);
  if (!global) return fail("can't create the JavaScript global object");
  impl->global = std::make_unique<JS::PersistentRootedObject>(cx, global);
  impl->previousRealm = JS::EnterRealm(cx, global);
  if (!JS::InitRealmStandardClasses(cx)) return fail("can't set up the standard classes");

  JS::RootedObject vn(cx, JS_DefineObject(cx, *impl->global, "VN", nullptr,
                                          JSPROP_READONLY | JSPROP_PERMANENT));
  if (!vn) return fail("can't create the VN object");
  std::vector<JSFunctionSpec> specs;
  for (size_t i = 0; i < impl->functions.size(); ++i) {
    const JsFunction& function = impl->functions[i];
    specs.push_back(JS_FN(function.name.c_str(), kSlots[i], function.arity, 0));
  }
  specs.push_back(JS_FS_END);
  if (!JS_DefineFunctions(cx, vn, specs.data())) return fail("can't define the VN functions");
  return std::unique_ptr<JsContext>(new JsContext(std::move(impl)));
}

void JsContext::RequestInterrupt() {
  interrupt_.store(true);
  JS_RequestInterruptCallback(impl_->cx);
}

void JsContext::ClearInterrupt() { interrupt_.store(false); }

void JsContext::Impl::TakeException(JsContext::Result& result) {
  result.status = Status::kFailed;
  JS::ExceptionStack exception(cx);
  if (!JS::StealPendingExceptionStack(cx, &exception)) return;
  // No side effects: a thrown object's own toString could run user code (or loop) again.
  JS::ErrorReportBuilder builder(cx);
  if (!builder.init(cx, exception, JS::ErrorReportBuilder::NoSideEffects)) {
    JS_ClearPendingException(cx);
    return;
  }
  result.status = Status::kError;
  if (const JSErrorReport* report = builder.report()) {
    result.report = ToReport(*report);
  } else if (const char* text = builder.toStringResult().c_str()) {
    result.report.message = text;
  }
}

JSScript* JsContext::Impl::Compile(std::string_view text, const char* fileName,
                                   JsContext::Result& result) {
  // The braces give each run a block scope of its own for `let`, `const` and `class`; the
  // opening one shares the first line so that line numbers stay those of the text.
  std::string wrapped;
  wrapped.reserve(text.size() + 3);
  wrapped += '{';
  wrapped += text;
  wrapped += "\n}";
  JS::CompileOptions options(cx);
  options.setFileAndLine(fileName ? fileName : "", 1);
  JS::SourceText<mozilla::Utf8Unit> source;
  if (!source.init(cx, wrapped.data(), wrapped.size(), JS::SourceOwnership::Borrowed)) {
    TakeException(result);
    return nullptr;
  }
  JSScript* script = JS::Compile(cx, options, source);
  if (!script) TakeException(result);
  return script;
}

JSScript* JsContext::Impl::Lookup(std::string_view text, const char* fileName,
                                  JsContext::Result& result) {
  const std::string_view name = fileName ? fileName : "";
  if (last && text == lastText && name == lastName) return *last;
  auto found = scripts.find(ScriptKeyView{text, name});
  if (found == scripts.end()) {
    JSScript* script = Compile(text, fileName, result);
    if (!script) return nullptr;
    if (scripts.size() >= kMaxCachedScripts) scripts.clear();
    found = scripts
                .emplace(ScriptKey{std::string(text), std::string(name)},
                         std::make_unique<JS::PersistentRootedScript>(cx, script))
                .first;
  }
  last = found->second.get();
  lastText.assign(text);
  lastName.assign(name);
  return *last;
}

JsContext::Result JsContext::Run(std::string_view text, const char* fileName) {
  Result result;
  JSContext* cx = impl_->cx;
  JS_ClearPendingException(cx);
  JS::RootedScript script(cx, impl_->Lookup(text, fileName, result));
  if (!script) return result;
  JS::RootedValue value(cx);
  if (!JS_ExecuteScript(cx, script, &value)) {
    if (JS_IsExceptionPending(cx)) {
      impl_->TakeException(result);
    } else {
      result.status = interrupt_.load() ? Status::kInterrupted : Status::kFailed;
    }
    return result;
  }
  if (value.isUndefined()) {
    result.status = Status::kUndefined;
  } else if (value.isNumber()) {
    result.status = Status::kNumber;
    result.number = value.toNumber();
  } else {
    result.status = Status::kNotNumber;
  }
  return result;
}

bool JsContext::Prepare(const std::string& text) {
  JSContext* cx = impl_->cx;
  JS::CompileOptions options(cx);
  options.setFileAndLine("prepared", 1);
  JS::SourceText<mozilla::Utf8Unit> source;
  if (!source.init(cx, text.data(), text.size(), JS::SourceOwnership::Borrowed)) return false;
  JSScript* script = JS::Compile(cx, options, source);
  if (!script) {
    JS_ClearPendingException(cx);
    return false;
  }
  impl_->prepared = std::make_unique<JS::PersistentRootedScript>(cx, script);
  return true;
}

double JsContext::RunPrepared() {
  if (!impl_->prepared) return 0.0;
  JSContext* cx = impl_->cx;
  JS::RootedValue value(cx);
  double number = 0.0;
  if (!JS_ExecuteScript(cx, *impl_->prepared, &value) || !JS::ToNumber(cx, value, &number)) {
    JS_ClearPendingException(cx);
    return 0.0;
  }
  return number;
}
