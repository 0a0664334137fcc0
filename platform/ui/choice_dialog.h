#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A modal dialog that asks for one of several exclusive choices: a title, an introduction,
// one radio button per choice with its description below it, a line saying what OK does, and
// OK and Cancel. Return and
// the keypad's Enter confirm, Escape cancels, and a double click on a choice confirms that
// choice. An installed sink answers in its place (scripted runs, tests); without a user
// interface and without a sink the dialog answers as a cancelled one. Main thread only.

struct KWChoice {
  int32_t id = 0;
  std::string label;
  std::string description;
};

struct KWChoiceDialogRequest {
  std::string title;
  std::string introduction;
  std::vector<KWChoice> choices;
  // The id of the choice checked when the dialog opens (the first when none matches).
  int32_t initial = 0;
  // A line above the buttons naming what OK does, its "%s" replaced by the checked choice's
  // label as the choice changes; `initialSummary` is used instead while the initial choice is
  // checked (to say where that choice came from). Empty: no line.
  std::string summary;
  std::string initialSummary;
  // Button texts; empty texts leave the platform's own.
  std::string okText;
  std::string cancelText;
};

class KWChoiceDialogSink {
 public:
  virtual ~KWChoiceDialogSink() = default;
  // 1 with `chosen` set when the "user" confirmed, 0 for a cancel.
  virtual int32_t Answer(const KWChoiceDialogRequest& request, int32_t& chosen) = 0;
};

// Installs `sink` (not owned; null removes it) and answers the previous one.
KWChoiceDialogSink* SetChoiceDialogSinkKW(KWChoiceDialogSink* sink);

// 1 when the user confirmed; `chosen` is then the id of the checked choice. 0 otherwise,
// `chosen` unchanged.
int32_t RunChoiceDialogKW(const KWChoiceDialogRequest& request, int32_t& chosen);
