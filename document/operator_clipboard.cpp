#include "document/operator_clipboard.h"

#include <utility>

#include "platform/kw/files.h"

ZPOperatorClipBoard::~ZPOperatorClipBoard() { DeleteFile(); }

void ZPOperatorClipBoard::SetFileSpec(std::string path) {
  if (path == fileSpec_) return;
  DeleteFile();
  fileSpec_ = std::move(path);
}

void ZPOperatorClipBoard::DeleteFile() {
  if (fileSpec_.empty()) return;
  KWFileSpec spec{fileSpec_};
  DeleteFileKW(&spec);
  fileSpec_.clear();
}
