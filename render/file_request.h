#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kw/timecode.h"
#include "platform/media/file_type.h"

class ZPImportExportAPI;

// A request for files through the platform's file dialog: the recent paths it offers, the
// folder it opens in, the proposed name and the file types; after RequestSources, what the
// user chose. Main thread only.
class ZPFileRequest {
 public:
  // Dialog modes of RequestSources.
  static constexpr int32_t kModeImport = 1;  // several existing files
  static constexpr int32_t kModeOpen = 2;    // one existing file
  static constexpr int32_t kModeOutput = 3;  // one output file to write (a render, an image)
  static constexpr int32_t kModeSave = 4;    // one name to write

  // `lruSet` names the set of recent paths; `useRecent` whether they are offered; at most
  // `recentCount` of them are kept (the oldest go first).
  ZPFileRequest(int32_t lruSet, bool useRecent, uint32_t recentCount);
  ZPFileRequest(const ZPFileRequest&) = delete;
  ZPFileRequest& operator=(const ZPFileRequest&) = delete;
  virtual ~ZPFileRequest();

  // A recent path, the most recent added last; empty paths are not offered.
  void AddLRUPath(const std::string& path);
  // The recent folder.
  void SetLRUPath(const char* folder);
  // Normalises a path (a file's stored Windows form included) into the native form.
  static void GetFilePath(std::string& path);
  void SetDefaultPath(const std::string& folder);
  void SetFileName(const std::string& name);
  // Offers a file type, optionally tied to the import interface that reads it.
  void AddFileTypePair(const KWFileTypeDescriptor& type, const ZPImportExportAPI* api);
  // Puts the first extension of the first type of `types` (ended by a null description) on
  // every chosen name whose extension is none of that type's, ignoring case.
  void ForceFileSpecExtension(const KWFileTypeDescriptor types[]);
  // Let the request offer sound files too.
  void BrowseAudioSources(bool on) { audio_ = on; }

  // Runs the dialog: true when the user confirmed with at least one file. `filterType` and
  // `units` (how times of footage are shown) are kept for the dialog's format pages.
  bool RequestSources(int32_t mode, int32_t filterType, const char* title, KWTimeUnits units);
  // The file type the user picked in the dialog, null for none.
  const KWFileTypeDescriptor* GetSelectedClipFormat() const;
  // The import interface tied to the picked type, null for none.
  const ZPImportExportAPI* GetSelectedImportAPI() const;

  const std::vector<std::string>& GetChosenFiles() const { return chosen_; }
  const std::vector<std::string>& GetLRUPaths() const { return recent_; }
  int32_t GetLRUSet() const { return lruSet_; }
  int32_t GetFilterType() const { return filterType_; }
  KWTimeUnits GetTimeUnits() const { return units_; }
  bool GetBrowseAudio() const { return audio_; }

 protected:
  virtual bool AllowsSeveral() const = 0;
  // The chosen files, after the dialog and before RequestSources answers.
  virtual void Accept(const std::vector<std::string>& files);

 private:
  struct TypePair {
    KWFileTypeDescriptor type;
    const ZPImportExportAPI* api;
  };

  int32_t lruSet_;
  bool useRecent_;
  uint32_t recentCount_;
  bool audio_ = false;
  std::vector<std::string> recent_;
  std::string recentFolder_;
  std::string folder_;
  std::string fileName_;
  std::vector<TypePair> types_;
  std::vector<std::string> chosen_;
  int32_t picked_ = -1;
  int32_t filterType_ = 0;
  KWTimeUnits units_ = kTimeUnitsTimecode;
};

// A request for one file.
class ZPSingleSource : public ZPFileRequest {
 public:
  ZPSingleSource(int32_t lruSet, bool useRecent, uint32_t recentCount)
      : ZPFileRequest(lruSet, useRecent, recentCount) {}

  // The chosen file's native path; empty before a confirmed request.
  std::string GetFileSpec() const;

 protected:
  bool AllowsSeveral() const override { return false; }
};

// A request for several files, each with the range and rate it is to be read with.
class ZPMultiSource : public ZPFileRequest {
 public:
  struct Source {
    std::string file;
    // Seconds; negative when unset.
    double first;
    double last;
    // Negative for a single image; 0 for the file's own rate.
    double rate;
    uint32_t flags;
  };

  ZPMultiSource(int32_t lruSet, bool useRecent, uint32_t recentCount)
      : ZPFileRequest(lruSet, useRecent, recentCount) {}

  // Appends an entry; `sound` makes it the entry whose sound is used.
  void add_source(const char* file, double first, double last, double rate, uint32_t flags,
                  bool sound);
  void ClearSources();
  int32_t GetCount() const { return static_cast<int32_t>(sources_.size()); }
  const Source& GetSource(int32_t index) const { return sources_.at(static_cast<size_t>(index)); }
  // The entry whose sound is used, -1 for none.
  int32_t GetSoundIndex() const { return soundIndex_; }

 protected:
  bool AllowsSeveral() const override { return true; }
  // Every chosen file becomes an entry with the default range and rate.
  void Accept(const std::vector<std::string>& files) override;

 private:
  std::vector<Source> sources_;
  int32_t soundIndex_ = -1;
};
