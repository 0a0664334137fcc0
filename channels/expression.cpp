#include "channels/expression.h"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "channels/channel_engine.h"
#include "channels/channel_graph_node.h"
#include "channels/channel_header.h"
#include "channels/script_engine.h"
#include "core/services.h"
#include "platform/kw/ascii.h"
#include "platform/kw/atomic_save.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/file.h"

namespace {

constexpr int32_t kStringCannotWrite = 5259;

// The frame the transport stands on; 0 without an application.
double CurrentFrame() {
  KWTimeValue time{0.0, 0.0};
  return GlobalTimeZP(&time) ? time.value : 0.0;
}

// `path` with the expression file extension in place of its own.
std::string WithExpressionExtension(const std::string& path) {
  const std::string extension = std::string(".") + ZPExpression::_fileType.extension;
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (hasExtension && kw::EqualsNoCaseASCII(std::string_view(path).substr(dot), extension))
    return path;
  return (hasExtension ? path.substr(0, dot) : path) + extension;
}

// Expressions whose channel value waits for the outermost deferral to close, in the order they
// changed; an expression deleted meanwhile leaves a null slot. Main thread.
struct DeferredRefreshes {
  int32_t depth = 0;
  std::vector<ZPExpression*> pending;
  std::unordered_map<ZPExpression*, size_t> slots;
};

DeferredRefreshes& Deferred() {
  static DeferredRefreshes deferred;
  return deferred;
}

// Why the expression `name` gave no value although its script may well be sound.
KWCString NotEvaluated(const char* name, const char* why) {
  return KWCString(std::string_view("The expression " + std::string(name ? name : "") +
                                    " was not evaluated: " + why + "."));
}

// The evaluations that failed, and the last one's text under its mutex.
struct Failures {
  std::atomic<uint64_t> count{0};
  std::mutex mutex;
  KWCString last;
};

Failures& TheFailures() {
  static Failures failures;
  return failures;
}

thread_local ZPExpressionFailureScope* tFailureScope = nullptr;

}  // namespace

const ZPExpression::FileType ZPExpression::_fileType = {"VN Expression/JavaScript Script", "vjs",
                                                        "    "};

ZPExpression::ZPExpression(ZPScriptEngine* engine, ErrorHandler* handler)
    : engine_(engine), handler_(handler) {}

ZPExpression::ZPExpression(const ZPExpression& other, ErrorHandler* handler)
    : userText_(other.userText_),
      engineText_(other.engineText_),
      engine_(other.engine_),
      handler_(handler) {}

ZPExpression::~ZPExpression() {
  if (refreshPending_) {
    DeferredRefreshes& deferred = Deferred();
    if (auto slot = deferred.slots.find(this); slot != deferred.slots.end()) {
      deferred.pending[slot->second] = nullptr;
      deferred.slots.erase(slot);
    }
    refreshPending_ = false;
  }
  // At once: a deferred refresh would find this expression gone.
  Changed(false);
}

ZPExpression::DeferRefresh::DeferRefresh() { ++Deferred().depth; }

ZPExpression::DeferRefresh::~DeferRefresh() {
  if (--Deferred().depth == 0) RunDeferredRefreshes();
}

bool ZPExpression::IsRefreshDeferred() { return Deferred().depth > 0; }

void ZPExpression::RunDeferredRefreshes() {
  DeferredRefreshes& deferred = Deferred();
  // By index: a refresh may delete an expression still waiting, which nulls its slot.
  for (size_t i = 0; i < deferred.pending.size(); ++i) {
    ZPExpression* expression = deferred.pending[i];
    if (!expression) continue;
    deferred.slots.erase(expression);
    deferred.pending[i] = nullptr;
    expression->refreshPending_ = false;
    expression->RefreshChannelValue();
  }
  deferred.pending.clear();
  deferred.slots.clear();
}

