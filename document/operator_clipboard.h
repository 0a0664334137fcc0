#pragma once

#include <string>

// One finished copy of operators: a command script in the application's private temporary
// folder that a paste runs. The operator manager keeps the clipboards in paste order and owns
// them; a clipboard owns its script file and deletes it when it goes.
//
// Main thread only.
class ZPOperatorClipBoard {
 public:
  ZPOperatorClipBoard() = default;
  ZPOperatorClipBoard(const ZPOperatorClipBoard&) = delete;
  ZPOperatorClipBoard& operator=(const ZPOperatorClipBoard&) = delete;
  // Deletes the script file.
  ~ZPOperatorClipBoard();

  // The script's path; empty while there is none.
  const std::string& GetFileSpec() const { return fileSpec_; }
  // Takes over the script at `path`, deleting the one held before.
  void SetFileSpec(std::string path);

 private:
  void DeleteFile();

  std::string fileSpec_;
};
