#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/kw_color.h"
#include "platform/kw/files.h"
#include "platform/kw/strings.h"

// Reads and writes the "name=value" text of the settings file and of plug-in parameter files,
// with optional sections:
//
//   [Render]
//   Quality=High
//   [Render/Output]
//   Gain=0.500
//   [End Render/Output]
//
//   [End Render]
//
// A reader finds a setting by name and by the section path it is in, both without regard to
// case; lines whose first non-blank characters are "//" are comments. Numbers are written and
// read in the C locale whatever the process locale is.
//
// Every operation also exists with a string-table id in place of the name (the name is then
// GetStringKW(id)). A null name writes nothing and finds nothing.
//
// Each object keeps its own line buffer and path, so readers over different files may be used
// side by side; one object is used by one thread.
class ZPParameterIO {
 public:
  // `file` is not owned and must stay open while the object is used.
  ZPParameterIO(KWFile* file, int32_t writing);
  ZPParameterIO(const ZPParameterIO&) = delete;
  ZPParameterIO& operator=(const ZPParameterIO&) = delete;

  // Enters section `name`: a writer writes the header line "[path]" with the whole new path.
  // A null name does nothing. Answers 0 when a write failed.
  int32_t Push(const char* name);
  // Leaves sections until the one named `name` (exact comparison) has been left, or every one
  // when none matches; a writer writes "[End path]" and an empty line for each.
  int32_t Pop(const char* name);
  // The current section path, components joined by "/".
  const std::string& GetPath() const { return path_; }

  // Each writes one line and answers 0 when the write failed. A text is written only up to
  // its first CR or LF: a line end inside a value would end the line early and make the rest
  // of the value a line of its own.
  int32_t WriteString(const char* name, const char* text);
  int32_t WriteBOOL(const char* name, int32_t value);
  int32_t WriteFlag(const char* name, uint32_t bits, uint32_t mask);
  int32_t WriteLONG(const char* name, int32_t value);
  int32_t WriteULONG(const char* name, uint32_t value);
  int32_t WriteFloat(const char* name, double value);
  int32_t WriteColor(const char* name, const KWFloatRGB* color);
  int32_t WriteEnum(const char* name, const char* const* names, int32_t index);
  int32_t WriteArray(const char* name, const uint8_t* bytes, uint32_t count);

  // Rewinds the file and answers the value of the first setting called `name` in this
  // object's section path; null when there is none or its value is empty. The text stays
  // valid until the next read.
  const char* FindToken(const char* name);

  // Each leaves the variable unchanged when the name is missing or the value does not parse,
  // and answers 1 when it stored a value.
  int32_t ReadString(const char* name, char* buffer, size_t size);
  int32_t ReadBOOL(const char* name, int32_t* value);
  int32_t ReadFlag(const char* name, uint32_t* bits, uint32_t mask);
  int32_t ReadLONG(const char* name, int32_t* value);
  int32_t ReadULONG(const char* name, uint32_t* value);
  int32_t ReadFloat(const char* name, double* value);
  // Only three numbers, each in [0, 1], replace the colour (the alpha is left alone).
  int32_t ReadColor(const char* name, KWFloatRGB* color);
  // The index of the entry of the null-terminated list that equals the value exactly.
  int32_t ReadEnum(const char* name, const char* const* names, int32_t defaultIndex);
  // Bytes written as "0x.." tokens: a new zero-filled buffer (free it with FreeMemKW) holding
  // the low byte of each token up to the first that does not parse. Null and count 0 when
  // the name is missing or no token parses.
  uint8_t* ReadArray(const char* name, uint32_t* count);

  int32_t WriteString(int32_t id, const char* text) { return WriteString(GetStringKW(id), text); }
  int32_t WriteBOOL(int32_t id, int32_t value) { return WriteBOOL(GetStringKW(id), value); }
  int32_t WriteFlag(int32_t id, uint32_t bits, uint32_t mask) {
    return WriteFlag(GetStringKW(id), bits, mask);
  }
  int32_t WriteLONG(int32_t id, int32_t value) { return WriteLONG(GetStringKW(id), value); }
  int32_t WriteULONG(int32_t id, uint32_t value) { return WriteULONG(GetStringKW(id), value); }
  int32_t WriteFloat(int32_t id, double value) { return WriteFloat(GetStringKW(id), value); }
  int32_t WriteColor(int32_t id, const KWFloatRGB* color) {
    return WriteColor(GetStringKW(id), color);
  }
  int32_t WriteEnum(int32_t id, const char* const* names, int32_t index) {
    return WriteEnum(GetStringKW(id), names, index);
  }
  int32_t WriteArray(int32_t id, const uint8_t* bytes, uint32_t count) {
    return WriteArray(GetStringKW(id), bytes, count);
  }
  const char* FindToken(int32_t id) { return FindToken(GetStringKW(id)); }
  int32_t ReadString(int32_t id, char* buffer, size_t size) {
    return ReadString(GetStringKW(id), buffer, size);
  }
  int32_t ReadBOOL(int32_t id, int32_t* value) { return ReadBOOL(GetStringKW(id), value); }
  int32_t ReadFlag(int32_t id, uint32_t* bits, uint32_t mask) {
    return ReadFlag(GetStringKW(id), bits, mask);
  }
  int32_t ReadLONG(int32_t id, int32_t* value) { return ReadLONG(GetStringKW(id), value); }
  int32_t ReadULONG(int32_t id, uint32_t* value) { return ReadULONG(GetStringKW(id), value); }
  int32_t ReadFloat(int32_t id, double* value) { return ReadFloat(GetStringKW(id), value); }
  int32_t ReadColor(int32_t id, KWFloatRGB* color) { return ReadColor(GetStringKW(id), color); }
  int32_t ReadEnum(int32_t id, const char* const* names, int32_t defaultIndex) {
    return ReadEnum(GetStringKW(id), names, defaultIndex);
  }
  uint8_t* ReadArray(int32_t id, uint32_t* count) { return ReadArray(GetStringKW(id), count); }

 private:
  int32_t WriteLine(const char* name, std::string_view value);
  // The next line without its line end; false at the end of the file.
  bool ReadLine();

  KWFile* file_;
  int32_t writing_;
  std::string path_;
  std::string line_;
};

// "%lu" as the settings file means it: a decimal number, where a negative one wraps to 32 bits
// as strtoul does ("-1" is 4294967295). Answers the characters consumed, 0 for no number.
size_t ReadSettingUnsigned(std::string_view text, uint32_t& value);
