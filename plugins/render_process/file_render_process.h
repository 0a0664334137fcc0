#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/class_id.h"
#include "core/error_log.h"
#include "document/render_process.h"

class ZPOperator;
class ZPOutputInfo;
class ZPOutputSettingsDlg;

// The default render process: renders every selected output (render video on) of the
// workspace's operators, frame by frame over the output's range, into the output's clip: a
// movie, or numbered image files of the output's format and depth ("shot.png" becomes
// "shot.0000.png", "shot.0001.png", …, numbered from the output's first frame number). What
// fails is collected in one error log.
//
// With the user interface, the render is of the operator the current view shows: each of its
// outputs runs in the output settings dialog, which shows its progress and stops it; an
// operator without an output set up gets a default one (a PNG sequence named after it, beside
// the workspace, over the play range), offered in the same dialog. The selected outputs of
// other operators are listed in the first dialog, each with a check (off) that renders it
// afterwards. One message at the end names the files written and what failed.
//
// Main thread.
class FileRenderProcess : public ZPRenderProcess {
 public:
  // The first gadget id of the other operators' outputs in the dialog, one an output.
  static constexpr uint32_t kOtherOutputGadget = 500;

  // An output of an operator the view does not show, and whether the user included it.
  struct OtherOutput {
    ZPOperator* op;
    ZPOutputInfo* output;
    // "<operator>, <output>", as the dialog lists it.
    std::string name;
    bool include;
  };

  explicit FileRenderProcess(ZPRenderProcessDesc* desc) : ZPRenderProcess(desc) {}

  // 1 when every output rendered was written completely; 0 when something failed or there
  // was no workspace.
  int32_t DoModal() override;
  // Quit asked for while a dialog renders (kEventQuit): its dialog asks whether to stop; when
  // the user stops it, no further output is started and DoModal returns without its report.
  int32_t SendEvent(uint32_t event, uint32_t, uint32_t, uint32_t) override;

  // Renders one output; failures go to the log. True when every frame was written. With the
  // user interface, `others` are listed in its dialog to be included.
  bool RenderOutput(ZPOperator& op, ZPOutputInfo& output,
                    std::vector<OtherOutput>* others = nullptr);
  // The other operators' outputs of the last run, as the user left their checks.
  const std::vector<OtherOutput>& GetOtherOutputs() const { return others_; }

  const ZPErrorLog& GetErrorLog() const { return log_; }
  // What the last run wrote, one line an output: its files.
  const std::vector<std::string>& GetWrittenFiles() const { return written_; }

  // Appends to `op` the output a render without outputs offers: selected, PNG, the operator's
  // size and depth, the play range (the whole operator outside it), numbered files named after
  // the operator in `folder` (a name whose files are already there gets a suffix). Null
  // without memory or a PNG format.
  static ZPOutputInfo* AddDefaultOutput(ZPOperator& op, const std::string& folder);
  // The folder of a default output: the saved workspace's, else the render folder the user
  // chose, else the home folder.
  static std::string DefaultFolder();

 private:
  class Generator;

  void LogFailure(const std::string& text);
  // Takes over what a finished or stopped run wrote and how it ended.
  void Collect(const Generator& generator);
  // What a run wrote, one line its frames and one its sound file.
  static std::vector<std::string> WrittenLines(const Generator& generator);
  static std::string FilesText(const std::vector<std::string>& lines);
  std::string FailuresText(int32_t from) const;
  // One message naming the files written and what failed; nothing when nothing ran or every
  // run was reported as it ended.
  void Report() const;
  // At once, while the dialog stays open: a run that the user stopped ("Render stopped", and
  // how many frames were kept) or that failed ("Render failed"), with its files.
  void ReportEnded(Generator& generator);

  ZPErrorLog log_;
  std::vector<std::string> written_;
  std::vector<OtherOutput> others_;
  // Whether some output's run started (the dialog's Process, or without the interface).
  bool ran_ = false;
  // Whether a run ended that was not reported as it ended, and the log's entries shown so far.
  bool unreported_ = false;
  int32_t shownLog_ = 0;
  // The dialog open now, and whether the user stopped the render to quit.
  ZPOutputSettingsDlg* dialog_ = nullptr;
  bool quitting_ = false;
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
