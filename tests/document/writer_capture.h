/*
 * Backs a chunk writer with a fixed 1 MiB memory buffer, so a test can write through it and read
 * the result back as a string.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/chunk_writer.h"
#include "platform/kw/files.h"

// A script writer over a memory file; Text() is what it wrote.
class WriterCapture {
 public:
  WriterCapture()
      : buffer_(1 << 20),
        file_(OpenFileinMemoryKW(buffer_.data(), buffer_.size(), kwFileWrite)),
        writer(file_, 0) {}
  ~WriterCapture() { CloseFileKW(file_); }
  WriterCapture(const WriterCapture&) = delete;
  WriterCapture& operator=(const WriterCapture&) = delete;

  std::string Text() const {
    // The current position marks the end of the text, so the unused buffer behind it stays out.
    const int64_t size = SeekFileKW(file_, 0, kwSeekCurrent);
    return std::string(buffer_.data(), static_cast<size_t>(size));
  }

 private:
  std::vector<char> buffer_;
  KWFile* file_;

 public:
  ZPChunkWriter writer;
};
