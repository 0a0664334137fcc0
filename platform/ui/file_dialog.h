#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct KWFormatDesc;

// The platform's file dialog for opening, importing and saving files. With a user interface
// it is a modal Qt dialog. An installed file dialog sink answers in its place (scripted runs,
// tests); without a user interface and without a sink the dialog answers as a cancelled one.
// Main thread only.

enum KWFileDialogMode : int32_t {
  kKWFileDialogImport = 1,  // one or several existing files
  kKWFileDialogOpen = 2,    // one existing file
  kKWFileDialogSave = 4,    // one file name, which may not exist yet
};

struct KWFileDialogFilter {
  std::string description;
  // Extensions without dots, separated by ';' ("vwk" or "tga;targa").
  std::string extensions;
};

struct KWFileDialogRequest {
  KWFileDialogMode mode = kKWFileDialogOpen;
  std::string title;
  // The folder the dialog opens in, and the proposed file name (save).
  std::string folder;
  std::string fileName;
  // Recent files offered beside the folder view, most recent last.
  std::vector<std::string> recentPaths;
  std::vector<KWFileDialogFilter> filters;
  // An output file is asked for (a render's clip or sequence).
  bool output = false;
  // Offer the footage formats (every file the format modules read) as a filter.
  bool footageFormats = false;
  // Offer the sound formats (every file the sound reader reads) as the first filter.
  bool soundFormats = false;
  // Let the user choose the output format among the clip formats, starting at `format` (null:
  // none chosen); the answer says which was chosen.
  bool chooseFormat = false;
  const KWFormatDesc* format = nullptr;
};

struct KWFileDialogAnswer {
  // The chosen files, native paths.
  std::vector<std::string> files;
  // The index of the filter the user picked, -1 for none (any file).
  int32_t filter = -1;
  // The format chosen with chooseFormat; the request's `format` unless the user changed it.
  const KWFormatDesc* format = nullptr;
};

// Answers the dialog where no user interface can.
class KWFileDialogSink {
 public:
  virtual ~KWFileDialogSink() = default;
  // 1 with the answer filled when the "user" confirmed, 0 for a cancel.
  virtual int32_t Answer(const KWFileDialogRequest& request, KWFileDialogAnswer& answer) = 0;
};

// Installs `sink` (not owned; null removes it) and answers the previous one.
KWFileDialogSink* SetFileDialogSinkKW(KWFileDialogSink* sink);

// 1 when the user confirmed with at least one file; the answer is then filled. 0 otherwise,
// the answer emptied.
int32_t RunFileDialogKW(const KWFileDialogRequest& request, KWFileDialogAnswer& answer);
