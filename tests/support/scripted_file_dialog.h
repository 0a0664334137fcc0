#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/file_dialog.h"

// Answers the file dialog with the files a test scripts, and remembers what was asked; no
// files is a cancelled dialog.
class ScriptedFileDialog : public KWFileDialogSink {
 public:
  int32_t Answer(const KWFileDialogRequest& request, KWFileDialogAnswer& answer) override {
    requests.push_back(request);
    if (files.empty())
      return 0;
    answer.files = files;
    answer.filter = filter;
    return 1;
  }

  std::vector<std::string> files;
  int32_t filter = -1;
  std::vector<KWFileDialogRequest> requests;
};

// Answers the file dialog with one file, whatever it asks.
class FileAnswer : public KWFileDialogSink {
 public:
  int32_t Answer(const KWFileDialogRequest&, KWFileDialogAnswer& answer) override {
    answer.files = {file};
    return 1;
  }
  std::string file;
};
