#pragma once

#include <cstdint>

class ZPView;

// A pane of the view area. It shows one view, which it owns: closing the pane deletes it.
// Detaching a view (SetView with another view or null) hands it back to the caller.
//
// Main thread only.
class ZPViewPane {
 public:
  explicit ZPViewPane(uint32_t id) : id_(id) {}
  ZPViewPane(const ZPViewPane&) = delete;
  ZPViewPane& operator=(const ZPViewPane&) = delete;
  virtual ~ZPViewPane();

  // Attaches `view` (it records its pane); the view shown before is detached, not deleted.
  void SetView(ZPView* view);
  ZPView* GetView() const { return view_; }
  // Deletes the view shown.
  void CloseView();
  uint32_t GetID() const { return id_; }

  // The pane's mouse entry points, in window coordinates with modifier flags: handed to the
  // view shown (nothing without one). A button is held from MouseDown to MouseUp.
  void MouseDown(double x, double y, uint32_t flags);
  void MouseMove(double x, double y, uint32_t flags);
  void MouseUp(double x, double y, uint32_t flags);
  bool IsMouseDown() const { return mouseDown_; }

 private:
  uint32_t id_;
  ZPView* view_ = nullptr;
  bool mouseDown_ = false;
};