KWCString ZPExpression::RewriteForEngine(const KWCString& text) {
  const std::string_view in = text.View();
  std::string out;
  out.reserve(in.size() + in.size() / 8);
  bool inString = false;
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '"') {
      out += c;
      if (i == 0 || in[i - 1] != '\\') inString = !inString;
      continue;
    }
    const bool beforeQuote = i + 1 < in.size() && in[i + 1] == '"';
    if (inString && c == '\\' && !beforeQuote) out += '\\';
    out += c;
  }
  return KWCString(std::string_view(out));
}

void ZPExpression::SetScript(const KWCString& text) {
  userText_ = text;
  engineText_ = RewriteForEngine(text);
  ExpressionChanged();
}

KWCString ZPExpression::GetErrorText() const {
  std::lock_guard lock(errorMutex_);
  return errorText_;
}

void ZPExpression::SetErrorText(const KWCString& text) {
  std::lock_guard lock(errorMutex_);
  errorText_ = text;
}

void ZPExpression::Lock(const KWCString& text) {
  SetErrorText(text);
  errorLock_.store(1);
}

// The lock goes and the handler hears of the change before the value is refreshed, so the
// refresh runs the new text and an error it reports is the one that stays logged.
void ZPExpression::ExpressionChanged() { Changed(true); }

void ZPExpression::Changed(bool mayDefer) {
  errorLock_.store(0);
  SetErrorText(KWCString());
  ChannelHeader* channel = handler_ ? handler_->GetOriginatorChannel() : nullptr;
  if (channel) {
    if (ZPChannelGraphNode* node = channel->GetDependencyNode()) node->RemoveAllDependencies();
  }
  if (handler_) handler_->ExpressionChanged(KWCString(userText_));
  DeferredRefreshes& deferred = Deferred();
  if (!mayDefer || deferred.depth == 0) {
    RefreshChannelValue();
    return;
  }
  if (refreshPending_ || !channel) return;
  refreshPending_ = true;
  deferred.slots.emplace(this, deferred.pending.size());
  deferred.pending.push_back(this);
}

void ZPExpression::RefreshChannelValue() {
  ChannelHeader* channel = handler_ ? handler_->GetOriginatorChannel() : nullptr;
  if (channel && channel->value && channel->info && !userText_.IsEmpty()) {
    const double value = GetChannelValue(channel, CurrentFrame(), 1);
    if (value != *channel->value) channel->Touch();
    *channel->value = value;
  }
}

uint64_t ZPExpression::FailureCount() { return TheFailures().count.load(); }

KWCString ZPExpression::LastFailure() {
  Failures& failures = TheFailures();
  std::lock_guard lock(failures.mutex);
  return failures.last;
}

// The text goes in before the count moves, so a reader that sees the new count reads it.
void ZPExpression::CountFailure(const KWCString& text) {
  for (ZPExpressionFailureScope* scope = tFailureScope; scope; scope = scope->outer_)
    scope->Count(text);
  Failures& failures = TheFailures();
  {
    std::lock_guard lock(failures.mutex);
    failures.last = text;
  }
  failures.count.fetch_add(1);
}

ZPExpressionFailureScope::ZPExpressionFailureScope() : outer_(tFailureScope) {
  tFailureScope = this;
}

ZPExpressionFailureScope::~ZPExpressionFailureScope() { tFailureScope = outer_; }

KWCString ZPExpressionFailureScope::Last() const {
  std::lock_guard lock(mutex_);
  return last_;
}

ZPExpressionFailureScope* ZPExpressionFailureScope::Current() { return tFailureScope; }

void ZPExpressionFailureScope::Count(const KWCString& text) {
  {
    std::lock_guard lock(mutex_);
    last_ = text;
  }
  count_.fetch_add(1);
}

ZPExpressionFailureScope::Adopt::Adopt(ZPExpressionFailureScope* scope)
    : previous_(tFailureScope) {
  tFailureScope = scope;
}

ZPExpressionFailureScope::Adopt::~Adopt() { tFailureScope = previous_; }

