#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ZPChunkReader;
class ZPChunkWriter;
class ZPClassInfo;
class ZPOperatorDesc;

// A handler of one script command: it reads the command's values from the reader.
class ZPHandler {
 public:
  ZPHandler() = default;
  ZPHandler(const ZPHandler&) = delete;
  ZPHandler& operator=(const ZPHandler&) = delete;
  virtual ~ZPHandler() = default;

  // Runs the command; the result is the target's own.
  virtual int32_t Execute(ZPChunkReader& reader) = 0;
  // Whether the handler may run on `reader` now. Every handler so far always may.
  virtual int32_t CanExecute(const ZPChunkReader& reader) const = 0;
};

// A handler that calls a member function of a target object.
template <typename T>
class ZPScriptHandler : public ZPHandler {
 public:
  using Member = int32_t (T::*)(ZPChunkReader&);

  ZPScriptHandler(T* target, Member member) : target_(target), member_(member) {}

  int32_t Execute(ZPChunkReader& reader) override { return (target_->*member_)(reader); }
  int32_t CanExecute(const ZPChunkReader&) const override { return 1; }

  T* GetTarget() const { return target_; }
  Member GetMember() const { return member_; }

 private:
  T* target_;
  Member member_;
};

// A section of a command script: an object that writes its own commands into workspace,
// preset and temporary scripts and executes the commands addressed to it. The section is known
// by its owner's class identity (its ClassID names the section in scripts) and an instance
// number; it registers itself with the application's script manager for its whole life.
//
// Open-ended vocabularies register named handlers here; the interpreter offers every command
// word to the current section first. Owners register their handlers in their constructor and
// remove them (UnregisterAllCommands) in their destructor.
//
// Main thread only.
class ZPScriptInterface {
 public:
  // Which save writes the section.
  enum siSection : int32_t {
    kSectionRenderSettings = 1,
    kSectionOperator = 2,
    kSectionWorkspace = 6,   // written by the workspace save
    kSectionPerObject = 7,   // written by their owners: outputs, controllers, presets
    kSectionViewManager = 8,
  };

  // One registered command: its word and its handler, both owned, or both held by a table's
  // block (RegisterCommands), whose word is a literal.
  class siMap {
   public:
    siMap(const char* word, std::unique_ptr<ZPHandler> handler)
        : owned_(word ? word : ""),
          word_(owned_.c_str()),
          length_(owned_.size()),
          handler_(handler.release()),
          ownsHandler_(true) {}
    // An entry of a table's block: `word` outlives it and the block owns `handler`.
    siMap(const char* word, ZPHandler* handler, std::in_place_t)
        : word_(word), length_(std::strlen(word)), handler_(handler), inBlock_(true) {}
    siMap(const siMap&) = delete;
    siMap& operator=(const siMap&) = delete;
    ~siMap() {
      if (ownsHandler_) delete handler_;
    }

    const char* GetName() const { return word_; }
    size_t GetNameLength() const { return length_; }
    ZPHandler* GetHandler() const { return handler_; }
    // The handler when `word` is this command's word without regard to case, else null.
    ZPHandler* NameMatch(const char* word) const;

    // Byte-wise, case-sensitive order of the words (the order of the command list).
    bool operator<(const siMap& other) const;
    bool operator>(const siMap& other) const;
    bool operator==(const siMap& other) const;

   private:
    friend class ZPScriptInterface;
    std::string owned_;
    const char* word_;
    size_t length_;
    ZPHandler* handler_;
    bool ownsHandler_ = false;
    bool inBlock_ = false;
  };

  // One command of a class's table: a literal word and the member that runs it.
  template <typename T>
  struct siEntry {
    const char* word;
    int32_t (T::*member)(ZPChunkReader&);
  };

