#pragma once

#include <cstdint>

class KWCList;
class ZPChannel;
class ChannelHeader;

// A small fixed table of named choices behind a cycle gadget: frame rates, frame sizes,
// interpolation kinds, render qualities, pixel aspect ratios, field orders, footage formats and
// colour depths. Each table answers how many entries it has and what entry i is (entries are
// numbered from 1); the base turns a table into cycle items or a comma-separated list, finds the
// entry that holds a value (within 0.01) and copies an entry's value into a gadget or a channel.
//
// Most tables end with a custom entry of value -1, the choice for a value no preset holds. A
// table may mark one special entry that its lists can leave out (the skip-special option); the
// indices callers see are then shifted past it. With the drop-last option the last entry is
// never listed.
//
// Tables are value objects that callers make as locals. Main thread only (the gadget and
// channel forms).
class ZPPresets {
 public:
  ZPPresets() = default;
  ZPPresets(int32_t dropLast, int32_t skipSpecial)
      : dropLast_(dropLast), skipSpecial_(skipSpecial) {}
  ZPPresets(const ZPPresets&) = default;
  ZPPresets& operator=(const ZPPresets&) = default;
  virtual ~ZPPresets() = default;

  // The entry count, the special entry (0: none) and the table's title string; each pointer may
  // be null. Answers 1.
  virtual int32_t GetProperties(int32_t* count, int32_t* special, uint32_t* titleId) const = 0;
  // Entry `index`: its value, its name (the locale text of its name id, fetched only when
  // `name` is given and the id is not 0), its name id and a flag word. 1 for a valid index;
  // 0 otherwise, with value and name id 0. Each pointer may be null.
  virtual int32_t GetPreset(int32_t index, double* value, const char** name, uint32_t* nameId,
                            int32_t* flag) const = 0;

  // Appends one KWCTextNode per listed entry, with its name and its value truncated to an
  // integer (the caller frees them). `dropLast` also leaves
  // out the last entry; `skipIndex` (-1: none) leaves out that entry.
  void GetPresetList(KWCList& list, int32_t dropLast, int32_t skipIndex) const;
  // The listed names joined by ",", as many as fit into `capacity` bytes with the terminator;
  // names that do not fit are dropped from the end. Nothing is written for a capacity below 1.
  void GetCSVPresets(char* buffer, int32_t capacity, int32_t dropLast, int32_t skipIndex) const;
  // Gives the cycle gadget `gadgetId` of the current palette the table's entries as items.
  void PopulateGadgetItems(uint32_t gadgetId);
  // Shows the cycle gadget's items in the italic look.
  void ItalizeGadgetItems(uint32_t gadgetId);

  // The custom entry: the one whose value is -1.
  bool IsCustom(int32_t index) const;
  bool IsSpecial(int32_t index) const;
  uint32_t GetTitleId() const;

  // The entry (in the numbering callers see) that holds `value`; the custom entry when none
  // does. Stored through `index` when given, and answered.
  int32_t QueryPreset(double value, int32_t* index) const;
  // The same, shown by the current palette's cycle gadget `gadgetId`.
  int32_t QueryPreset(double value, uint32_t gadgetId) const;
  // Writes `value` into the channel's current value with a key at the whole frame of `time`.
  // Answers the entry as above; nothing is written for a null channel.
  int32_t QueryPreset(double value, ChannelHeader* header, double time) const;
  // Sets `value` on the channel at `time`, with undo.
  int32_t QueryPreset(double value, ZPChannel* channel, double time) const;

  // The value of entry `index` (in the numbering callers see) into `value`. 0 for an index
  // that is not an entry; 1 otherwise, the value left as it was for the custom entry or a null
  // pointer.
  int32_t QueryValue(int32_t index, double* value) const;
  // The same into the current palette's gadget `gadgetId`, which keeps its value for the custom
  // entry.
  int32_t QueryValue(int32_t index, uint32_t gadgetId) const;
  // The same into a channel: its current value and a key at the whole frame of `time`; 0 for a
  // null channel.
  int32_t QueryValue(int32_t index, ChannelHeader* header, double time) const;
  // The same through the channel's SetValue at `time`, with undo.
  int32_t QueryValue(int32_t index, ZPChannel* channel, double time) const;

 protected:
  // The first entry whose value lies within 0.01 of `value` (strictly); the count when none.
  int32_t FindPreset(double value) const;

 private:
  int32_t Count() const;
  int32_t Special() const;
  // The first entry within 0.01 of `value`; 0 when none is.
  int32_t MatchingEntry(double value) const;
  // The index of the entry whose value is -1; 0 when the table has none.
  int32_t CustomIndex() const;
  // Calls `take(index, name, value)` for every listed entry in order.
  template <typename Take>
  void ForEachListed(int32_t dropLast, int32_t skipIndex, Take take) const;

  int32_t dropLast_ = 0;
  int32_t skipSpecial_ = 0;
  int32_t reserved_ = 0;
};

class ZPRatePresets : public ZPPresets {
 public:
  ZPRatePresets() = default;
  ZPRatePresets(int32_t dropLast, int32_t skipSpecial) : ZPPresets(dropLast, skipSpecial) {}
  int32_t GetProperties(int32_t* count, int32_t* special, uint32_t* titleId) const override;
  // Leaves the flag untouched.
  int32_t GetPreset(int32_t index, double* value, const char** name, uint32_t* nameId,
                    int32_t* flag) const override;
};

// Output sizes as multiples of the base size (1, 2, 3, 4, 8).
class ZPSizePresets : public ZPPresets {
 public:
  int32_t GetProperties(int32_t* count, int32_t* special, uint32_t* titleId) const override;
  int32_t GetPreset(int32_t index, double* value, const char** name, uint32_t* nameId,
                    int32_t* flag) const override;
};

// Key interpolation kinds; the last entry (7) stands for the preference's default kind.
class ZPIPolPresets : public ZPPresets {
 public:
  int32_t GetProperties(int32_t* count, int32_t* special, uint32_t* titleId) const override;
  int32_t GetPreset(int32_t index, double* value, const char** name, uint32_t* nameId,
                    int32_t* flag) const override;
};

class ZPQualityPresets : public ZPPresets {
 public:
  int32_t GetProperties(int32_t* count, int32_t* special, uint32_t* titleId) const override;
  int32_t GetPreset(int32_t index, double* value, const char** name, uint32_t* nameId,
                    int32_t* flag) const override;
};

class ZPAspectRatioPresets : public ZPPresets {
 public:
  int32_t GetProperties(int32_t* count, int32_t* special, uint32_t* titleId) const override;
  int32_t GetPreset(int32_t index, double* value, const char** name, uint32_t* nameId,
                    int32_t* flag) const override;
};

class ZPFieldOrderPresets : public ZPPresets {
 public:
  int32_t GetProperties(int32_t* count, int32_t* special, uint32_t* titleId) const override;
  int32_t GetPreset(int32_t index, double* value, const char** name, uint32_t* nameId,
                    int32_t* flag) const override;
};

// Colour depths; built with the drop-last option, as its last index holds no depth.
class ZPDepthPresets : public ZPPresets {
 public:
  ZPDepthPresets() : ZPPresets(1, 0) {}
  int32_t GetProperties(int32_t* count, int32_t* special, uint32_t* titleId) const override;
  int32_t GetPreset(int32_t index, double* value, const char** name, uint32_t* nameId,
                    int32_t* flag) const override;
};
