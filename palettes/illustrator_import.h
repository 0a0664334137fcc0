#pragma once

#include <cstdint>
#include <string>

#include "palettes/output_settings_dlg.h"
#include "render/clip_generator.h"

class ZPAddDeleteOpUndoContext;
class ZPOperator;
class ZPOutputInfo;

// Import modes.
inline constexpr int32_t kIllustratorPaintObjects = 500;
inline constexpr int32_t kIllustratorGroupedOrSequence = 501;
inline constexpr int32_t kIllustratorRasterImage = 502;

// Turns a vector-art file (or a numbered run of them, frames `first` to `last` inclusive) that
// the footage operator `footage` reads into what the user chooses: vector objects of a new
// paint operator over the footage (500), the same objects grouped (501, one file), or the
// artwork rasterised into an image (502) or a clip (501, a run) that the footage operator then
// shows. Answers the operator that takes the footage operator's place, or null when the user
// cancelled or nothing could be made; the footage operator is never deleted here. A file that
// holds no PDF document is refused at once, named in the workspace's error log. Errors logged
// while importing are shown together after the dialog and the log is cleared.
ZPOperator* ProcessIllustratorFileZP(const char* file, int32_t first, int32_t last,
                                     ZPOperator& footage, ZPAddDeleteOpUndoContext& undo);

// The import of one file (first = last) or of a run, without (null, 0) or with a parent to
// connect the paint operator to. Answer the dialog's result (non-zero: accepted) and the
// result operator in `result`.
int32_t ImportIllustratorImage(const char* file, int32_t first, int32_t last,
                               ZPOperator* footage, ZPAddDeleteOpUndoContext* undo,
                               ZPOperator* parent, uint32_t connection, ZPOperator*& result);
int32_t ImportIllustratorSequence(const char* file, int32_t first, int32_t last,
                                  ZPOperator* footage, ZPAddDeleteOpUndoContext* undo,
                                  ZPOperator* parent, uint32_t connection, ZPOperator*& result);

// The import of one file: modes 500, 501 (grouped) and 502 (rasterised into one image).
class ZPIllustratorImageGenerator : public ZPClipGenerator {
 public:
  ZPIllustratorImageGenerator(const char* file, int32_t first, int32_t last, ZPOperator& footage,
                              ZPAddDeleteOpUndoContext& undo, ZPOperator* parent,
                              uint32_t connection);
  ~ZPIllustratorImageGenerator() override;

  void SetImportMode(int32_t mode) { mode_ = mode; }
  int32_t GetImportMode() const { return mode_; }
  void SetOutputInfo(ZPOutputInfo* info) { info_ = info; }
  ZPOutputInfo* GetOutputInfo() const { return info_; }
  // Mode 502: the footage operator; otherwise the paint operator (null when none was made).
  virtual ZPOperator* GetResultOperator();
  ZPOperator* GetPaintOperator() const { return paint_; }
  // Deletes the paint operator when it is not the result of the import.
  void DiscardPaint() { DeletePaint(); }
  const std::string& GetFileName() const { return file_; }

 protected:
  int32_t JobStart(KWJob* job) override;
  int32_t JobRun(KWJob* job) override;

  // Makes the paint operator over the footage; false when there is no paint kind.
  bool CreatePaintOp();
  // Removes the paint operator again (after rasterising).
  void DeletePaint();
  // Renders frame `n` of the paint operator into the clip; false when it cannot.
  bool CreateBitmap(int32_t n);
  // Runs one command line; "ImportIllustratorFile" answers whether the file came in (the
  // workspace's error log grew otherwise).
  void Run(const std::string& line);
  bool ImportFile(const std::string& file, int32_t single);
  // Points the footage operator at the written result.
  void PointFootageAt(const std::string& file, bool sequenceInfo);

  std::string file_;
  int32_t first_;
  int32_t last_;
  ZPOperator& footage_;
  ZPAddDeleteOpUndoContext& undo_;
  ZPOperator* parent_;
  uint32_t connection_;
  int32_t mode_ = kIllustratorPaintObjects;
  ZPOutputInfo* info_ = nullptr;
  ZPOperator* paint_ = nullptr;
};

// The import of a numbered run: mode 500 (the first file as objects) or 501 (every file
// rasterised into one frame of a clip).
class ZPIllustratorClipGenerator : public ZPIllustratorImageGenerator {
 public:
  ZPIllustratorClipGenerator(const char* file, int32_t first, int32_t last, ZPOperator& footage,
                             ZPAddDeleteOpUndoContext& undo, ZPOperator* parent,
                             uint32_t connection);

  // Mode 500: the paint operator; otherwise the footage operator.
  ZPOperator* GetResultOperator() override;
  // The name of the file numbered `number` in the run (every digit kept).
  std::string FileNameFor(int64_t number) const;
  int32_t FramesDone() const { return current_ - first_; }

 protected:
  int32_t JobStart(KWJob* job) override;
  int32_t JobRun(KWJob* job) override;
  int32_t JobAbort(KWJob* job) override;

 private:
  bool SetFileProperties();
  void UpdateStats();

  std::string folder_;
  std::string base_;
  std::string extension_;
  int32_t digits_ = 0;
  int64_t nextNumber_ = 0;
  int32_t current_ = 0;
  uint32_t started_ = 0;
};

// The modes dialog of a single file (title 5616): 333 objects, 334 grouped, 335 rasterised.
class ZPIllustratorImportModesDlg : public ZPOutputSettingsDlg {
 public:
  static constexpr uint32_t kFileLine = 340;
  static constexpr uint32_t kChoice500 = 333;
  static constexpr uint32_t kChoice501 = 334;
  static constexpr uint32_t kChoice502 = 335;
  static constexpr uint32_t kChoiceGroup = 341;

  explicit ZPIllustratorImportModesDlg(ZPIllustratorImageGenerator* generator);
  void BuildUI(int32_t x, int32_t y) override;
  void UpdateUI() override;
  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override;
  // Chooses a mode as its exclusive button does.
  void ChooseMode(int32_t mode);
  int32_t GetMode() const { return mode_; }

 protected:
  ZPIllustratorImportModesDlg(ZPIllustratorImageGenerator* generator, uint32_t title,
                              int32_t mode, int32_t rasterMode);

  ZPIllustratorImageGenerator* generator_;
  int32_t mode_;
  // The modes whose output groups are enabled.
  int32_t rasterMode_;
};

// The dialog of a numbered run (title 5620): 333 objects, 334 rasterised into a clip.
class ZPIllustratorSequenceDlg : public ZPIllustratorImportModesDlg {
 public:
  explicit ZPIllustratorSequenceDlg(ZPIllustratorClipGenerator* generator);
  void BuildUI(int32_t x, int32_t y) override;
};