  // `owner` names the section (null for an operator without a descriptor: such a section is
  // never selected by class). Registers the section with the script manager when one exists.
  ZPScriptInterface(const ZPClassInfo* owner, uint32_t instance, siSection kind);
  ZPScriptInterface(const ZPClassInfo& owner, uint32_t instance, siSection kind)
      : ZPScriptInterface(&owner, instance, kind) {}
  // An operator's section is named by its kind's descriptor.
  ZPScriptInterface(const ZPOperatorDesc* owner, uint32_t instance, siSection kind);
  ZPScriptInterface(const ZPScriptInterface&) = delete;
  ZPScriptInterface& operator=(const ZPScriptInterface&) = delete;
  // Unregisters the section. Commands still registered break the owner's contract: they are
  // freed and KWAssertFail is thrown, which ends the process from a destructor.
  virtual ~ZPScriptInterface();

  const ZPClassInfo* GetClassInfo() const { return owner_; }
  uint32_t GetUniqueID() const { return instance_; }
  uint32_t GetInstance() const { return instance_; }
  void SetInstance(uint32_t instance) { instance_ = instance; }
  siSection GetSectionKind() const { return sectionKind_; }

  // Virtual operations, in slot order after the destructor.

  // Non-zero when the section has something to write.
  virtual int32_t NeedToSave();
  // Writes the section's commands; non-zero on success.
  virtual int32_t WriteScript(ZPChunkWriter* writer) = 0;
  // Runs after every successful script load.
  virtual void PostLoad();
  // Runs the first registered command whose word equals `word` without regard to case and
  // that has a handler: 1 then (whatever the handler answered), 0 when none matches.
  virtual int32_t ExecuteScriptCommand(const char* word, ZPChunkReader& reader);
  // Told about each command by EnumRegisteredCommands; false stops the walk.
  virtual bool OnEnumCommand(const char* word, ZPHandler* handler);

  // Registers `member` of `target` under `word`: the list stays sorted and the word is
  // offered to the expression engine. 0 when memory is exhausted (nothing registered).
  template <typename T>
  int32_t RegisterCommand(const char* word, T* target, int32_t (T::*member)(ZPChunkReader&));
  // Registers every command of `table` on `target` as RegisterCommand would one by one, with
  // the entries and handlers in one allocation: sections made for each object a workspace
  // holds (an operator's outputs) register dozens of commands on every load. The words must
  // outlive the section. 0 when memory is exhausted (nothing registered).
  template <typename T, size_t N>
  int32_t RegisterCommands(const siEntry<T> (&table)[N], T* target);
  // Inserts an entry before the first whose word compares greater (as strcmp): the list
  // stays ascending and an equal word goes after the existing ones.
  void AddSortHandler(std::unique_ptr<siMap> entry);
  // Offers the word to the expression engine; its answer.
  int32_t RegisterPublicAPI(const char* word);
  // Removes the first command whose word matches without regard to case; 1 when found.
  int32_t UnregisterCommand(const char* word);
  void UnregisterAllCommands();
  // OnEnumCommand for each command in list order until it answers false.
  void EnumRegisteredCommands();
  size_t GetCommandCount() const { return commands_.size(); }
  const siMap* GetCommand(size_t index) const {
    return index < commands_.size() ? commands_[index].get() : nullptr;
  }

  // The word under which `member` of class T is registered here, null when it is not. A
  // section that writes its own commands takes their words from here, so that the word
  // written and the word read back cannot differ.
  template <typename T>
  const char* FindCommandWord(int32_t (T::*member)(ZPChunkReader&)) const;

  // The line "SetCurrentInterface" with the owner's class id, the instance number and, only
  // when non-zero, `extra`; written from indentation 0. 0 without an owner or on a failed
  // write.
  int32_t WriteCurrentInterface(ZPChunkWriter& writer, uint32_t extra);

 private:
  // AddSortHandler's insertion, taking `entry` over.
  void InsertSorted(siMap* entry);
  // Merges the entries from `from` on, in order already, into the sorted ones before them;
  // an entry goes after those already there with an equal word.
  void MergeSorted(size_t from);
  // The indexes of `table` in the order of its words (as strcmp; equal words in table order),
  // worked out on the first registration from the table: a section made for every object a
  // load creates registers the same table each time.
  template <typename T, size_t N>
  static const std::array<uint16_t, N>& SortedOrder(const siEntry<T> (&table)[N]);

