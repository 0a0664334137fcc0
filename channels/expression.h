#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/kw/time_value.h"
#include "platform/kwclass/hook.h"
#include "platform/kwclass/kw_string.h"

class ChannelHeader;
class KWCFileSpec;
class ZPCurveSamples;
class ZPScriptEngine;

// A JavaScript expression that computes a channel's value in place of its keys. The channel
// header owns it; its handler (the channel's dependency node) names it and receives its
// errors.
//
// The user text is kept exactly as typed and saved; the engine runs a rewritten copy in which
// backslashes inside double-quoted strings stay literal backslashes.
//
// Evaluate may be called from several threads at once (band threads of a render); the error
// state is guarded. Editing the text belongs to the main thread.
class ZPExpressionFailureScope;

class ZPExpression {
 public:
  // The owner's side of an expression.
  class ErrorHandler {
   public:
    ErrorHandler() = default;
    ErrorHandler(const ErrorHandler&) = delete;
    ErrorHandler& operator=(const ErrorHandler&) = delete;
    virtual ~ErrorHandler() = default;

    // The text naming the expression: the engine's source name, part of the error texts.
    virtual const char* GetSourceName() = 0;
    // An evaluation failed; `message` is the error text.
    virtual void ReportError(const KWCString& message) = 0;
    // The text changed, or an evaluation ended without error.
    virtual void ExpressionChanged(const KWCString& /*text*/) {}
    // The channel the expression computes; null for none.
    virtual ChannelHeader* GetOriginatorChannel() const { return nullptr; }
  };

  // Expression text files: the user text alone, no header.
  struct FileType {
    const char* description;
    const char* extension;
    const char* creator;
  };
  static const FileType _fileType;

  // While one is open (a workspace load), a changed expression does not refresh its channel's
  // value at once: each pending channel is refreshed once when the outermost one closes, so a
  // load of many expressions never waits for the engine thread line by line. Main thread.
  class DeferRefresh {
   public:
    DeferRefresh();
    DeferRefresh(const DeferRefresh&) = delete;
    DeferRefresh& operator=(const DeferRefresh&) = delete;
    ~DeferRefresh();
  };
  static bool IsRefreshDeferred();

  ZPExpression(ZPScriptEngine* engine, ErrorHandler* handler);
  // Both texts and the engine of `other`, with `handler`; not locked.
  ZPExpression(const ZPExpression& other, ErrorHandler* handler);
  ZPExpression(const ZPExpression&) = delete;
  ZPExpression& operator=(const ZPExpression&) = delete;
  // Runs ExpressionChanged, so the channel's dependency edges go with the expression.
  virtual ~ZPExpression();

  void SetScript(const KWCString& text);
  void GetScript(KWCString& out) const { out = userText_; }
  void GetEngineScript(KWCString& out) const { out = engineText_; }

  // The value at `time` (its value field, in frames); the second argument is unused.
  // `async` non-zero asks for the engine thread; either way the engine decides where the
  // script runs. 0.0 while locked, without engine, while the workspace's root list is not
  // valid, or when the evaluation fails; each of these counts as a failure (FailureCount).
  double Evaluate(const KWTimeValue& time, double unused, int32_t async);
  // Fills the samples between their start and end frames; always true.
  bool EvaluateCurve(ZPCurveSamples& samples, double unused, int32_t async);

  // Writes the user text to the file (its extension made "vjs") through a temporary file that
  // replaces it; user message 5259 and 0 when that fails, the file then untouched.
  int32_t SaveScript(KWCFileSpec& spec);
  // Takes the file's text up to its first NUL as the script; 0 when it cannot be read.
  int32_t LoadScript(const KWCFileSpec& spec);

  bool IsLocked() const { return errorLock_.load() != 0; }
  KWCString GetErrorText() const;
  ZPScriptEngine* GetEngine() const { return engine_; }
  ErrorHandler* GetHandler() const { return handler_; }
  // Forgets the handler: an expression that goes with its channel then touches neither.
  void DetachHandler() { handler_ = nullptr; }

  // The engine text of a user text.
  static KWCString RewriteForEngine(const KWCString& text);

