#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/class_id.h"
#include "document/script_interface.h"

class ChannelHeader;
class KWCString;
class ZPChunkReader;
class ZPChunkWriter;
class ZPOperator;
class ZPOutputInfo;
class ZPPlaceholderOperator;
class ZPScriptEngine;
class ZPScriptInterface;
struct KWFile;
struct KWFileSpec;
struct ZPTokenCommand;

// How one load ended, for the caller that asked for it. The workspace's script log is shown
// and cleared as loads go on (by the load itself, by nested loads, by the caller's own
// reports), so the outcome is kept here, where only the caller reads it.
struct ZPLoadOutcome {
  // A fatal error stopped the load (a newer version, a section that belongs to another kind):
  // what was read is a part, never the whole.
  bool stopped = false;
  // The fatal entries' texts, oldest first.
  std::vector<std::string> fatal;
};

// Told the version of a script as soon as its "ScriptInfo" line has been read; the
// application decides what to do with it (for example warn about a newer file).
class ZPVersionChecker {
 public:
  virtual ~ZPVersionChecker() = default;
  virtual void CheckVersion(int32_t major, int32_t minor) = 0;
};

// Decides which command lines a load runs: a load with a filter skips each line it refuses,
// with a warning naming the word in the workspace's script log, and reads on.
class ZPScriptCommandFilter {
 public:
  virtual ~ZPScriptCommandFilter() = default;
  // `token`: the line's host token, or the current operator's own token (above
  // kTokLastHost), 0 for a word neither knows.
  virtual bool Allows(uint32_t token, const char* word) const = 0;
};

// What an operator's preset (set-up) file may hold: its "ScriptInfo", the operator's own
// commands and the channel lines (values, keys, tangents, markers, expressions, attachments,
// "CD"). Anything else of the host's table, which could make, delete or reconnect operators,
// load further files or change the workspace's settings, is skipped.
class ZPPresetCommandFilter : public ZPScriptCommandFilter {
 public:
  bool Allows(uint32_t token, const char* word) const override;
};

// The command-script interpreter and workspace writer. It owns the script engine, built with
// the manager and started by the application; deleting the manager stops the engine's
// thread.
//
// The interpreter state (current operator, channel, section, output) ties the lines of a
// script together; it lives as long as the manager and is shared by nested loads.
//
// Main thread only.
class ZPScriptManager {
 public:
  // "ImportWorkspace" lines nest loads at most this deep.
  static constexpr int32_t kMaxLoadDepth = 8;
  // Default key interpolation meaning "keys keep the kind key insertion chose".
  static constexpr uint32_t kKeepInterpolation = 7;

  ZPScriptManager();
  ZPScriptManager(const ZPScriptManager&) = delete;
  ZPScriptManager& operator=(const ZPScriptManager&) = delete;
  virtual ~ZPScriptManager();

  // The application's manager; null without an application.
  static ZPScriptManager* GetManager();

  // The engine, null when it could not be made.
  ZPScriptEngine* GetScriptEngine() const { return engine_.get(); }

  // On from construction: command words of temporary scripts are letter-shifted. Workspace,
  // settings and preset files are written and read with it off.
  int32_t GetScramble() const { return scramble_; }
  void SetScramble(int32_t on) { scramble_ = on ? 1 : 0; }

  // Set while a workspace is imported into the open one: sections that hold settings of the
  // open workspace (filter presets, play range, view set-up) then read and drop their values.
  int32_t GetImporting() const { return importing_; }
  void SetImporting(int32_t on) { importing_ = on ? 1 : 0; }

  // The filter every load runs its lines through (not owned; null, the default, runs all).
  void SetCommandFilter(const ZPScriptCommandFilter* filter) { commandFilter_ = filter; }
  const ZPScriptCommandFilter* GetCommandFilter() const { return commandFilter_; }

  // Set by the application while a whole workspace is being opened.
  void SetOpenWorkspaceMode(bool on) { openWorkspaceMode_ = on; }
  bool IsInOpenWorkspaceMode() const { return openWorkspaceMode_; }

