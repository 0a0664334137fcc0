/*
 * Tests the controller manager and the controllers it holds. The manager part covers how ids are
 * given out, which controller is current and when observers are told. The controller part makes
 * channels from script command lines and from direct calls, writes them out as a script and reads
 * that into a second controller. It also checks that malformed lines create nothing and that
 * clones own their value names.
 */
#include "channels/controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/channel.h"
#include "channels/controller_manager.h"
#include "channels/point_channel.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "platform/kw/files.h"
#include "platform/kwclass/kw_string.h"

namespace {

// Each test has a manager of its own, and leaves none behind.
class ControllerManagerTest : public ::testing::Test {
 protected:
  // The manager is shared by the whole process, so an earlier one is destroyed first. That is what
  // makes the first generated id 1 in every test.
  void SetUp() override {
    ZPControllerManager::DestroyManager();
    manager_ = ZPControllerManager::GetManager();
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override { ZPControllerManager::DestroyManager(); }

  ZPControllerManager* manager_ = nullptr;
};

// Counts notifications. It passes itself and Fired to the observer base, so attaching the object
// is all a test has to do.
class Counter : public KWCObserver<Counter> {
 public:
  Counter() : KWCObserver<Counter>(this, &Counter::Fired) {}
  void Fired(KWCHook*) { ++count; }
  int count = 0;
};

TEST_F(ControllerManagerTest, IdsFromTheGeneratorAndGivenIds) {
  EXPECT_EQ(manager_->AddController("a", 0), 1u);
  EXPECT_EQ(manager_->AddController("b", 0), 2u);
  // A given id that is free is used as it is and moves the generator past it, so "d" gets 8 and
  // not 3.
  EXPECT_EQ(manager_->AddController("c", 7), 7u);
  EXPECT_EQ(manager_->AddController("d", 0), 8u);
  EXPECT_EQ(ZPControllerManager::GetNextID(), 9u);
  EXPECT_EQ(manager_->AddController("e", 9), 9u);
  // Asking for the next id does not use it up: 10 is reported here and still given to "f" below.
  EXPECT_EQ(ZPControllerManager::GetNextID(), 10u);
  // An id in use is not given twice: the controller gets the next free id.
  EXPECT_EQ(manager_->AddController("f", 2), 10u);
  // 5 is free and lies below the generator, so it is taken without moving it; the next id stays
  // 11.
  EXPECT_EQ(manager_->AddController("g", 5), 5u);
  EXPECT_EQ(ZPControllerManager::GetNextID(), 11u);
  EXPECT_EQ(manager_->GetList().size(), 7u);
  EXPECT_STREQ(manager_->FindController(2)->GetRootFolder().GetName(), "b");
  EXPECT_STREQ(manager_->FindController(10)->GetRootFolder().GetName(), "f");
  // Id 3 was skipped when 7 was given, so the lookup finds nothing and returns an empty pointer.
  EXPECT_FALSE(manager_->FindController(3));
}

TEST_F(ControllerManagerTest, CurrentControllerFollowsSetAndDelete) {
  Counter fired;
  manager_->AttachObserver(&fired);
  const uint32_t id = manager_->AddController("a", 0);
  ZPControllerManager::CurrentCtrlState state;
  // Adding a controller does not make it current.
  EXPECT_FALSE(state.GetCurrentCtrl());

  manager_->SetCurrentController(id);
  EXPECT_EQ(fired.count, 1);
  ASSERT_TRUE(manager_->GetCurrentController());
  EXPECT_EQ(state.GetCurrentCtrl(), manager_->GetCurrentController());

  // No controller has id 42. The call clears the current one instead of keeping the old, and
  // observers are told all the same.
  manager_->SetCurrentController(42);
  EXPECT_EQ(fired.count, 2);
  EXPECT_FALSE(manager_->GetCurrentController());
  EXPECT_FALSE(state.GetCurrentCtrl());

  manager_->SetCurrentController(id);
  KWCShdPtr<ZPController> held = manager_->GetCurrentController();
  // Deleting the current controller also clears the current selection, so no caller is handed one
  // that has left the list.
  manager_->DeleteController(id);
  EXPECT_FALSE(manager_->GetCurrentController());
  EXPECT_TRUE(manager_->GetList().empty());
  // A holder keeps the controller alive after the manager let it go.
  EXPECT_EQ(held->GetReferenceCount(), 2);
  // The id is already gone, and a second deletion must simply do nothing.
  manager_->DeleteController(id);
  // fired is a local that ends before TearDown destroys the manager, so it has to be detached
  // here.
  manager_->DetachObserver(&fired);
}

// A command line run on the controller as the interpreter would.
void RunLine(ZPController& controller, const std::string& line) {
  // The reader is given the length explicitly. Once the command word has been taken from it, it
  // stands at the arguments, which is where ExecuteScriptCommand goes on reading.
  ZPChunkReader reader(line.data(), static_cast<int64_t>(line.size()), nullptr);
  ASSERT_EQ(reader.FindBeginning(), 1);
  char word[64] = {};
  ASSERT_EQ(reader.NextString(word, sizeof word), 1);
  // 1 does not say that a channel was made: the malformed lines in BadLinesMakeNothing go through
  // this check as well.
  EXPECT_EQ(controller.ExecuteScriptCommand(word, reader), 1) << line;
}

// The pointers are borrowed from the root folder in child order. One becomes invalid when its
// channel is deleted, so the tests call this again after a deletion.
std::vector<ZPChannelBase*> Children(ZPController& controller) {
  std::vector<ZPChannelBase*> children;
  for (ZPChannelBase& child : controller.GetRootFolder().GetChannels()) children.push_back(&child);
  return children;
}

std::string Written(ZPController& controller) {
  // The script is written into this fixed 64 KB block (1 << 16 = 65536 bytes). Being static, it is
  // shared between calls, which is why the result is returned as a copy.
  static char buffer[1 << 16];
  KWFile* file = OpenFileinMemoryKW(buffer, sizeof buffer, kwFileWrite);
  ZPChunkWriter writer(file, 0);
  EXPECT_EQ(controller.WriteScript(&writer), 1);
  // The position after the last write is the length of the script, so it must be asked for before
  // the file is closed.
  const int64_t length = SeekFileKW(file, 0, kwSeekCurrent);
  CloseFileKW(file);
  return std::string(buffer, static_cast<size_t>(length));
}

TEST(Controller, AddDoubleChannelAndWriteScriptReadBack) {
  ZPController controller(nullptr, 3, "Rig");
  EXPECT_STREQ(controller.GetRootFolder().GetName(), "Rig");
  EXPECT_EQ(controller.GetRootFolder().GetID(), 3u);
  EXPECT_TRUE(controller.GetRootFolder().IsSelectableAndNotEditableHeader());
  EXPECT_EQ(controller.NeedToSave(), 0);
  // As the checks below show, the line gives the default 0.5, "off" for not animatable, UI item 1,
  // the range -1 to 2, 3 digits and pad character 37, and later 0.25 to add, 2 to multiply by and
  // a step of 0.1. The empty quotes at the end stand for no value names.
  RunLine(controller, "AddDoubleChannel Gain 0.5 off 1 0 -1 2 3 37 0 0.25 2 1 0.1 1 \"\"");
  RunLine(controller, "AddDoubleChannel \"Blend mode\" 1 on 2 0 0 3 0 0 0 0 1 1 1 1 \"A,B,C,D\"");
  RunLine(controller, "AddDoubleChannel Flag 0 on 2 0 0 1 0 0 0 0 1 1 1 1 \"\"");
  const std::vector<ZPChannelBase*> made = Children(controller);
  ASSERT_EQ(made.size(), 3u);
  auto& gain = dynamic_cast<ZPChannel&>(*made[0]);
  EXPECT_STREQ(gain.GetName(), "Gain");
  EXPECT_EQ(gain.GetDefaultValue(), 0.5);
  // The default is stored apart from the current value, which does not take it over here.
  EXPECT_EQ(gain.CurrentValue(), 0.0);
  EXPECT_FALSE(gain.IsAnimatable());
  EXPECT_EQ(controller.GetAssociatedUIItem(gain), 1);
  EXPECT_EQ(gain.GetMin(), -1.0);
  EXPECT_EQ(gain.GetMax(), 2.0);
  EXPECT_EQ(gain.GetDecDigits(), 3);
  EXPECT_EQ(gain.GetPadChar(), 37);
  EXPECT_EQ(gain.GetValueAdd(), 0.25);
  EXPECT_EQ(gain.GetValueMul(), 2.0);
  EXPECT_EQ(gain.GetStep(), 0.1);
  EXPECT_EQ(controller.GetAssociatedUIItem(*made[1]), 2);
  EXPECT_STREQ(dynamic_cast<ZPChannel&>(*made[1]).GetCSVText(), "A,B,C,D");
  // A cycle needs value names: without them the channel gets a slider.
  EXPECT_EQ(controller.GetAssociatedUIItem(*made[2]), 1);

  const std::string script = Written(controller);
  ZPController copy(nullptr, 4, "Copy");
  ZPChunkReader reader(script.data(), static_cast<int64_t>(script.size()), nullptr);
  ASSERT_EQ(reader.FindBeginning(), 1);
  // FindBeginning already stands on the first line, so the body has to run once before NextLine
  // moves on. Lines without a word are passed over.
  do {
    char word[64] = {};
    if (reader.NextString(word, sizeof word)) copy.ExecuteScriptCommand(word, reader);
  } while (reader.NextLine());
  const std::vector<ZPChannelBase*> read = Children(copy);
  // The loop indexes both lists, so a different count has to stop the test here.
  ASSERT_EQ(read.size(), made.size());
  for (size_t i = 0; i < made.size(); ++i) {
    auto& a = dynamic_cast<ZPChannel&>(*made[i]);
    auto& b = dynamic_cast<ZPChannel&>(*read[i]);
    EXPECT_STREQ(a.GetName(), b.GetName());
    EXPECT_EQ(a.GetDefaultValue(), b.GetDefaultValue());
    EXPECT_EQ(a.IsAnimatable(), b.IsAnimatable());
    // Each controller keeps its own map of UI items, so each is asked about its own channel.
    EXPECT_EQ(controller.GetAssociatedUIItem(a), copy.GetAssociatedUIItem(b));
    EXPECT_EQ(a.GetMin(), b.GetMin());
    EXPECT_EQ(a.GetMax(), b.GetMax());
    EXPECT_EQ(a.GetDecDigits(), b.GetDecDigits());
    EXPECT_EQ(a.GetValueMul(), b.GetValueMul());
    // A missing text and an empty one count as equal, and null never reaches the string
    // comparison.
    EXPECT_STREQ(a.GetCSVText() ? a.GetCSVText() : "", b.GetCSVText() ? b.GetCSVText() : "");
  }
  EXPECT_NE(read[1]->GetID(), 0u);
}

TEST(Controller, BadLinesMakeNothing) {
  ZPController controller(nullptr, 1, "Rig");
  // Each line either stops before its last argument or carries a value that cannot be used: nan,
  // inf, 300 digits, or a colour that is negative or too large for 32 bits.
  const char* lines[] = {
      "AddDoubleChannel Cut 0.5 on 1",
      "AddDoubleChannel NaN nan on 1 0 0 1 2 0 0 0 1 1 0.1 1 \"\"",
      "AddDoubleChannel Digits 0 on 1 0 0 1 300 0 0 0 1 1 0.1 1 \"\"",
      "AddColorChannel Huge 1e30 on 0 on",
      "AddColorChannel Negative -1 on 0 on",
      "AddColorFolderChannel Cut 255 on",
      "Add2DPointChannel Point 0 on 1 inf 2",
      "Add2DPointChannel Point 0 on 1 5",
  };
  for (const char* line : lines) RunLine(controller, line);
  EXPECT_TRUE(Children(controller).empty());
}

TEST(Controller, ColourAndPointCommands) {
  ZPController controller(nullptr, 1, "Rig");
  // The colours are given in decimal: 4278190335 is 0xFF0000FF, and 16711935 in the next line is
  // 0x00FF00FF.
  RunLine(controller, "AddColorChannel Tint 4278190335 on 3 on");
  RunLine(controller, "AddColorFolderChannel Fill 16711935 on 3 off");
  RunLine(controller, "Add2DPointChannel Center 0 on 4 10.5 -3");
  const std::vector<ZPChannelBase*> made = Children(controller);
  // Red, green, blue and alpha of the colour in the folder itself, then the colour folder
  // and the point.
  ASSERT_EQ(made.size(), 6u);
  EXPECT_STREQ(made[4]->GetName(), "Fill");
  EXPECT_EQ(controller.GetAssociatedUIItem(*made[4]), 3);
  auto& center = dynamic_cast<ZPChannel2DPoint&>(*made[5]);
  EXPECT_STREQ(center.GetName(), "Center");
  EXPECT_EQ(center.GetX().CurrentValue(), 10.5);
  EXPECT_EQ(center.GetY().CurrentValue(), -3.0);
  EXPECT_EQ(controller.GetAssociatedUIItem(center), 4);

  controller.DeleteChannel(center.GetID());
  EXPECT_EQ(Children(controller).size(), 5u);
  // Deleting the point removed its UI entry along with the channel. The one left belongs to Fill;
  // the loose components of Tint have none.
  EXPECT_EQ(controller.GetUIMap().size(), 1u);
  // An unknown id is ignored and the children stay as they were.
  controller.DeleteChannel(123456);
  EXPECT_EQ(Children(controller).size(), 5u);
}

TEST(Controller, AddChannelAndCloneKeepTheirOwnValueNames) {
  ZPController controller(nullptr, 1, "Rig");
  std::string names = "Low,High";
  ChannelInfo info;
  info.min = 0;
  info.max = 1;
  // The 9s in valueBase and valueScale are markers: the checks below expect the new channel not to
  // take them over.
  info.valueBase = 9;
  info.valueScale = 9;
  info.valueMul = 1;
  info.enumNames = names.c_str();
  const uint32_t id = controller.AddChannel(KWCString("Level"), info, 0);
  // info.enumNames points into this string, so overwriting it shows whether the channel made a
  // copy of its own.
  names = "overwritten";
  auto* level = dynamic_cast<ZPChannel*>(controller.GetRootFolder().FindChannel(id));
  ASSERT_NE(level, nullptr);
  EXPECT_STREQ(level->GetCSVText(), "Low,High");
  EXPECT_NE(level->GetValueScale(), 9.0);
  EXPECT_NE(level->GetValueBase(), 9.0);

  ZPController other(nullptr, 2, "Other");
  ZPChannelBase* copy = other.CloneChannel(*level, other.GetRootFolder(), false);
  ASSERT_NE(copy, nullptr);
  // This compares the pointers, not the text: the clone must have its own buffer, or deleting the
  // source would leave it dangling.
  EXPECT_NE(dynamic_cast<ZPChannel*>(copy)->GetCSVText(), level->GetCSVText());
  // A folder is refused and gives null, whatever the last argument.
  EXPECT_EQ(other.CloneChannel(controller.GetRootFolder(), other.GetRootFolder(), true), nullptr);
  // level points to freed memory from here on; only the clone may still be read.
  controller.DeleteChannel(id);
  EXPECT_STREQ(dynamic_cast<ZPChannel*>(copy)->GetCSVText(), "Low,High");

  // With 0 as the id, the copied controller keeps the id of its source, 2.
  ZPController whole(other, 0);
  EXPECT_EQ(whole.GetUniqueID(), 2u);
  ASSERT_EQ(Children(whole).size(), 1u);
  EXPECT_STREQ(dynamic_cast<ZPChannel*>(Children(whole)[0])->GetCSVText(), "Low,High");
}

}  // namespace
