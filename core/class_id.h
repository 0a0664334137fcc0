#pragma once

#include <concepts>
#include <cstdint>

// Class identity: two 32-bit words, usually hashed from two strings. Identities key the
// descriptor registry, the class blocks of the settings database and the plug-in lines of
// workspace scripts, and they are stored in files as numbers, so the hash is part of the file
// format and must never change.
class ZPClassID {
 public:
  // No class: both words 0xFFFFFFFF. (0, 0) is different: it stands for any class in registry
  // searches.
  constexpr ZPClassID() = default;
  // Any integer types, so that ZPClassID(0, 0) means the words and not two null strings.
  template <std::integral A, std::integral B>
  constexpr ZPClassID(A partA, B partB)
      : partA_(static_cast<uint32_t>(partA)), partB_(static_cast<uint32_t>(partB)) {}
  // Each word is the hash of its string, folded to lower case; null and "" give 0.
  ZPClassID(const char* first, const char* second);

  void SetID(const char* first, const char* second);

  constexpr uint32_t PartA() const { return partA_; }
  constexpr uint32_t PartB() const { return partB_; }
  constexpr void SetPartA(uint32_t value) { partA_ = value; }
  constexpr void SetPartB(uint32_t value) { partB_ = value; }

  constexpr bool operator==(const ZPClassID& other) const {
    return partA_ == other.partA_ && partB_ == other.partB_;
  }
  constexpr bool operator!=(const ZPClassID& other) const { return !(*this == other); }
  // The key order of every map and set keyed by class identity: PartA first, both unsigned.
  constexpr bool operator<(const ZPClassID& other) const {
    if (partA_ != other.partA_) return partA_ < other.partA_;
    return partB_ < other.partB_;
  }

 private:
  static uint32_t hash_string(const char* text, bool keepCase);

  uint32_t partA_ = 0xFFFFFFFFu;
  uint32_t partB_ = 0xFFFFFFFFu;
};

// Super-class numbers answered by ZPClassInfo::SuperClassID: the kind of a class.
inline constexpr uint32_t kSuperClassGeneral = 1;  // managers, attachments, dialogs
inline constexpr uint32_t kSuperClassOperatorDesc = 2;
inline constexpr uint32_t kSuperClassViewDesc = 3;
inline constexpr uint32_t kSuperClassTool = 4;
inline constexpr uint32_t kSuperClassPalette = 5;
inline constexpr uint32_t kSuperClassFrameBufferDesc = 6;
inline constexpr uint32_t kSuperClassPreferencePage = 7;
inline constexpr uint32_t kSuperClassInputContextExtDesc = 14;
inline constexpr uint32_t kSuperClassRenderProcessDesc = 15;
inline constexpr uint32_t kSuperClassCaptureDeviceDesc = 18;
inline constexpr uint32_t kSuperClassFileBrowserDesc = 19;

// The identity every manager, descriptor, tool, palette and plug-in class answers.
class ZPClassInfo {
 public:
  virtual ZPClassID ClassID() const = 0;
  virtual uint32_t SuperClassID() const = 0;
  // A NUL-terminated name with static lifetime; it names the class's settings block.
  virtual const char* ClassName() const = 0;

  virtual ~ZPClassInfo() = default;
};
