/*
 * Checks what channels do with attachments when cloned, edited and saved, how the chunk writer
 * formats script text, and how references find channels again. Kind supplies the class ids that
 * attachments are stored under, Tag is an attachment whose live instances are counted to expose
 * ownership, and Capture collects the writer's output in memory. The reference tests use an
 * operator with a root folder and resolve an operator id plus a path of channel ids back to a
 * channel.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "document/chunk_writer.h"
#include "platform/kw/files.h"
#include "tests/channels/channel_fixture.h"

namespace {

// Minimal class info whose only varying part is its two-part id, enough to act as an attachment
// key.
class Kind : public ZPClassInfo {
 public:
  Kind(uint32_t a, uint32_t b) : id_(a, b) {}
  ZPClassID ClassID() const override { return id_; }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "Kind"; }

 private:
  ZPClassID id_;
};

// An attachment that counts its instances, optionally clones and saves itself.
class Tag : public ZPChannelBase::Attachment {
 public:
  Tag(int32_t value, bool clonable, bool saved) : value(value), clonable(clonable), saved(saved) {
    ++alive;
  }
  ~Tag() override { --alive; }
  Attachment* Clone() const override {
    // The added 100 tells a clone from its source; null means that this attachment is left out of
    // the cloned channel.
    return clonable ? new Tag(value + 100, clonable, saved) : nullptr;
  }
  int32_t WriteScript(ZPChunkWriter& writer) const override { return writer.WriteLong(value); }
  int32_t NeedToSave() const override { return saved ? 1 : 0; }

  static inline int alive = 0;
  int32_t value;
  bool clonable;
  bool saved;
};

// Captures what a chunk writer writes.
struct Capture {
  // One byte is held back from the file so that the zeroed buffer always ends in a terminator and
  // Text() can read it as a string. The file must be opened before the writer that uses it, which
  // the member order ensures.
  Capture() : file(OpenFileinMemoryKW(buffer, sizeof(buffer) - 1, kwFileWrite)), writer(file, 0) {}
  ~Capture() { CloseFileKW(file); }
  std::string Text() const { return std::string(buffer); }

  char buffer[512] = {};
  KWFile* file;
  ZPChunkWriter writer;
};

// The ids are chosen so that sorting differs from the order of adding: kB (1, 7) comes before kA
// (2, 1), as the first part decides.
const Kind kA(2, 1);
const Kind kB(1, 7);
const Kind kC(1, 3);

TEST(ChannelBase, CloneIsDynamicKeepsIdAndOnlyClonableAttachments) {
  ZPChannelFolder folder(nullptr, "folder", 1);
  ZPChannelDouble source(&folder, "Blur", 3.0, 1, 42);
  source.AddAttachment(kA, *new Tag(1, true, false));
  source.AddAttachment(kB, *new Tag(2, false, false));

  // The copy is declared last and so is destroyed first, while its parent folder still exists.
  std::unique_ptr<ZPChannelBase> copy(source.Clone(&folder, "Copy"));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->IsDynamicallyAllocated());
  EXPECT_FALSE(source.IsDynamicallyAllocated());
  EXPECT_EQ(copy->GetID(), 42u);
  EXPECT_STREQ(copy->GetName(), "Copy");
  EXPECT_EQ(copy->GetParent(), &folder);
  // Only kA's attachment is carried over, with 1 + 100 = 101 as its value; kB's returned null from
  // Clone.
  EXPECT_EQ(copy->GetAttachmentCount(), 1u);
  auto* cloned = static_cast<Tag*>(copy->GetAttachment(kA));
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(cloned->value, 101);
  EXPECT_EQ(copy->GetAttachment(kB), nullptr);
  EXPECT_EQ(static_cast<ZPChannel*>(copy.get())->CurrentValue(), 3.0);
}

TEST(ChannelBase, RefusedAttachmentStaysTheCallersAndRemovedOneIsNotDeleted) {
  const int before = Tag::alive;
  {
    ZPChannelDouble channel(nullptr, "c", 0.0, 1, 1);
    Tag* first = new Tag(1, false, false);
    EXPECT_TRUE(channel.AddAttachment(kA, *first));
    // A second attachment under the same id is refused and not taken over, so the unique_ptr has
    // to keep owning it.
    auto refused = std::make_unique<Tag>(2, false, false);
    EXPECT_FALSE(channel.AddAttachment(kA, *refused));
    EXPECT_EQ(channel.GetAttachment(kA), first);

    channel.RemoveAttachment(kA);
    EXPECT_EQ(channel.GetAttachment(kA), nullptr);
    EXPECT_EQ(first->value, 1);  // still alive: the caller took it back
    delete first;
    channel.RemoveAttachment(kA);  // nothing left: no effect

    // Left in place on purpose: the channel's destructor must delete it for the final count to
    // match.
    channel.AddAttachment(kB, *new Tag(3, false, false));
  }
  // The channel deleted what it held; the refused one went with its unique_ptr.
  EXPECT_EQ(Tag::alive, before);
}

TEST(ChannelBase, SaveAttachmentsWritesOneLinePerSavedAttachmentInIdOrder) {
  ZPChannelDouble channel(nullptr, "c", 0.0, 1, 1);
  {
    Capture out;
    // Having nothing to save counts as success and writes no text.
    EXPECT_EQ(channel.SaveAttachments(out.writer, "Blur/Amount"), 1);
    EXPECT_EQ(out.Text(), "");
  }
  channel.AddAttachment(kA, *new Tag(5, false, true));
  channel.AddAttachment(kB, *new Tag(6, false, true));
  channel.AddAttachment(kC, *new Tag(7, false, false));
  Capture out;
  // kA was added first but is written second, and kC is skipped because its NeedToSave returns 0.
  // The path is quoted for its space, and the last number on each line comes from
  // Tag::WriteScript.
  EXPECT_EQ(channel.SaveAttachments(out.writer, "My Blur/Amount"), 1);
  EXPECT_EQ(out.Text(),
            "NewChannelAttachment \"My Blur/Amount\" 0x00000001 0x00000007 6\r\n"
            "NewChannelAttachment \"My Blur/Amount\" 0x00000002 0x00000001 5\r\n");
}

TEST(ChunkWriter, StringsAreQuotedOnlyWhenTheyMustBe) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"plain", " plain"},  {"two words", " \"two words\""}, {"a\"b", " \"a*\"b\""},
      {"x*y", " \"x**y\""}, {"", " \"\""},                   {nullptr, " \"\""},
      {"a\tb", " \"a\tb\""}, {"l\r\n", " \"l\r\n\""},
  };
  // Each string is preceded by a space. Inside quotes an asterisk is the escape, so a quote
  // becomes *" and an asterisk becomes **, while tabs and line ends are written as they are. Null
  // is written like the empty string.
  for (const auto& c : cases) {
    Capture out;
    EXPECT_EQ(out.writer.WriteString(c.text), 1);
    EXPECT_EQ(out.Text(), c.written) << (c.text ? c.text : "null");
  }
  Capture out;
  out.writer.WriteLongHex(0xFFFFFFFFu);
  EXPECT_EQ(out.Text(), " 0xffffffff");
}

class ChannelReferenceTest : public ChannelHostTest {};

TEST_F(ChannelReferenceTest, SurvivesRenamingButNotAMove) {
  RootedOperator op(77);
  ZPChannelFolder transform(&op.root, "Transform", 0);
  ZPChannelFolder other(&op.root, "Other", 0);
  ZPChannelDouble x(&transform, "X", 0.0, 1, 0);
  ZPChannelDouble y(&transform, "Y", 0.0, 1, 0);

  const ZPChannelBase::Reference reference = y.GetReference();
  EXPECT_EQ(reference.GetOperatorID(), 77u);
  // The path lists ids from below the root down to the channel; since it holds no names, renaming
  // y or its folder leaves the reference valid.
  EXPECT_EQ(reference.GetPath(), (std::vector<uint32_t>{transform.GetID(), y.GetID()}));
  EXPECT_EQ(reference.GetChannel(), &y);

  y.SetName("Vertical");
  transform.SetName("Move");
  EXPECT_EQ(reference.GetChannel(), &y);

  // After the move y still exists, but the stored path leads through transform, which no longer
  // holds it.
  transform.RemoveChannel(y);
  other.InsertChannel(y, ChannelHeader::InsertAtTail, nullptr);
  EXPECT_EQ(reference.GetChannel(), nullptr);

  // The root itself has the empty path.
  EXPECT_EQ(op.root.GetReference().GetChannel(), &op.root);
}

TEST_F(ChannelReferenceTest, ResolvesToNullWithoutItsOperatorOrAPath) {
  // The operator lives on the heap so that it can be destroyed while the reference to its channel
  // remains.
  auto op = std::make_unique<RootedOperator>(5);
  ZPChannelDouble inside(&op->root, "In", 0.0, 1, 0);
  const ZPChannelBase::Reference reference = inside.GetReference();
  ASSERT_EQ(reference.GetChannel(), &inside);

  // A path through a channel that is not a folder, and a missing id.
  ZPChannelDouble outside(nullptr, "Out", 0.0, 1, 0);
  // This channel has an operator but no parent, so its path is empty, and an empty path resolves
  // to the root instead of the channel itself.
  outside.SetOperator(op.get());
  EXPECT_TRUE(outside.GetReference().GetPath().empty());
  EXPECT_EQ(outside.GetReference().GetChannel(), &op->root);

  ZPChannelDouble loose(nullptr, "Loose", 0.0, 1, 0);
  // Without an operator the reference carries id 0 and resolves to null.
  EXPECT_EQ(loose.GetReference().GetOperatorID(), 0u);
  EXPECT_EQ(loose.GetReference().GetChannel(), nullptr);

  // Changing the id breaks the last step of the path; the id kept in the reference then restores
  // it.
  inside.SetUniqueID(inside.GetID() + 1000);
  EXPECT_EQ(reference.GetChannel(), nullptr);
  inside.SetUniqueID(reference.GetPath().back());

  // The channel outlives the operator, so it is taken out of the root folder before that folder
  // goes.
  op->root.RemoveChannel(inside);
  op.reset();
  EXPECT_EQ(reference.GetChannel(), nullptr);
}

}  // namespace