  // Evaluations that gave no value of the expression's own (the engine could not start, the
  // script failed, timed out or is locked), counted over the process, and the error text of
  // the last one. Its channel took 0 instead, so a frame rendered meanwhile is not the one
  // the workspace describes: a render that writes frames out fails the frame with that text
  // when one was counted during it, in the failure scope of its thread (below), so that frames
  // rendered at once on other threads are not blamed for it. Any thread.
  static uint64_t FailureCount();
  static KWCString LastFailure();

 protected:
  // Drops the channel's dependency edges (the next evaluation records them again), clears the
  // error lock, tells the handler and refreshes the channel's current value.
  virtual void ExpressionChanged();

 private:
  friend class ExpressionObs;

  void Lock(const KWCString& text);
  void SetErrorText(const KWCString& text);
  static void CountFailure(const KWCString& text);
  void Changed(bool mayDefer);
  // Writes the value at the current frame into the channel, when there is one to write.
  void RefreshChannelValue();
  static void RunDeferredRefreshes();

  KWCString userText_;
  KWCString engineText_;
  ZPScriptEngine* engine_;
  ErrorHandler* handler_;
  std::atomic<int32_t> errorLock_{0};
  mutable std::mutex errorMutex_;
  KWCString errorText_;  // guarded by errorMutex_
  bool refreshPending_ = false;  // main thread: waits in the deferred refreshes
};

// Made for one evaluation: turns the outcome the engine fires into calls on the handler.
class ExpressionObs : public KWCObserverBase {
 public:
  ExpressionObs(ZPExpression& expression, ZPExpression::ErrorHandler* handler)
      : expression_(expression), handler_(handler) {}

  void Notify(KWCHook* hook) override;
  // Whether an outcome it was told of gave no value (an error, a time-out, no engine); a
  // warning is not one.
  bool Failed() const { return failed_; }
  const KWCString& GetFailureText() const { return failureText_; }

 private:
  ZPExpression& expression_;
  ZPExpression::ErrorHandler* handler_;
  bool failed_ = false;
  KWCString failureText_;
};

// Rewrites the expressions that read a renamed channel; the workspace derives its updater from
// it and applies it to every expression of the tree.
class ZPExpressionUpdater {
 public:
  explicit ZPExpressionUpdater(ChannelHeader* channel) : channel_(channel) {}
  ZPExpressionUpdater(const ZPExpressionUpdater&) = delete;
  ZPExpressionUpdater& operator=(const ZPExpressionUpdater&) = delete;
  virtual ~ZPExpressionUpdater() = default;

  virtual void Update(ChannelHeader* channel, ZPExpression* expression) = 0;
  // The renamed channel.
  ChannelHeader* GetChannel() const { return channel_; }

 private:
  ChannelHeader* channel_;
};

// The expression failures of one render. While a scope lives on a thread, every failure
// counted on that thread, and in the evaluations the script engine runs for it on its own
// thread (nested ones included), is also counted in the scope and in the scopes it is nested
// in. So renders on several threads at once each learn of their own failures only, where the
// process's count tells of every one. Made and destroyed on one thread; read by it.
class ZPExpressionFailureScope {
 public:
  ZPExpressionFailureScope();
  ~ZPExpressionFailureScope();
  ZPExpressionFailureScope(const ZPExpressionFailureScope&) = delete;
  ZPExpressionFailureScope& operator=(const ZPExpressionFailureScope&) = delete;

  // Failures counted in the scope so far, and the error text of the last one.
  uint64_t Count() const { return count_.load(); }
  KWCString Last() const;

  // The scope failures on the calling thread count in; null when none.
  static ZPExpressionFailureScope* Current();

  // Makes `scope` the calling thread's for its life (the engine thread, running a request
  // made under it); the thread's own comes back after.
  class Adopt {
   public:
    explicit Adopt(ZPExpressionFailureScope* scope);
    ~Adopt();
    Adopt(const Adopt&) = delete;
    Adopt& operator=(const Adopt&) = delete;

   private:
    ZPExpressionFailureScope* previous_;
  };

 private:
  friend class ZPExpression;
  void Count(const KWCString& text);

  ZPExpressionFailureScope* const outer_;
  std::atomic<uint64_t> count_{0};
  mutable std::mutex mutex_;
  KWCString last_;
};
