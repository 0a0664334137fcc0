#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/class_id.h"
#include "platform/kw/timecode.h"
#include "platform/media/file_type.h"

class ZPImportExportAPI;
struct KWFormatDesc;

// What every file request shares: the recent folders it offers (one of three persistent sets
// of ten), the folder the dialog starts in, the offered name and file types, and the format
// and timing the dialog chose. The dialog itself belongs to the file browser
// (ZPFileBrowserDesc), which fills the request in. Main thread only.
class ZPFileRequest {
 public:
  // Dialog modes of RequestSources.
  static constexpr int32_t kModeImport = 1;  // footage to open or import
  static constexpr int32_t kModeOpen = 2;    // a workspace to open
  static constexpr int32_t kModeOutput = 3;  // one output file to write (a render, an image)
  static constexpr int32_t kModeSave = 4;    // one name to write (save as)
  // Filter types of RequestSources: the footage formats, or only the request's file types.
  static constexpr int32_t kFilterFootage = 1;
  static constexpr int32_t kFilterGivenTypes = 4;

  // Sets of recent folders kept in the settings: 1 import, 2 render, 3 set-up; any other set
  // (the workspace dialogs use 4) is not persistent.
  static constexpr int32_t kLruImport = 1;
  static constexpr int32_t kLruRender = 2;
  static constexpr int32_t kLruSetup = 3;
  // The persistent folders of each set, and the longest folder they hold (its '/' included).
  static constexpr int32_t kPersistentFolders = 10;
  static constexpr size_t kMaxFolderLength = 511;

  struct FileTypePair {
    KWFileTypeDescriptor type;
    const ZPImportExportAPI* api;
  };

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
  // The recent folders, most recent first, each with its index.
  void KWSTLListTOList(std::vector<std::pair<std::string, int32_t>>& list) const;
  // Replaces the file path held in `spec` by its folder ('/' ended) and answers `spec`.
  std::string& GetFilePath(std::string& spec) const;
  // Normalises a path (a file's stored Windows form included) into the native form.
  static void NormalizeFilePath(std::string& path);

  // Whether `folder` is the program's own folder: the folder preferences' default, which holds
  // nothing of the user's, so no dialog starts there unless the user went there.
  static bool IsProgramFolder(const std::string& folder);
  // The folder the dialog starts in; '/' is appended when missing.
  void SetDefaultPath(const std::string& folder);
  const std::string& GetDefaultPath() const { return folder_; }
  void SetFileName(const std::string& name);
  const std::string& GetFileName() const { return fileName_; }
  // Offers a file type, optionally tied to the import interface that reads it.
  void AddFileTypePair(const KWFileTypeDescriptor& type, const ZPImportExportAPI* api);
  const std::vector<FileTypePair>& GetFileTypePairList() const { return types_; }

  // The output format chosen in the dialog (or offered to it), null for none.
  const KWFormatDesc* GetSelectedClipFormat() const { return format_; }
  void SetSelectedClipFormat(const KWFormatDesc* format) { format_ = format; }
  // The offered file type the user picked in the dialog (-1 none) and its pair.
  void SetSelectedFileType(int32_t index);
  const KWFileTypeDescriptor* GetSelectedFileType() const;
  const ZPImportExportAPI* GetSelectedImportAPI() const;

  void SetDefaultFrameRate(const double& rate) { defaultRate_ = rate; }
  double GetDefaultFrameRate() const { return defaultRate_; }
  void SetInPoint(double seconds) { in_ = seconds; }
  double GetInPoint() const { return in_; }
  void SetOutPoint(double seconds) { out_ = seconds; }
  double GetOutPoint() const { return out_; }
  void SetFrameRate(double rate) { rate_ = rate; }
  double GetFrameRate() const { return rate_; }

  // The recent folders, most recent first; each ends in '/'.
  const std::vector<std::string>& GetLRUPaths() const { return recent_; }
  int32_t GetLRUSet() const { return lruSet_; }
  // Whether the dialog lets the user choose sound files too.
  void BrowseAudioSources(bool on) { browseAudio_ = on; }
  bool GetBrowseAudio() const { return browseAudio_; }
  int32_t GetFilterType() const { return filterType_; }
  KWTimeUnits GetTimeUnits() const { return units_; }

