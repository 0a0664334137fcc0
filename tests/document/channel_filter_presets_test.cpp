/*
 * Checks the channel filter preset list from outside: adding, removing and selecting entries, then
 * saving them as one script line and loading that line back. Loading goes through the list's own
 * command table, so the tests take the path a script takes and judge it by the handler's answer
 * and the names and ids left behind. A hook counter attached to the list shows which calls notify
 * observers, including calls that change nothing. The last tests cover the per-channel list of
 * preset ids and the importing switch of the script manager, which makes a line readable without
 * effect.
 */
#include "document/channel_filter_presets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "document/channel_filter_attachments.h"
#include "document/chunk_reader.h"
#include "document/script_manager.h"
#include "platform/kwclass/hook.h"
#include "tests/document/writer_capture.h"
#include "tests/support/host_app_fixture.h"

namespace {

// Counts the firings of both hooks of a preset list.
class HookCounter {
 public:
  // Firings from before the counter exists are not counted, so tests that expect exact totals fill
  // the list first and attach afterwards. Each test declares the counter after its list, so it is
  // destroyed before the hooks it observes.
  explicit HookCounter(ZPChannelFilterPresets& presets) {
    presets.GetPresetsChangedHook().AttachObserver(&changedObserver_);
    presets.GetCurrentPresetHook().AttachObserver(&currentObserver_);
  }

  int changed = 0;
  int current = 0;

 private:
  void Changed(KWCHook*) { ++changed; }
  void Current(KWCHook*) { ++current; }

