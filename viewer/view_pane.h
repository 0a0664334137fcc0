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

 private:
  uint32_t id_;
  ZPView* view_ = nullptr;
};
