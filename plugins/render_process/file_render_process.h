#pragma once

#include <cstdint>
#include <string>

#include "core/class_id.h"
#include "core/error_log.h"
#include "document/render_process.h"

class ZPOperator;
class ZPOutputInfo;

// The default render process: renders every selected output (render video on) of the
// workspace's operators, frame by frame over the output's range, into the output's clip: a
// movie, or numbered image files of the output's format and depth ("shot.png" becomes
// "shot.0000.png", "shot.0001.png", …, numbered from the output's first frame number). What
// fails is collected in one error log, shown once at the end.
//
// Main thread.
class FileRenderProcess : public ZPRenderProcess {
 public:
  explicit FileRenderProcess(ZPRenderProcessDesc* desc) : ZPRenderProcess(desc) {}

  // 1 when every selected output was written completely; 0 when something failed or there
  // was no workspace.
  int32_t DoModal() override;

  // Renders one output; failures go to the log. True when every frame was written.
  bool RenderOutput(ZPOperator& op, ZPOutputInfo& output);

  const ZPErrorLog& GetErrorLog() const { return log_; }

 private:
  class Generator;

  void LogFailure(const std::string& text);

  ZPErrorLog log_;
};

// Ranks above the library's built-in render process, which renders nothing.
class FileRenderProcessDesc : public ZPRenderProcessDesc {
 public:
  FileRenderProcessDesc();

  // The hash of two fixed strings; workspaces store it, so the strings never change.
  static const ZPClassID& ID();

  ZPClassID ClassID() const override { return ID(); }
  const char* ClassName() const override { return "FileRenderProcess"; }
  ZPRenderProcess* CreateRenderProcess() override;
};