  // Both observers are built with this counter's address, so it must stay where it was constructed
  // while attached.
  KWCObserver<HookCounter> changedObserver_{this, &HookCounter::Changed};
  KWCObserver<HookCounter> currentObserver_{this, &HookCounter::Current};
};

std::vector<std::string> Names(const ZPChannelFilterPresets& presets) {
  std::vector<std::string> names;
  for (const auto& preset : presets.GetPresets()) names.emplace_back(preset->GetName());
  return names;
}

std::vector<uint32_t> Ids(const ZPChannelFilterPresets& presets) {
  std::vector<uint32_t> ids;
  for (const auto& preset : presets.GetPresets()) ids.push_back(preset->GetID());
  return ids;
}

// Runs one script line through the presets' own command dispatch; the handler's answer.
int32_t RunLine(ZPChannelFilterPresets& presets, const std::string& line) {
  // The reader gets a pointer into the caller's string and its length, so the string has to stay
  // alive until the handler returns.
  ZPChunkReader reader(line.data(), static_cast<int64_t>(line.size()), nullptr);
  reader.FindBeginning();
  std::string word;
  // Reading the command word here leaves the cursor at the first argument, where the handler
  // starts. The -1 for a missing or unknown word stays distinct from the 0 and 1 that the tests
  // expect from the handler.
  if (!reader.NextString(word)) return -1;
  for (size_t i = 0; i < presets.GetCommandCount(); ++i) {
    const auto* command = presets.GetCommand(i);
    if (word == command->GetName()) return command->GetHandler()->Execute(reader);
  }
  return -1;
}

std::string Saved(ZPChannelFilterPresets& presets) {
  WriterCapture capture;
  // EXPECT is needed because ASSERT macros return without a value and do not compile in a function
  // that returns a string.
  EXPECT_EQ(presets.WriteScript(&capture.writer), 1);
  return capture.Text();
}

TEST(ChannelFilterPresets, IdentityAndSection) {
  ZPChannelFilterPresets presets;
  EXPECT_EQ(presets.ClassID(), ZPClassID(0x05897639u, 0x2e603777u));
  EXPECT_EQ(presets.SuperClassID(), kSuperClassGeneral);
  EXPECT_STREQ(presets.ClassName(), "ChannelFilterPresets");
  EXPECT_EQ(presets.GetSectionKind(), ZPScriptInterface::kSectionWorkspace);
  EXPECT_EQ(presets.GetInstance(), 1u);
  ASSERT_EQ(presets.GetCommandCount(), 1u);
  EXPECT_STREQ(presets.GetCommand(0)->GetName(), "ChannelFilterPresets");
}

TEST(ChannelFilterPresets, AddingByNameCountsIdsAndFiresTheHook) {
  ZPChannelFilterPresets presets;
  HookCounter hooks(presets);
  presets.AddPreset("a");
  presets.AddPreset("b", 40);
  presets.AddPreset("c");
  // An explicit id does not move the automatic numbering: "a" takes 0, "b" is given 40, and "c"
  // still takes 1.
  EXPECT_EQ(Ids(presets), (std::vector<uint32_t>{0, 40, 1}));
  EXPECT_EQ(hooks.changed, 3);
  EXPECT_EQ(hooks.current, 0);
  // An id taken by an explicit add is stepped over rather than handed out twice.
  presets.AddPreset("d", 2);
  presets.AddPreset("e");
  EXPECT_EQ(presets.GetPresets().back()->GetID(), 3u);
  EXPECT_EQ(presets.FindPreset(40)->GetName(), std::string("b"));
  EXPECT_EQ(presets.FindPreset(7), nullptr);
}

TEST(ChannelFilterPresets, RemovingFiresTheHookEvenWhenNothingMatches) {
  ZPChannelFilterPresets presets;
  presets.AddPreset("Blur");
  presets.AddPreset("blur");
  presets.AddPreset("Blur");
  HookCounter hooks(presets);
  presets.RemovePreset("Missing");
  EXPECT_EQ(hooks.changed, 1);
  presets.RemovePreset("Blur");  // case-sensitive, first match only
  // The three entries had ids 0, 1 and 2. Dropping the first "Blur" leaves 1 and 2, so survivors
  // keep their ids and order.
  EXPECT_EQ(Names(presets), (std::vector<std::string>{"blur", "Blur"}));
  EXPECT_EQ(Ids(presets), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(hooks.changed, 2);
  presets.RemoveAllPresets();
  EXPECT_TRUE(presets.GetPresets().empty());
  EXPECT_EQ(hooks.changed, 3);
}

TEST(ChannelFilterPresets, CurrentPresetByIndexAndPointer) {
  ZPChannelFilterPresets presets;
  presets.AddPreset("a");
  auto* b = presets.AddPreset("b");
  presets.AddPreset("c");
  HookCounter hooks(presets);

  presets.SetCurrentPreset(b);
  EXPECT_EQ(presets.GetCurrentPresetIndex(), 1);
  presets.SetCurrentPreset(int32_t{2});
  EXPECT_STREQ(presets.GetCurrentPreset()->GetName(), "c");
  // An index past the end clears the selection instead of keeping the old one, and so does a
  // negative index below.
  presets.SetCurrentPreset(int32_t{5});
  EXPECT_EQ(presets.GetCurrentPreset(), nullptr);
  EXPECT_EQ(presets.GetCurrentPresetIndex(), -1);
  presets.SetCurrentPreset(int32_t{-1});
  EXPECT_EQ(presets.GetCurrentPreset(), nullptr);

  // A preset of another list never becomes current here.
  ZPChannelFilterPresets other;
  // The other list is still alive here, so the pointer is valid and is refused only because this
  // list does not hold it.
  presets.SetCurrentPreset(other.AddPreset("x"));
  EXPECT_EQ(presets.GetCurrentPreset(), nullptr);
  presets.SetCurrentPreset(nullptr);
  // Six calls give six firings: the hook also fires when the selection was already null and stays
  // null.
  EXPECT_EQ(hooks.current, 6);
}

TEST(ChannelFilterPresets, RemovedCurrentPresetDoesNotDangle) {
  ZPChannelFilterPresets presets;
  presets.AddPreset("a");
  auto* b = presets.AddPreset("b");
  presets.SetCurrentPreset(b);
  HookCounter hooks(presets);

  presets.RemovePreset("a");
  EXPECT_EQ(presets.GetCurrentPreset(), b);
  // Removing an entry in front moves the current index from 1 to 0 while the pointer stays the
  // same. The current hook stays silent, so an observer that stored the index would not hear of
  // the shift.
  EXPECT_EQ(presets.GetCurrentPresetIndex(), 0);
  EXPECT_EQ(hooks.current, 0);

  presets.RemovePreset("b");
  EXPECT_EQ(presets.GetCurrentPreset(), nullptr);
  EXPECT_EQ(presets.GetCurrentPresetIndex(), -1);
  EXPECT_EQ(hooks.current, 1);

  presets.SetCurrentPreset(presets.AddPreset("c"));
  presets.RemoveAllPresets();
  EXPECT_EQ(presets.GetCurrentPreset(), nullptr);
  // One firing came from removing "b", one from selecting "c" and one from clearing the list while
  // "c" was current.
  EXPECT_EQ(hooks.current, 3);
}

TEST(ChannelFilterPresets, WrittenLineReadsBackEqual) {
  ZPChannelFilterPresets presets;
  presets.AddPreset("Colour");
  presets.AddPreset("with \"quote\" and *star*", 17);
  presets.AddPreset("");
  const std::string text = Saved(presets);
  // The line holds the word, the count, then an id and a name for each preset. Names with blanks
  // and empty names are quoted, and inside quotes a star goes before each quote or star of the
  // name.
  EXPECT_EQ(text, "ChannelFilterPresets 3 0 Colour 17 \"with *\"quote*\" and **star**\" 1 \"\"\r\n");

  ZPChannelFilterPresets loaded;
  EXPECT_EQ(RunLine(loaded, text), 1);
  EXPECT_EQ(Names(loaded), Names(presets));
  EXPECT_EQ(Ids(loaded), Ids(presets));
  // The next id is not saved: it is found above every loaded id.
  EXPECT_EQ(loaded.GetNextID(), 18u);
  EXPECT_EQ(loaded.AddPreset("new")->GetID(), 18u);
}

TEST(ChannelFilterPresets, LoadedIdsRaiseTheNextId) {
  ZPChannelFilterPresets presets;
  EXPECT_EQ(RunLine(presets, "ChannelFilterPresets 3 0 a 1 b 2 c"), 1);
  EXPECT_EQ(presets.AddPreset("d")->GetID(), 3u);

  ZPChannelFilterPresets high;
  // The highest id counts, not the last one read: 9 comes before 4, and the next id is 10.
  EXPECT_EQ(RunLine(high, "ChannelFilterPresets 2 9 a 4 b"), 1);
  EXPECT_EQ(high.GetNextID(), 10u);
}

TEST(ChannelFilterPresets, EmptyListWritesTheWordAndZero) {
  ZPChannelFilterPresets presets;
  EXPECT_EQ(Saved(presets), "ChannelFilterPresets 0\r\n");
  presets.AddPreset("keep");
  // Loading adds to the list rather than replacing it, so a count of zero leaves "keep" in place.
  EXPECT_EQ(RunLine(presets, "ChannelFilterPresets 0"), 1);
  EXPECT_EQ(Names(presets), std::vector<std::string>{"keep"});
}

TEST(ChannelFilterPresets, ShortLineKeepsWhatWasRead) {
  struct Case {
    const char* line;
    std::vector<std::string> names;
  };
  // An entry is added only once both its id and its name are read: in the second row the id 1 has
  // no name and is dropped. A missing or negative count adds nothing, and all four lines answer 0.
  const Case cases[] = {
      {"ChannelFilterPresets 3 0 a 1 b", {"a", "b"}},
      {"ChannelFilterPresets 2 0 a 1", {"a"}},
      {"ChannelFilterPresets", {}},
      {"ChannelFilterPresets -1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ZPChannelFilterPresets presets;
    EXPECT_EQ(RunLine(presets, c.line), 0);
    EXPECT_EQ(Names(presets), c.names);
  }
}

TEST(ChannelFilterPresets, LongNamesAreCut) {
  ZPChannelFilterPresets presets;
  const std::string name(2000, 'n');
  // Cutting a name is not an error: the handler still answers 1 and keeps the entry with the
  // shortened name.
  EXPECT_EQ(RunLine(presets, "ChannelFilterPresets 1 5 " + name), 1);
  ASSERT_EQ(presets.GetPresets().size(), 1u);
  EXPECT_EQ(std::string(presets.GetPresets()[0]->GetName()).size(),
            ZPChannelFilterPresets::kMaxNameLength);
}

// A channel's preset ids, read from its line: each id once, in the order first met; an id let
// go can be added again, at the end. A line of many ids reads them all.
TEST(FilterPresetAttachment, KeepsEachIdOnceInTheOrderMet) {
  FilterPresetAttachment attachment;
  // The leading 6 is the count, not an id. The six values 7 3 7 9 3 7 come down to 7 3 9.
  const std::string line = "6 7 3 7 9 3 7";
  ZPChunkReader reader(line.data(), static_cast<int64_t>(line.size()), nullptr);
  ASSERT_EQ(attachment.ReadScript(reader), 1);
  EXPECT_EQ(attachment.GetIDs(), (std::vector<uint32_t>{7, 3, 9}));
  EXPECT_TRUE(attachment.HasID(9));
  EXPECT_FALSE(attachment.HasID(6));

  attachment.KeepIDs([](uint32_t id) { return id != 3; });
  EXPECT_FALSE(attachment.HasID(3));
  // The filter must make the attachment forget 3 completely, or this add would be taken for a
  // duplicate. The id returns behind 9, while adding 7 again changes nothing.
  attachment.AddID(3);
  attachment.AddID(7);
  EXPECT_EQ(attachment.GetIDs(), (std::vector<uint32_t>{7, 9, 3}));
  std::unique_ptr<ZPChannelBase::Attachment> copy(attachment.Clone());
  auto* copied = dynamic_cast<FilterPresetAttachment*>(copy.get());
  ASSERT_NE(copied, nullptr);
  // The copy has to know the ids it took over, or 9 would appear twice in it.
  copied->AddID(9);
  EXPECT_EQ(copied->GetIDs(), (std::vector<uint32_t>{7, 9, 3}));

  // Reading again starts afresh: 200 000 ids, every one twice.
  constexpr uint32_t kMany = 100000;
  // The first number is the count, 200000. The ids run from 100000 down to 1, twice, so 0 never
  // occurs. Searching the whole list for each id would take about ten billion comparisons at this
  // size.
  std::string many = std::to_string(2 * kMany);
  for (uint32_t round = 0; round < 2; ++round)
    for (uint32_t id = 0; id < kMany; ++id) many += " " + std::to_string(kMany - id);
  ZPChunkReader manyReader(many.data(), static_cast<int64_t>(many.size()), nullptr);
  ASSERT_EQ(attachment.ReadScript(manyReader), 1);
  ASSERT_EQ(attachment.GetIDs().size(), kMany);
  EXPECT_EQ(attachment.GetIDs().front(), kMany);
  EXPECT_EQ(attachment.GetIDs().back(), 1u);
  EXPECT_FALSE(attachment.HasID(0));
}

class ChannelFilterPresetsHostTest : public HostAppTest {};

TEST_F(ChannelFilterPresetsHostTest, ImportingReadsAndDropsTheValues) {
  RecordingHost host;
  ZPScriptManager* scripts = ZPScriptManager::GetManager();
  ASSERT_NE(scripts, nullptr);
  ZPChannelFilterPresets presets;
  presets.AddPreset("open");

  scripts->SetImporting(1);
  // The line is consumed and answers 1, but neither presets nor ids are taken over: had 7 and 8
  // counted, the next id would be 9 instead of 1.
  EXPECT_EQ(RunLine(presets, "ChannelFilterPresets 2 7 a 8 b"), 1);
  // The switch sits in the script manager, not in the list, so it has to be turned off before the
  // next line can load normally.
  scripts->SetImporting(0);
  EXPECT_EQ(Names(presets), std::vector<std::string>{"open"});
  EXPECT_EQ(presets.GetNextID(), 1u);

  EXPECT_EQ(RunLine(presets, "ChannelFilterPresets 1 7 a"), 1);
  EXPECT_EQ(Names(presets), (std::vector<std::string>{"open", "a"}));
}

}  // namespace
