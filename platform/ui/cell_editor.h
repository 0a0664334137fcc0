#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

  KWCCellEditor();
  // An edit still open is given up without telling the listener.
  ~KWCCellEditor();
  KWCCellEditor(const KWCCellEditor&) = delete;
  KWCCellEditor& operator=(const KWCCellEditor&) = delete;

  // Opens the editor over the screen rectangle (x, y, width, height) holding `text`; an edit
  // already open is given up first. With a user interface a one-line field appears there:
  // Return or leaving it accepts, Escape gives up. Without one the edit stays open until
  // Accept or Cancel.
  void Edit(Listener* listener, int32_t x, int32_t y, int32_t width, int32_t height,
            const char* text);
  bool IsEditing() const;
  // The text the edit began with.
  const std::string& GetOriginalText() const;
  // Ends the open edit as the user does: accepted with `text`, or given up. The listener hears
  // of it after the editor has closed, so it may start another edit.
  void Accept(const char* text);
  void Cancel();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