double ZPExpression::Evaluate(const KWTimeValue& time, double, int32_t) {
  ExpressionObs observer(*this, handler_);
  if (IsLocked()) {
    const KWCString text = GetErrorText();
    if (handler_) handler_->ReportError(text);
    CountFailure(text);
    return 0.0;
  }
  const char* name = handler_ ? handler_->GetSourceName() : "";
  if (!engine_) {
    CountFailure(NotEvaluated(name, "there is no engine to run it"));
    return 0.0;
  }
  // While the workspace's operators are being made or deleted, the engine answers 0 without
  // running the script (it may not read them): no value of the expression's own either. A
  // view that renders during a load shows it, but the result must not stay in the cache for
  // a render that writes frames out.
  if (!engine_->IsRootListValid()) {
    CountFailure(NotEvaluated(name, "the workspace's operators were changing"));
    return 0.0;
  }
  ChannelHeader* channel = handler_ ? handler_->GetOriginatorChannel() : nullptr;
  double result = 0.0;
  // Synchronous and asynchronous requests take the same way through the engine: only its own
  // thread runs a script in place.
  engine_->EvaluateScriptAt(time, channel, name, engineText_, result, &observer);
  if (observer.Failed()) CountFailure(observer.GetFailureText());
  return result;
}

// The curve runs the same engine text for the same channel as a render does, so the drawn
// curve is the rendered one.
bool ZPExpression::EvaluateCurve(ZPCurveSamples& samples, double, int32_t async) {
  ExpressionObs observer(*this, handler_);
  if (IsLocked()) {
    if (handler_) handler_->ReportError(GetErrorText());
    return true;
  }
  if (!engine_) return true;
  ChannelHeader* channel = handler_ ? handler_->GetOriginatorChannel() : nullptr;
  engine_->UpdateGlobals(KWTimeValue{0.0, 0.0}, channel);
  const char* name = handler_ ? handler_->GetSourceName() : "";
  if (async) {
    engine_->EvaluateScriptRangeAsync(samples, name, engineText_, &observer);
  } else {
    engine_->EvaluateScriptRangeSync(samples, name, engineText_, &observer);
  }
  return true;
}

int32_t ZPExpression::SaveScript(KWCFileSpec& spec) {
  const std::string path = WithExpressionExtension(spec.GetPath());
  spec = KWCFileSpec(path.c_str());
  const std::string_view text = userText_.View();
  if (!spec.IsValid() || !SaveFileAtomicallyKW(path.c_str(), text.data(), text.size())) {
    UserMessageKW(kStringCannotWrite);
    return 0;
  }
  return 1;
}

int32_t ZPExpression::LoadScript(const KWCFileSpec& spec) {
  KWCFile file;
  if (!file.Open(spec, kwFileRead)) return 0;
  const int64_t length = file.GetLength();
  if (length < 0) return 0;
  std::string text(static_cast<size_t>(length), '\0');
  if (length > 0 && !file.Read(text.data(), text.size())) return 0;
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  SetScript(KWCString(std::string_view(text)));
  return 1;
}

void ExpressionObs::Notify(KWCHook* hook) {
  auto* outcome = dynamic_cast<ZPScriptEngine::ErrorHook*>(hook);
  if (!outcome) return;
  const int32_t kind = outcome->GetErrorKind();
  if (kind == ZPScriptEngine::ErrorHook::kNoError) {
    if (handler_) handler_->ExpressionChanged(KWCString());
    return;
  }
  if (kind != ZPScriptEngine::ErrorHook::kWarning) {
    failed_ = true;
    failureText_ = outcome->GetErrorText();
  }
  if (kind == ZPScriptEngine::ErrorHook::kDisable) {
    expression_.Lock(outcome->GetErrorText());
  } else {
    expression_.SetErrorText(outcome->GetErrorText());
  }
  if (handler_) handler_->ReportError(outcome->GetErrorText());
}
