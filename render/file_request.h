#pragma once

#include <cstddef>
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

  // Sets of recent folders kept in the settings: 1 import, 2 render, 3 set-up; any other set
  // (the workspace dialogs use 4) is not persistent.
  static constexpr int32_t kLruImport = 1;
  static constexpr int32_t kLruRender = 2;
  static constexpr int32_t kLruSetup = 3;
  // The persistent folders of each set, and the longest folder they hold (its '/' included).
  static constexpr int32_t kPersistentFolders = 10;
  static constexpr size_t kMaxFolderLength = 511;

  // Loads the recent folders of `lruSet` (at most `listSize` are kept, at least ten for the
  // persistent sets) and picks the folder the dialog starts in. Unless `noSave`, the
  // destructor writes the set back.
  ZPFileRequest(int32_t lruSet, bool noSave, uint32_t listSize);
  ZPFileRequest(const ZPFileRequest&) = delete;
  ZPFileRequest& operator=(const ZPFileRequest&) = delete;
  virtual ~ZPFileRequest();

  // Puts a folder at the front of the recent folders ('/' appended), dropping an equal entry
  // or, past the list size, the oldest. Empty folders and folders longer than
  // kMaxFolderLength are not stored (never cut: a cut folder would name another one).
  void AddLRUPath(const std::string& folder);
  // The folder of a chosen file: the host's folder preference of the set (import or render)
  // takes it too, so the next request starts there, and it becomes the most recent folder.
  void SetLRUPath(const char* folder);
  // Recent folder i (0 the most recent); null past the end.
  const char* GetRecentDirectoryName(int32_t i) const;
  // Normalises a path (a file's stored Windows form included) into the native form.
  static void GetFilePath(std::string& path);
  // The folder the dialog starts in; '/' is appended when missing.
  void SetDefaultPath(const std::string& folder);
  const std::string& GetDefaultPath() const { return folder_; }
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
  // The recent folders, most recent first; each ends in '/'.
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

  // The set's ten persistent strings, null without a set or a settings database.
  char** PersistentStrings() const;
  void WriteBack();

  int32_t lruSet_;
  bool noSave_;
  uint32_t listSize_;
  bool audio_ = false;
  std::vector<std::string> recent_;
  // "RenderDirectory0-9", "ImportDirectory0-9", "SetupDirectory0-9" (512 bytes each), bound
  // by every request whatever its set; null without a settings database.
  char* persistent_[3 * kPersistentFolders] = {};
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
  ZPSingleSource(int32_t lruSet, bool noSave, uint32_t listSize)
      : ZPFileRequest(lruSet, noSave, listSize) {}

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

  ZPMultiSource(int32_t lruSet, bool noSave, uint32_t listSize)
      : ZPFileRequest(lruSet, noSave, listSize) {}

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
