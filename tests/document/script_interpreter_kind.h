/*
 * Supplies script tests with an operator kind that has channels and commands of its own, and with
 * a section that records what it was told. The desc creates the operator when a script names its
 * class ID, and the operator connects itself to whatever the creation context has selected. Script
 * words reach it in two steps, StringToToken and then ExecuteCommand, and Save writes the same
 * state back. The note section registers itself under the class ID it is given, so a test can
 * select it from a script and then read its notes.
 */
#pragma once

#include <strings.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/color_channel.h"
#include "channels/point_channel.h"
#include "core/class_id.h"
#include "core/descriptor_manager.h"
#include "core/error_log.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/creation_context.h"
#include "document/operator_desc.h"
#include "document/operator_reference.h"
#include "document/script_interface.h"
#include "document/workspace.h"
#include "tests/support/test_operator.h"

// An operator kind with channels and commands of its own, for scripts: a root folder "Op"
// (markers allowed) holding "x" (~15), "y" (~16), the folder "group" (~20) with "z" (~21), the
// point "pos" (~30) and the colour folder "tint" (~40).
// Its own commands: "Gain" (token 1000) stores a number, "Explode" (1001) logs a fatal error.
class ScriptKindOperator : public TestOperatorBase {
 public:
  // Tokens have to differ from 0, which StringToToken returns for a word that is not this kind's.
  static constexpr uint32_t kGain = 1000;
  static constexpr uint32_t kExplode = 1001;

  // The channels take raw pointers to their parent folder, so root_ must exist before its children
  // and group_ before z_. The order of the member declarations, not of this list, decides that.
  ScriptKindOperator(ZPCreationContext& context, ZPOperatorDesc* desc)
      : TestOperatorBase(context.GetUniqueID(), desc),
        root_(std::make_unique<ZPChannelFolder>(nullptr, "Op", 1)),
        x_(std::make_unique<ZPChannelDouble>(root_.get(), "x", 0.0, 0, 15)),
        y_(std::make_unique<ZPChannelDouble>(root_.get(), "y", 0.0, 0, 16)),
        group_(std::make_unique<ZPChannelFolder>(root_.get(), "group", 20)),
        z_(std::make_unique<ZPChannelDouble>(group_.get(), "z", 0.0, 0, 21)),
        pos_(std::make_unique<ZPChannel2DPoint>(root_.get(), "pos", 1.0, 2.0, 0, 30)),
        tint_(std::make_unique<ZPChannelFolderRGBColor>(root_.get(), "tint", KWFloatRGB{0.25, 0.5, 0.75, 1.0},
                                                        0, 0, 40)) {
    root_->SetCanAddMarkers(1, 0);
    SetChannelOperators(root_.get(), this);
    SetRootChannel(root_.get());
    for (uint32_t i = 0; i < context.NumSelectedOperators(); ++i)
      context.GetSelectedOperator(i)->AddReference(this, i + 1, nullptr);
  }
  // The base class is destroyed after the channel members, so it must let go of the root folder
  // before that folder is freed.
  ~ScriptKindOperator() override { SetRootChannel(nullptr); }

  // Answers 0 for a reference that is not connected here. Real points start at 1: the constructor
  // connects selected operator i at point i + 1.
  uint32_t GetConnectionPoint(ZPOperatorReference* reference) override {
    auto found = points_.find(reference);
    return found == points_.end() ? 0 : found->second;
  }
  // A second call for the same reference moves it to the new point, as the map holds one point per
  // reference.
  void ConnectReference(ZPOperatorReference* reference, uint32_t point) override {
    points_[reference] = point;
  }
  void DisconnectReference(ZPOperatorReference* reference) override { points_.erase(reference); }
  uint32_t GetMainConnectionPoint() override { return 1; }

