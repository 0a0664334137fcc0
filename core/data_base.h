#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/class_id.h"
#include "core/data_base_entry.h"
#include "platform/kw/files.h"
#include "platform/kwclass/assert_fail.h"
#include "platform/kwclass/node_list.h"

class ZPErrorLog;

// One class block of the settings file: the settings of one class identity. A block keeps its
// text as read, and gets entries for the settings asked for in this run. On save a block
// with entries writes them; one without writes its text back byte for byte, so settings of
// classes absent in this run (a plug-in not installed) survive.
class ZPDataBaseClassEntry : public KWCMinNode {
 public:
  // `className` is copied (null allowed); `blockText` points into the database's text.
  ZPDataBaseClassEntry(uint32_t owner, const ZPClassID* id, const char* className,
                       const char* blockText, int32_t blockLength);
  ~ZPDataBaseClassEntry() override;
  ZPDataBaseClassEntry(const ZPDataBaseClassEntry&) = delete;
  ZPDataBaseClassEntry& operator=(const ZPDataBaseClassEntry&) = delete;

  // Writes the block (without the empty line that follows it); 0 when a write failed.
  int32_t Save(KWFile* file, ZPParameterIO* io);

  uint32_t GetOwner() const { return owner_; }
  const ZPClassID& GetClassID() const { return classID_; }
  const char* GetClassName() const { return className_.c_str(); }
  const char* GetBlockText() const { return blockText_; }
  int32_t GetBlockLength() const { return blockLength_; }
  KWCList& GetEntries() { return entries_; }

  // The entry with this key (byte-exact), or null.
  ZPDataBaseEntry_Base* FindEntry(const char* key) const;
  // Takes ownership; entries keep their order of creation.
  void AddEntry(ZPDataBaseEntry_Base* entry);
  // A reading file over the block's text, null when it has none. Close it with CloseFileKW.
  KWFile* OpenBlockText() const;

  static void* operator new(size_t size);
  static void operator delete(void* block);

 private:
  uint32_t owner_;
  ZPClassID classID_;
  std::string className_;
  KWCList entries_;
  const char* blockText_;
  int32_t blockLength_;
};

// The settings database: one text file of class blocks in the user's settings folder, read
// once at start-up and written back by Save. Code binds a setting once with FindOrAddEntry and
// keeps the pointer to its live value; Save writes every live value.
//
// Main thread only.
class ZPDataBase {
 public:
  // useFile 0: an empty database whose Save writes nothing. Otherwise the file is read; a
  // missing file leaves every setting at its default. A file that cannot be read or has a
  // wrong header is kept: the first Save renames it to "<name>.bad" before writing anew.
  explicit ZPDataBase(int32_t useFile);
  ~ZPDataBase();
  ZPDataBase(const ZPDataBase&) = delete;
  ZPDataBase& operator=(const ZPDataBase&) = delete;

  // Writes the file through a temporary file that replaces it only when complete. Answers 1
  // on success and when the database has no file; on failure shows message 5920, leaves the
  // previous file as it was and answers 0. Live values never change.
  int32_t Save();

  // The live value of setting `key` of the class (owner, id), created with `initial` (and for
  // integer kinds `mode` and `names`) and read from the class's block on the first request;
  // later requests answer the same address and ignore their defaults. The character kinds
  // answer char*. Binding a key again with another kind breaks an invariant (KWAssertFail).
  template <class T>
  typename ZPDataBaseEntry<T>::Result* FindOrAddEntry(
      uint32_t owner, const ZPClassID* id, const char* className, const char* key,
      typename ZPDataBaseEntry<T>::Default initial, int32_t mode = kZPEntryNumber,
      const ZPDataBaseWord* names = nullptr) {
    KW_ASSERT_MSG(id != nullptr && key != nullptr, "a setting needs a class and a key");
    ZPDataBaseClassEntry* block = FindOrAddClass(owner, id, className);
    if (ZPDataBaseEntry_Base* found = block->FindEntry(key)) {
      CheckKind(found, ZPDataBaseEntry<T>::kKind, sizeof(typename ZPDataBaseEntry<T>::Value));
      return static_cast<ZPDataBaseEntry<T>*>(found)->GetValue();
    }
    auto entry = std::make_unique<ZPDataBaseEntry<T>>(key, initial, mode, names);
    if (KWFile* file = block->OpenBlockText()) {
      ZPParameterIO reader(file, 0);
      entry->Load(&reader);
      CloseFileKW(file);
    }
    ZPDataBaseEntry<T>* added = entry.release();
    block->AddEntry(added);
    return added->GetValue();
  }

  // The first block of (owner, PartA, PartB), or a new one appended with `className`.
  ZPDataBaseClassEntry* FindOrAddClass(uint32_t owner, const ZPClassID* id,
                                       const char* className);
  // The first block of (owner, PartA, PartB), or null.
  ZPDataBaseClassEntry* FindClass(uint32_t owner, const ZPClassID& id) const;
  KWCList& GetClasses() { return classes_; }

  int32_t IsEnabled() const { return enabled_; }
  // Turns the file off for the rest of the run: Save writes nothing afterwards.
  void DisableSave() { enabled_ = 0; }
  // The settings file, "" when the database has none.
  const std::string& GetFilePath() const { return path_; }
  // Where a damaged file's warning goes (not owned); null: nowhere.
  void SetErrorLog(ZPErrorLog* log) { errorLog_ = log; }

  // Reads the file's bytes as the database does at construction (used by the constructor and
  // by tests and fuzzing that hold the bytes in memory). Answers 0 when the header is wrong;
  // the blocks read so far are dropped first.
  int32_t ReadText(const char* bytes, size_t length);
  // Writes the whole file content to `file`; 0 when a write failed.
  int32_t WriteContent(KWFile* file);

  // The lines of the "WindowPositions" section as read (damaged lines left out). The
  // application's database hands them to the platform's window positions and saves what the
  // platform has then; any other database writes back what it read.
  const std::vector<std::string>& GetWindowPositions() const { return windowPositions_; }
  // The section is written only while `bit` of `*word` is set (a setting of this database);
  // without a word it is always written.
  void SetWindowPositionsSwitch(const uint32_t* word, uint32_t bit) {
    positionsWord_ = word;
    positionsBit_ = bit;
  }

  // The database of the application, which member bindings (ZPPersistent) use; set by the
  // application object while it owns one.
  static void SetApplicationDataBase(ZPDataBase* dataBase);
  static ZPDataBase* GetApplicationDataBase();

 private:
  void ReadFile();
  void SplitBlocks();
  void AddBlock(const char* start, const char* end, const std::string& header);
  void DeleteClasses();
  // Moves a damaged file out of the way of the next save; false when it could not be moved.
  bool SetAsideDamagedFile();
  static void CheckKind(const ZPDataBaseEntry_Base* entry, ZPDataBaseKind kind, size_t size);

  KWCList classes_;
  std::unique_ptr<char[]> text_;
  uint32_t textLength_ = 0;
  int32_t enabled_;
  const uint32_t* positionsWord_ = nullptr;
  uint32_t positionsBit_ = 0;
  std::string path_;
  // The file on disk could not be used; it is renamed before the next save replaces it.
  bool damaged_ = false;
  ZPErrorLog* errorLog_ = nullptr;
  std::vector<std::string> windowPositions_;
  // The header line's numbers of the previous block, kept for headers that leave some out.
  uint32_t lastOwner_ = 0;
  ZPClassID lastID_;
};