 protected:
  // Loads the recent folders of `lruSet` (at most `listSize` are kept, at least ten for the
  // persistent sets) and picks the folder the dialog starts in. Unless `noSave`, the
  // destructor writes the set back.
  ZPFileRequest(int32_t lruSet, bool noSave, uint32_t listSize);

  void KeepDialogArguments(int32_t filterType, KWTimeUnits units) {
    filterType_ = filterType;
    units_ = units;
  }

 private:
  // The set's ten persistent strings, null without a set or a settings database.
  char** PersistentStrings() const;
  void WriteBack();

  int32_t lruSet_;
  bool noSave_;
  uint32_t listSize_;
  bool browseAudio_ = false;
  std::vector<std::string> recent_;
  // "RenderDirectory0-9", "ImportDirectory0-9", "SetupDirectory0-9" (512 bytes each), bound
  // by every request whatever its set; null without a settings database.
  char* persistent_[3 * kPersistentFolders] = {};
  std::string folder_;
  std::string fileName_;
  std::vector<FileTypePair> types_;
  int32_t pickedType_ = -1;
  const KWFormatDesc* format_ = nullptr;
  double defaultRate_ = 30.0;
  double in_ = 0.0;
  double out_ = 0.0;
  double rate_ = 0.0;
  int32_t filterType_ = 0;
  KWTimeUnits units_ = kTimeUnitsTimecode;
};

// A request for one file; its class block holds the persistent folders of every request.
class ZPSingleSource : public ZPFileRequest, public ZPClassInfo {
 public:
  static constexpr ZPClassID kClassID{0x4e8f1536u, 0x4a414452u};

  ZPSingleSource(int32_t lruSet, bool noSave, uint32_t listSize)
      : ZPFileRequest(lruSet, noSave, listSize) {}

  ZPClassID ClassID() const override { return kClassID; }
  uint32_t SuperClassID() const override { return 1; }
  const char* ClassName() const override { return "ZPSingleSource"; }

  // Hands the request to the file browser in use, which runs its dialog and fills the
  // request in. True when the dialog ran and produced a file (a source for a multiple
  // request); false when no browser is registered or the user cancelled.
  bool RequestSources(int32_t mode, int32_t filterType, const char* title, KWTimeUnits units);

  // The chosen file's native path; empty before a confirmed request.
  const std::string& GetFileSpec() const { return fileSpec_; }
  void SetFileSpec(std::string spec) { fileSpec_ = std::move(spec); }
  // Puts the first extension of the first type of `types` (ended by a null description) on
  // the chosen name when its extension is none of that type's, ignoring case.
  void ForceFileSpecExtension(const KWFileTypeDescriptor types[]);

 protected:
  // Whether the browser produced what the caller waits for.
  virtual bool HasResult() const { return !fileSpec_.empty(); }

 private:
  std::string fileSpec_;
};

// A request for footage that may bring several files, each with the range and rate it is to be
// read with. It shares the single request's identity, so both keep their folders in one block.
class ZPMultiSource : public ZPSingleSource {
 public:
  struct Source {
    std::string file;
    // Seconds; -1 when no range is given.
    double first = -1.0;
    double last = -1.0;
    // -1 for a file read by itself (a single image); else the rate the range is counted in.
    double rate = -1.0;
    uint32_t flags = 0;
  };

  ZPMultiSource(int32_t lruSet, bool noSave, uint32_t listSize);

  // Appends an entry with a copy of `file`; `audio` makes it the entry whose sound is used.
  void add_source(const char* file, double first, double last, double rate, uint32_t flags,
                  bool audio);
  void ClearSources();
  int32_t GetCount() const { return static_cast<int32_t>(sources_.size()); }
  uint32_t length() const { return static_cast<uint32_t>(sources_.size()); }
  const Source& GetSource(int32_t index) const { return sources_.at(static_cast<size_t>(index)); }
  // The entry whose sound is used, -1 for none.
  int32_t GetSoundIndex() const { return soundIndex_; }

 protected:
  bool HasResult() const override { return !sources_.empty(); }

 private:
  std::vector<Source> sources_;
  int32_t soundIndex_ = -1;
};