  uint32_t StringToToken(const char* word) override {
    if (!word) return 0;
    if (strcasecmp(word, "Gain") == 0) return kGain;
    if (strcasecmp(word, "Explode") == 0) return kExplode;
    return 0;
  }
  // "Gain" without a reader leaves the number alone, and "Explode" does nothing without a current
  // workspace, whose loading log takes the fatal entry.
  void ExecuteCommand(uint32_t token, ZPChunkReader* reader) override {
    if (token == kGain && reader) reader->NextDouble(&gain);
    if (token == kExplode && Host && Host->GetCurrentWorkspace())
      Host->GetCurrentWorkspace()->GetScriptLoadingErrorLog().LogError(
          "explode", ZPErrorLog::kFatalError, 0);
  }
  using ZPOperator::ExecuteCommand;
  // The chain stops at the first write that fails and then returns 0, so the channels are written
  // only after a complete "Gain" chunk.
  int32_t Save(ZPChunkWriter* writer) override {
    return writer->StartChunk("Gain") && writer->WriteDouble(gain) && writer->EndChunk() &&
           writer->WriteChannels(root_.get());
  }

  ZPChannelDouble& X() { return *x_; }
  ZPChannelDouble& Y() { return *y_; }
  ZPChannelFolder& Group() { return *group_; }
  ZPChannelDouble& Z() { return *z_; }
  ZPChannel2DPoint& Pos() { return *pos_; }
  ZPChannelFolderRGBColor& Tint() { return *tint_; }

  double gain = 0.0;

 private:
  std::map<ZPOperatorReference*, uint32_t> points_;
  // Declared ahead of the channels inside it, so it is constructed first and destroyed last.
  // Moving it below them would leave them with a parent that does not exist yet.
  std::unique_ptr<ZPChannelFolder> root_;
  std::unique_ptr<ZPChannelDouble> x_;
  std::unique_ptr<ZPChannelDouble> y_;
  std::unique_ptr<ZPChannelFolder> group_;
  std::unique_ptr<ZPChannelDouble> z_;
  std::unique_ptr<ZPChannel2DPoint> pos_;
  std::unique_ptr<ZPChannelFolderRGBColor> tint_;
};

class ScriptKindDesc : public ZPOperatorDesc {
 public:
  static constexpr ZPClassID kID{0x5c0de001u, 0x7e57c1a5u};

  ZPClassID ClassID() const override { return kID; }
  // Hands out a new object that the desc does not keep. Without a context there is no unique ID to
  // give it, hence the null.
  ZPOperator* CreateOperator(ZPCreationContext* context) override {
    return context ? new ScriptKindOperator(*context, this) : nullptr;
  }
  // The caller's buffer needs room for 12 bytes: 11 characters and the terminator.
  void GetNameText(char* buffer) const override { std::strcpy(buffer, "Script Kind"); }
};

// A section of its own class that notes the words its "Note" command reads.
class NoteSection : public ZPClassInfo, public ZPScriptInterface {
 public:
  // The object is its own owner: the interface base receives this as class info. At that moment
  // id_ is not yet set, so the class ID can be read only after the bases are constructed.
  explicit NoteSection(ZPClassID id, uint32_t instance = 1)
      : ZPScriptInterface(static_cast<const ZPClassInfo*>(this), instance, kSectionWorkspace),
        id_(id) {
    RegisterCommand("Note", this, &NoteSection::Note);
  }
  ~NoteSection() override { UnregisterAllCommands(); }

  ZPClassID ClassID() const override { return id_; }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "NoteSection"; }
  int32_t WriteScript(ZPChunkWriter*) override { return 1; }
  void PostLoad() override { ++postLoads; }

  // Adds one entry on every run, whatever the reader found, so the size of notes is the number of
  // times the command ran.
  int32_t Note(ZPChunkReader& reader) {
    std::string text;
    reader.NextString(text);
    notes.push_back(text);
    return 1;
  }

  std::vector<std::string> notes;
  int32_t postLoads = 0;

 private:
  ZPClassID id_;
};
