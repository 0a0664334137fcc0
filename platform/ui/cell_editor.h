#pragma once

// The class library's in-place text editor over a cell of a list (a row's name, an
// expression). Whoever starts an edit names a listener that hears how it ended. Main thread
// only.
class KWCCellEditor {
 public:
  // Told once per edit: the text was accepted (the text before and after), or the edit was
  // given up.
  class Listener {
   public:
    Listener() = default;
    Listener(const Listener&) = default;
    Listener& operator=(const Listener&) = default;
    virtual ~Listener() = default;

    virtual void CellValueChanged(const char* oldText, const char* newText) = 0;
    virtual void CellValueCanceled(const char* oldText, const char* newText) = 0;
  };
};