  // While set, loads leave the workspace's script log for the caller instead of showing and
  // clearing it (the headless application and tests read it themselves).
  void SetSuppressMessages(int32_t on) { suppressMessages_ = on ? 1 : 0; }
  int32_t GetSuppressMessages() const { return suppressMessages_; }

  // Sets the scramble flag for a scope and restores the previous state afterwards; does
  // nothing without a manager.
  class EncryptGuard {
   public:
    explicit EncryptGuard(bool scramble);
    EncryptGuard(const EncryptGuard&) = delete;
    EncryptGuard& operator=(const EncryptGuard&) = delete;
    ~EncryptGuard();

   private:
    ZPScriptManager* manager_;
    bool previous_ = false;
  };

  // A private temporary file beside a target, to be renamed over it once written: the
  // target's file name without its extension, random letters and ".tmp", in the target's
  // folder, created empty (O_EXCL, owner-only) so that no other file is ever overwritten.
  // It is deleted with this object unless RenameFile succeeded.
  class TempFileSpec {
   public:
    explicit TempFileSpec(const std::string& target);
    TempFileSpec(const TempFileSpec&) = delete;
    TempFileSpec& operator=(const TempFileSpec&) = delete;
    virtual ~TempFileSpec();

    // The temporary file's path; empty when none could be made.
    const std::string& GetPath() const { return path_; }
    bool FileNameValid() const { return !path_.empty(); }
    // Replaces `target` with the temporary file in one rename. A target that exists and may
    // not be written shows message 5915 and is left as it was; false then and when the
    // rename fails.
    bool RenameFile(const std::string& target);

   private:
    std::string path_;
    bool deleteOnDestruction_ = true;
  };

  // The base of relative channel paths, for reading ("CD") and writing; null for none. Not
  // owned: whoever deletes the channel clears it first.
  ChannelHeader* GetCurrentChannel() const { return currentChannel_; }
  void SetCurrentChannel(ChannelHeader* channel) { currentChannel_ = channel; }

  // The section being written or read: its operator, its script interface and the output
  // being written (each null for none). Not owned: deletions clear them (JustDeleted, and
  // sections and outputs that go).
  ZPOperator* GetCurrentOperator() const { return currentOperator_; }
  // Makes `op` current and clears the current channel, output and interface.
  void SetCurrentOperator(ZPOperator* op);
  ZPScriptInterface* GetCurrentInterface() const { return currentInterface_; }
  void SetCurrentInterface(ZPScriptInterface* section) { currentInterface_ = section; }
  // Selects the first registered section whose owner's class id is `id` and whose instance
  // number is `instance`: the current section becomes the previous one and the found one
  // current. None found: no current section (the previous one stays) and null.
  ZPScriptInterface* SetCurrentInterface(const ZPClassID& id, uint32_t instance);
  // The section "SetCurrentPlugin" with class id 0 0 returns to.
  ZPScriptInterface* GetPreviousInterface() const { return previousInterface_; }
  void SetPreviousInterface(ZPScriptInterface* section) { previousInterface_ = section; }
  ZPOutputInfo* GetCurrentOutputInfo() const { return currentOutputInfo_; }
  void SetCurrentOutputInfo(ZPOutputInfo* output) { currentOutputInfo_ = output; }
  // The operators "---.SetCurrentTopOperator" and "---.SetCurrentBottomOperator" recorded.
  ZPOperator* GetTopOperator() const { return topOperator_; }
  ZPOperator* GetBottomOperator() const { return bottomOperator_; }
  // The interpolation kind "SetChannelKeys" gives new keys; kKeepInterpolation for none.
  uint32_t GetDefaultKeyInterpolation() const { return defaultKeyInterpolation_; }
  // Clears the current channel, operator, output info, interface and previous interface.
  void Reset();
  // `op` is being deleted: forgets every piece of state that belongs to it (the current
  // operator, a current channel of its tree, its outputs, the sections it owns, the top or
  // bottom operator). State of another operator stays.
  void JustDeleted(ZPOperator* op);

