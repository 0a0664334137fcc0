#pragma once

struct KWKeySection;

// Where keys go in a view: an input context offers its key section (not owned) to the key
// dispatch. Views and tools switch the current input context of the view manager.
class ZPInputContext {
 public:
  explicit ZPInputContext(KWKeySection* section = nullptr) : section_(section) {}
  ZPInputContext(const ZPInputContext&) = delete;
  ZPInputContext& operator=(const ZPInputContext&) = delete;
  virtual ~ZPInputContext() = default;

  KWKeySection* GetKeySection() const { return section_; }
  void SetKeySection(KWKeySection* section) { section_ = section; }

 private:
  KWKeySection* section_;
};
