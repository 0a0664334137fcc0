#pragma once

#include <cstdint>
#include <string>

#include "core/descriptor.h"
#include "platform/kw/timecode.h"

class ZPSingleSource;

// The descriptor kind of file browsers (super-class 19): the dialogs behind every file
// request. A browser runs its dialog for a request and fills the request in.
class ZPFileBrowserDesc : public ZPDescriptor {
 public:
  ZPFileBrowserDesc() = default;
  ~ZPFileBrowserDesc() override;

  uint32_t SuperClassID() const override { return kSuperClassFileBrowserDesc; }

  // Runs the dialog for `request` in `mode` (ZPFileRequest::kMode*) with `filterType`
  // (ZPFileRequest::kFilter*) and fills the request in. True once the dialog has run; what the
  // user chose is in the request.
  virtual bool RequestSources(ZPSingleSource& request, int32_t mode, int32_t filterType,
                              char* title, KWTimeUnits units) = 0;

  // The browser in use: with the general preference "FileBrowser" on, the descriptor manager's
  // prioritised browser; otherwise the first registered one marked as the fallback. Null
  // without a descriptor manager or a browser.
  static ZPFileBrowserDesc* GetFileBrowser();
};

// The built-in browser: the platform's file dialog. For footage it recognises movie clips and
// numbered image sequences, and asks how a sequence is to be imported. It is registered at
// start-up as the fallback.
class ZPDefFileBrowserDesc : public ZPFileBrowserDesc {
 public:
  static constexpr ZPClassID kClassID{0x0f884fcbu, 0x60cd315bu};

  ZPDefFileBrowserDesc();
  ~ZPDefFileBrowserDesc() override;

  ZPClassID ClassID() const override { return kClassID; }
  const char* ClassName() const override { return "ZPDefFileBrowserDesc"; }

  bool RequestSources(ZPSingleSource& request, int32_t mode, int32_t filterType, char* title,
                      KWTimeUnits units) override;
};

// What a chosen footage file brings: seconds and rate, -1 each when the file is read by itself.
struct ZPFootageTiming {
  double in = -1.0;
  double out = -1.0;
  double rate = -1.0;
};

// Examines a chosen footage file: a movie gives its whole length at its rate (rate and out 0
// when it does not open); a numbered image among others of its sequence in its folder asks,
// through the sequence dialog, whether the run is to be imported and at what rate.
ZPFootageTiming ExamineFootageZP(const std::string& file);
// The files of `folder` whose sequence name matches `sequenceName` (the chosen file included).
int32_t CountSequenceFilesZP(const std::string& folder, const std::string& sequenceName);

// The number of the first file of the numbered image run `file` belongs to: the lowest number
// among the files of its folder with its sequence name; the file's own number when the folder
// holds none; 0 for a movie or a name without a number. The sequence dialog counts frames from
// this file, the footage operator counts files by their numbers: an import adds it.
int64_t SequenceRunStartZP(const std::string& file);

// The sequence dialog's state and rules, apart from its window: which gadgets are enabled,
// what each event does to the fields, how it closes and what it answers.
class ZPSequenceDialogModel {
 public:
  // Gadgets.
  static constexpr uint32_t kName = 1000;
  static constexpr uint32_t kImportSequence = 1001;
  static constexpr uint32_t kImportSingle = 1002;
  static constexpr uint32_t kGroup = 1003;
  static constexpr uint32_t kFirst = 1004;
  static constexpr uint32_t kLast = 1005;
  static constexpr uint32_t kLength = 1006;
  static constexpr uint32_t kRateLabel = 1007;
  static constexpr uint32_t kRatePopup = 1008;
  static constexpr uint32_t kRate = 1009;
  static constexpr uint32_t kOk = 1010;
  static constexpr uint32_t kCancel = 1011;
  // Number-field events sent while the value is still being changed.
  static constexpr uint32_t kEventChanging = 0x8 | 0x10;
  // The preset rates of pop-up 1008 (items 1 to 7); item 8 is the custom entry.
  static constexpr int32_t kPresetCount = 7;
  static constexpr double kPresetRates[kPresetCount] = {10.0, 15.0, 24.0, 25.0,
                                                        29.97, 30.0, 60.0};
  static constexpr int32_t kCustomItem = 8;
  static constexpr double kMinRate = 0.01;

  // The dialog for `fileName`, one of `count` files, at `rate` (see GuessRate). The single
  // picture is chosen at start, so that Return brings only what was picked.
  ZPSequenceDialogModel(std::string fileName, int32_t count, double rate);

  // The rate a sequence of pictures of that size is most likely played at.
  static double GuessRate(int32_t width, int32_t height);

  // A gadget's event: `value` is the new number (fields: a file number for first and last),
  // the item (pop-up) or unused. Answers 1 when the event closed the dialog.
  int32_t OnGadget(uint32_t id, double value, uint32_t eventFlags);
  // A key: 111, 310 and 317 accept, 99 and 316 cancel (not with the modifiers 0x6000). 1 when
  // the key closed the dialog.
  int32_t OnKey(int32_t key, uint32_t qualifiers);

  // The number the run's first file carries on disk (see SequenceRunStartZP): the first and
  // last fields show and take file numbers counted from it, the frames stay counted from 0.
  // Numbers too large for the fields leave them counting from 0.
  void SetRunStart(int64_t number);
  int64_t GetRunStart() const { return runStart_; }

  bool IsEnabled(uint32_t id) const;
  const std::string& GetFileName() const { return fileName_; }
  int32_t GetCount() const { return count_; }
  bool IsSingleImage() const { return single_; }
  int32_t GetFirst() const { return first_; }
  int32_t GetLast() const { return last_; }
  int32_t GetLength() const { return last_ - first_ + 1; }
  double GetRate() const { return rate_; }
  // The pop-up item (1-based) showing the rate: its preset or the custom entry.
  int32_t GetRateItem() const;
  bool IsClosed() const { return closed_; }
  bool IsCancelled() const { return cancelled_; }

  // What the import takes: the run's range, its out point one frame past the last file, like
  // a clip's; -1 each unless accepted with the sequence chosen.
  ZPFootageTiming GetTiming() const;

 private:
  void Close(bool accepted);

  std::string fileName_;
  int32_t count_;
  bool single_ = true;
  int64_t runStart_ = 0;
  int32_t first_ = 0;
  int32_t last_;
  double rate_;
  bool cancelled_ = true;
  bool closed_ = false;
};

// Shows the sequence dialog for `model` and returns when it is closed. The user interface
// registers one; without it (headless) the dialog is closed as it starts: the file is imported
// by itself. Answers the previous runner.
using ZPSequenceDialogRunner = void (*)(ZPSequenceDialogModel& model);
ZPSequenceDialogRunner SetSequenceDialogRunnerZP(ZPSequenceDialogRunner runner);