  const ZPClassInfo* owner_;
  uint32_t instance_;
  siSection sectionKind_;
  // Entries that live in a table's block are dropped from the list without being deleted;
  // the block goes with the section (or UnregisterAllCommands).
  struct siMapDeleter {
    void operator()(siMap* entry) const {
      if (!entry->inBlock_) delete entry;
    }
  };
  struct siBlock {
    virtual ~siBlock() = default;
  };
  template <typename T, size_t N>
  struct siTableBlock : siBlock {
    std::array<std::optional<ZPScriptHandler<T>>, N> handlers;
    std::array<std::optional<siMap>, N> maps;
  };

  // Before the list, so that the list's entries are gone when the blocks are freed.
  std::vector<std::unique_ptr<siBlock>> blocks_;
  std::vector<std::unique_ptr<siMap, siMapDeleter>> commands_;
};

template <typename T>
int32_t ZPScriptInterface::RegisterCommand(const char* word, T* target,
                                           int32_t (T::*member)(ZPChunkReader&)) {
  if (!word || !target || !member) return 0;
  std::unique_ptr<ZPHandler> handler(new (std::nothrow) ZPScriptHandler<T>(target, member));
  if (!handler) return 0;
  std::unique_ptr<siMap> entry(new (std::nothrow) siMap(word, std::move(handler)));
  if (!entry) return 0;
  AddSortHandler(std::move(entry));
  RegisterPublicAPI(word);
  return 1;
}

template <typename T, size_t N>
int32_t ZPScriptInterface::RegisterCommands(const siEntry<T> (&table)[N], T* target) {
  if (!target) return 0;
  std::unique_ptr<siTableBlock<T, N>> block(new (std::nothrow) siTableBlock<T, N>());
  if (!block) return 0;
  const std::array<uint16_t, N>* sorted = nullptr;
  try {
    blocks_.reserve(blocks_.size() + 1);
    commands_.reserve(commands_.size() + N);
    sorted = &SortedOrder(table);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // The entries go in by word, then merge with those already registered: the list ends as
  // inserting them one by one in table order would leave it, without a search per entry.
  const std::array<uint16_t, N>& order = *sorted;
  const size_t before = commands_.size();
  for (size_t i = 0; i < N; ++i) {
    const siEntry<T>& command = table[order[i]];
    ZPScriptHandler<T>& handler = block->handlers[i].emplace(target, command.member);
    siMap& entry = block->maps[i].emplace(command.word, &handler, std::in_place);
    commands_.emplace_back(&entry);
  }
  MergeSorted(before);
  blocks_.push_back(std::move(block));
  for (const siEntry<T>& command : table) RegisterPublicAPI(command.word);
  return 1;
}

template <typename T, size_t N>
const std::array<uint16_t, N>& ZPScriptInterface::SortedOrder(const siEntry<T> (&table)[N]) {
  static_assert(N <= UINT16_MAX, "a command table holds at most 65535 words");
  struct Sorted {
    const siEntry<T>* table;
    std::array<uint16_t, N> order;
  };
  // One order per table, never moved once made; the lock is for sections made off the main
  // thread.
  static std::mutex lock;
  static std::deque<Sorted> known;
  const std::lock_guard<std::mutex> hold(lock);
  for (const Sorted& sorted : known) {
    if (sorted.table == table) return sorted.order;
  }
  Sorted& made = known.emplace_back();
  made.table = table;
  for (size_t i = 0; i < N; ++i) made.order[i] = static_cast<uint16_t>(i);
  std::stable_sort(made.order.begin(), made.order.end(), [&table](uint16_t a, uint16_t b) {
    return std::strcmp(table[a].word, table[b].word) < 0;
  });
  return made.order;
}

template <typename T>
const char* ZPScriptInterface::FindCommandWord(int32_t (T::*member)(ZPChunkReader&)) const {
  for (const auto& entry : commands_) {
    auto* handler = dynamic_cast<ZPScriptHandler<T>*>(entry->GetHandler());
    if (handler && handler->GetMember() == member) return entry->GetName();
  }
  return nullptr;
}