  // The live script sections in registration order; each registers itself for its whole
  // life. Both answer 1; registering a section twice keeps one entry, and a section that
  // leaves stops being the current or previous one.
  int32_t RegisterScriptHandler(ZPScriptInterface* section);
  int32_t UnregisterScriptHandler(ZPScriptInterface* section);
  const std::vector<ZPScriptInterface*>& GetInterfaces() const { return interfaces_; }

  // ---- Writing workspace files and branch scripts (document/workspace_file.cpp) ----

  // Writes the current workspace to `path`: into a private temporary file beside it, which
  // replaces the old file only when everything was written and is on the disk. A failure
  // shows its message (5914 no temporary file or no rename, 5915 the old file may not be
  // written, 5918 the disk is full, 5919 any other write error) and leaves the old file as
  // it was. The scramble flag is on afterwards, whatever the outcome. 1 when saved; 0 on
  // failure and without a workspace.
  int32_t SaveWorkspace(const char* path);
  // The whole workspace file into an open file (on disk or in memory), checking the file's
  // write errors as it goes: the first one shows its message and ends the writing. 1 when
  // everything was written; 0 then and without a workspace. Scramble on afterwards.
  int32_t WriteWorkspace(KWFile* file);
  // The current workspace as the text of its file, written as a save writes it but without
  // a thumbnail and without telling the user anything (orphans left out, write failures): a
  // copy to put back when an open that replaced the workspace is stopped. Empty without a
  // workspace and when it could not be written.
  std::string WorkspaceCopyText();
  // The operators of the branch that ends at `root` (the root and everything feeding it) as a
  // script that recreates them: their "NewOperator" lines, "---.SetCurrentTopOperator" with
  // the root, their sections and the connections inside the branch. Nothing for a null
  // writer or root or without a workspace.
  void SaveBranch(ZPChunkWriter* writer, ZPOperator* root);
  // Every registered section of `kind` that needs saving, in registration order, each behind
  // "SetCurrentPlugin" with its owner's class id. True when at least one was written.
  bool SaveScriptInterfaces(ZPChunkWriter& writer, ZPScriptInterface::siSection kind);
  // The host command word of `token`, the value, the line end and an empty line; 1, or 0 for
  // a null writer, an unknown token or a failed write.
  static int32_t WriteHostCommand(ZPChunkWriter* writer, uint32_t token, int32_t value);
  // "SetDefaultInterpolation" with the preference's kind, then two empty lines; 1, or 0 when
  // a write failed.
  static int32_t WriteDefaultInterpolation(ZPChunkWriter* writer);
  // "NewOperator" with the class id the operator comes back as (a placeholder's missing
  // kind) and its id, a comment with the kind's name, the line end and an empty line. 1, or
  // 0 for a null writer or operator or a failed write.
  static int32_t WriteNewOperator(ZPChunkWriter* writer, ZPOperator* op);

  // Runs a command script file: one pass, or two when `twoPass` is non-zero (second-pass
  // sections run in the second only). Notification delivery is held (the caller delivers),
  // Animate is off meanwhile, and every registered section's PostLoad runs afterwards. Only
  // regular files are read. 1 when the file was read, 0 otherwise (nothing runs then).
  //
  // A fatal entry in the workspace's script log stops the load. Without `outcome` the load
  // shows and clears the fatal entries itself (unless messages are suppressed); with one, it
  // notes them there, leaves the log to the caller, and so does every load nested in it (a
  // fatal error in an imported file stops the outer load too).
  int32_t LoadScript(const char* path, int32_t twoPass, ZPVersionChecker* checker,
                     ZPLoadOutcome* outcome = nullptr);
  // The same over a text in memory; `scriptFile` (may be null) names it for relative file
  // names. Always 1.
  int32_t LoadScriptText(const char* text, int64_t length, const char* scriptFile,
                         int32_t twoPass, ZPVersionChecker* checker,
                         ZPLoadOutcome* outcome = nullptr);
  // Formats one command (in the C locale, any length) and runs it now: no unscrambling, no
  // version check, no error display, no notification delivery.
  void ExecuteCommand(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Runs a section text: "ScriptInfo" and "SetCurrentInterface" select, every word goes to
  // the current section, and an unhandled word ends the run. `lineMode`: one command per
  // line. The section current at the end gets PostLoad. Answers 0.
  int32_t ReadScript(const KWCString& text, bool lineMode, const KWFileSpec* file);
  // What became of a command: not run in this pass (or skipped as embedded data), run by
  // the host, a section or the current operator's kind, or known to none of them (a word
  // no one reads, or one kept whole for a kind that is not installed).
  enum class CommandOutcome { kNotRun, kRun, kUnknown };
  // One command whose word has been read: `token` from the host table (or the current
  // operator's), `pass` 0 or 1.
  CommandOutcome InternalExecuteCommand(uint32_t token, ZPChunkReader& reader, int32_t pass,
                                        const char* word);
  // Merges the workspace file `path` into the open one, ids shifted so that they start at
  // `idBase` (0: the next free id). Refused, with a warning in the script log, for a file
  // already being loaded and beyond kMaxLoadDepth nested loads. 1 when the file was read.
  int32_t ImportWorkspace(const char* path, uint32_t idBase);

  static uint32_t StringToToken(const ZPTokenCommand* table, const char* word);
  // Reports the calling thread's last file error: a full disk shows message 5918, no access
  // or any other failure 5919. True for every error except none and end of file.
  static bool CheckFileIOError();

  // The nesting depth of loads under way (0 outside any load).
  int32_t GetLoadDepth() const { return static_cast<int32_t>(loadStack_.size()); }
  // The files being loaded, outermost first (canonical paths; empty for texts).
  const std::vector<std::string>& GetLoadStack() const { return loadStack_; }

 private:
  class LoadScope;
  class Commands;
  friend class LoadScope;
  friend class Commands;

  // WriteWorkspace; `quiet` as for WorkspaceCopyText.
  int32_t WriteWorkspaceFile(KWFile* file, bool quiet);
  void RunPasses(const char* text, int64_t length, const char* scriptFile, int32_t twoPass,
                 ZPVersionChecker* checker);
  // Offers the word to the current section; true when it handled it.
  bool OfferToCurrentInterface(const char* word, ZPChunkReader& reader);
  // While a placeholder operator is current: true when the line whose word was just read
  // belongs to the missing kind, and so goes to the placeholder as text (KeepLine) rather
  // than being run. `beforeInterface`: asked before the current section is offered the word.
  bool BelongsToMissingKind(uint32_t token, ZPChunkReader& reader, bool beforeInterface);
  // Hands the rest of the line to the current placeholder, multi-line arguments whole, and
  // leaves the reader at the end of the line. A line whose quoted text never ends would take
  // the rest of any file it is written into: it is refused with a load warning.
  void KeepLine(ZPChunkReader& reader, const char* word);
  // The line as it stands, word included, up to its physical end, quotes and all (embedded
  // data, which the interpreter skips line by line).
  void KeepRawLine(ZPChunkReader& reader);
  // Makes `op` the current operator, and notes whether it is a placeholder: every line a
  // load reads asks that.
  void TakeCurrentOperator(ZPOperator* op);
  // Forgets where the current placeholder's kept lines stand (a new current operator).
  void ForgetKeptState() {
    keptForeignChannel_ = false;
    keptSections_ = 0;
  }

  std::unique_ptr<ZPScriptEngine> engine_;
  ChannelHeader* currentChannel_ = nullptr;
  int32_t importing_ = 0;
  int32_t scramble_ = 1;
  const ZPScriptCommandFilter* commandFilter_ = nullptr;
  uint32_t defaultKeyInterpolation_ = kKeepInterpolation;
  ZPOperator* topOperator_ = nullptr;
  ZPOperator* bottomOperator_ = nullptr;
  ZPScriptInterface* currentInterface_ = nullptr;
  ZPScriptInterface* previousInterface_ = nullptr;
  ZPOperator* currentOperator_ = nullptr;
  // The current operator when it is a placeholder, else null.
  ZPPlaceholderOperator* currentPlaceholder_ = nullptr;
  ZPOutputInfo* currentOutputInfo_ = nullptr;
  int32_t skippingEmbedded_ = 0;
  int32_t inSecondPass_ = 0;
  std::vector<ZPScriptInterface*> interfaces_;
  // The same sections, for the membership test of every registration: a workspace of many
  // operators must not search the list once per operator it loads.
  std::unordered_set<ZPScriptInterface*> registered_;
  bool openWorkspaceMode_ = false;
  int32_t suppressMessages_ = 0;
  // The outcome the outermost load that asked for one fills; null outside such a load.
  ZPLoadOutcome* outcome_ = nullptr;
  // The files being loaded, outermost first (canonical paths; empty for texts).
  std::vector<std::string> loadStack_;
  // The command word of the line being run, as the text holds it (the word buffer may be
  // shorter than a word a placeholder keeps); null when the caller gave the word alone.
  const char* lineWord_ = nullptr;
  const char* lineWordEnd_ = nullptr;
  bool lineWordScrambled_ = false;
  // Since the current placeholder became current: a "CD" into the missing kind's channels
  // was kept (so the sections that follow speak of channels it does not have), and how deep
  // the kept sections ("SetCurrentPlugin" ... "SetCurrentPlugin 0 0") are nested.
  bool keptForeignChannel_ = false;
  int32_t keptSections_ = 0;
  // Embedded data being skipped belongs to the placeholder and is kept.
  bool keptEmbedded_ = false;
};

// What is wrong with a workspace file's text, found before anything is loaded, and the first
// line (1-based) that shows it. A file with recoverable problems (unknown commands among known
// ones, a kind that is not installed) has none.
//
// The comment every workspace this program saves begins with; a copy cut short keeps it.
inline constexpr const char kWorkspaceFileCommentZP[] = "vandrel by tarvisk. Workspace File.";

// The first kinds refuse the file: loading it would read a part as if it were the whole. The
// signs that follow let it load, but only as an untitled copy, so that no save writes what
// little was read over the file.
struct ZPWorkspaceDamage {
  enum Kind {
    kNone,
    kNothingToLoad,  // no line starts with a command: empty, or not a workspace at all
    kNotText,        // a NUL byte, where the reader stops as at the end of the file
    kUnendedQuote,   // a quoted text that runs to the end of the file
    kCutLine,        // the file ends inside a line: a last line that is not a whole command,
                     // or a lone CR where the file's lines end in CR LF. A last line whose
                     // word the host does not know is a plug-in's to judge: the load of
                     // the file stops there with this reason when it is not whole
    kNewerVersion,   // a "ScriptInfo" line of a version newer than this program reads
    // Signs of a cut, after which the file still loads:
    kNoClosingLines,     // a file this program saved (it begins with its header comment)
                         // stops before the "CurrentFrame", "AudioSetup" and "PlayRange"
                         // lines every save ends with (cut at a line end): no "PlayRange"
                         // follows the last operator section
    kUnknownConnection,  // a "MakeConnection" names a parent the file never made
  };
  Kind kind = kNone;
  int32_t line = 0;

  bool Refuses() const { return kind != kNone && kind < kNoClosingLines; }
  bool IsSign() const { return kind >= kNoClosingLines; }
};

ZPWorkspaceDamage FindWorkspaceDamageZP(std::string_view text);
// The same over a file's bytes; kNothingToLoad when the file cannot be read.
ZPWorkspaceDamage FindWorkspaceFileDamageZP(const char* path);
// One sentence for the user saying what is wrong and on which line; empty for kNone.
std::string WorkspaceDamageTextZP(const ZPWorkspaceDamage& damage);

// A file spec (path) in `folder` (ending in a separator) that names no existing file:
// prefix, seven random lower-case letters, the extension (".txt" when null). The file is made
// at once, empty and private to the user, so that no other process can take the name between
// the choice and its use; empty when the folder is empty or no file could be made.
std::string MakeUniqueFileSpecZP(const std::string& folder, const char* prefix,
                                 const char* extension);
