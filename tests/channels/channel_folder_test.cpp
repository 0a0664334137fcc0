/*
 * Builds small channel trees from local objects and checks how a folder acts on its whole subtree:
 * key and marker search, deep copy, destruction, lookup and ordering. A child joins its folder
 * through the parent pointer passed to its constructor, so declaration order sets sibling order.
 * Folders are declared before their children, so local children are destroyed first. The small
 * helpers turn names and attachments into plain strings, which lets a clone be compared with its
 * source by value.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/marker_list.h"
#include "core/class_id.h"
#include "platform/kwclass/kw_string.h"

namespace {

// Lookup key for Note attachments. AddNote and NoteOf pass separate temporaries, so a lookup has
// to match by class id and not by object address.
class NoteKind : public ZPClassInfo {
 public:
  ZPClassID ClassID() const override { return ZPClassID(0x4E4F5445, 1); }
  uint32_t SuperClassID() const override { return 0; }
  const char* ClassName() const override { return "Note"; }
};

// An attachment that follows clones.
class Note : public ZPChannelBase::Attachment {
 public:
  explicit Note(std::string text) : text(std::move(text)) {}
  Attachment* Clone() const override { return new Note(text); }
  std::string text;
};

// The cast is unchecked and holds because AddNote is what stores attachments under this key. A
// channel without a note yields an empty string, so a lost attachment fails a comparison instead
// of dereferencing null.
std::string NoteOf(const ZPChannelBase& channel) {
  const auto* note = static_cast<const Note*>(channel.GetAttachment(NoteKind()));
  return note ? note->text : "";
}

void AddNote(ZPChannelBase& channel, const char* text) {
  // No pointer is kept here, so freeing the note is left to the channel.
  channel.AddAttachment(NoteKind(), *new Note(text));
}

std::vector<std::string> Names(const ZPChannelFolder& folder) {
  std::vector<std::string> names;
  for (const ZPChannelBase& child : folder.GetChannels()) names.emplace_back(child.GetName());
  return names;
}

void Key(ZPChannel& channel, int32_t frame) { channel.InsertKeyframe(frame, frame, 1, 0, 0); }

TEST(ChannelFolderTest, KeyframeNavigationCoversTheSubtree) {
  ZPChannelFolder folder(nullptr, "Layer", 1);
  ZPChannelDouble a(&folder, "a", 0, 1, 1);
  ZPChannelFolder sub(&folder, "Sub", 2);
  ZPChannelDouble b(&sub, "b", 0, 1, 1);
  Key(a, 5);
  Key(a, 20);
  Key(b, 10);
  Key(b, 30);
  EXPECT_EQ(folder.GetNextKeyframe(7), 10);
  // From 10.5 the folder's own channel offers 20 and the nested one offers 30; the nearer wins.
  EXPECT_EQ(folder.GetNextKeyframe(10.5), 20);
  EXPECT_EQ(folder.GetNextKeyframe(30), 30);  // nothing beyond: the time itself
  EXPECT_EQ(folder.GetNextKeyframe(41.5), 41.5);
  EXPECT_EQ(folder.GetPrevKeyframe(12), 10);
  EXPECT_EQ(folder.GetPrevKeyframe(5), 5);
  ZPChannelFolder empty(nullptr, "Empty", 1);
  EXPECT_EQ(empty.GetNextKeyframe(3), 3);
  EXPECT_EQ(empty.GetPrevKeyframe(3), 3);
}

TEST(ChannelFolderTest, DeepCopyKeepsNamesIdsAttachmentsAndMarkers) {
  ZPChannelFolder folder(nullptr, "Layer", 1);
  ZPChannelDouble a(&folder, "A", 1.5, 1, 3);
  a.SetUseUniqueName(1);
  ZPChannelDouble a2(&folder, "A", 2.5, 1, 4);
  // Both children ask for unique names, so the second A becomes A(2). Fixing this before the copy
  // shows that the clone keeps the suffix.
  a2.SetUseUniqueName(1);
  ZPChannelFolder sub(&folder, "Sub", 5);
  ASSERT_EQ(Names(folder), (std::vector<std::string>{"A", "A(2)", "Sub"}));
  AddNote(folder, "folder");
  AddNote(a2, "child");
  folder.SetCanAddMarkers(1, 3);
  const KWCShdPtr<ZPMarker> marker = folder.GetMarkerList()->AddMarker(12);
  sub.SetCanAddMarkers(1, 0);
  sub.GetMarkerList()->AddMarker(4);

  // With a null parent no folder owns the clone, so the unique_ptr has to delete it.
  std::unique_ptr<ZPChannelBase> copy(folder.Clone(nullptr, "Copy"));
  ASSERT_NE(copy, nullptr);
  auto& clone = static_cast<ZPChannelFolder&>(*copy);
  EXPECT_STREQ(clone.GetName(), "Copy");
  EXPECT_EQ(clone.GetID(), 1u);
  EXPECT_TRUE(clone.IsDynamicallyAllocated());
  EXPECT_EQ(Names(clone), (std::vector<std::string>{"A", "A(2)", "Sub"}));
  std::vector<uint32_t> ids;
  for (const ZPChannelBase& child : clone.GetChannels()) {
    ids.push_back(child.GetID());
    EXPECT_TRUE(child.IsDynamicallyAllocated());
  }
  EXPECT_EQ(ids, (std::vector<uint32_t>{3, 4, 5}));
  EXPECT_EQ(NoteOf(clone), "folder");
  EXPECT_EQ(NoteOf(*clone.FindChannel(4)), "child");
  EXPECT_EQ(static_cast<ZPChannel*>(clone.FindChannel(4))->CurrentValue(), 2.5);
  // Markers are copies: moving the source's leaves the copy alone.
  EXPECT_EQ(clone.IsGlobalMarkers(), 3);
  marker->SetTime(20);
  ASSERT_TRUE(clone.CanAddMarkers());
  EXPECT_EQ(clone.GetMarkerList()->GetSize(), 1u);
  EXPECT_EQ((*clone.GetMarkerList()->GetBegin())->GetTime(), 12);
  EXPECT_EQ(static_cast<ZPChannelFolder*>(clone.FindChannel(5))->GetMarkerList()->GetSize(), 1u);
}

TEST(ChannelFolderTest, DestructorFreesClonesAndDetachesEmbeddedChildren) {
  auto folder = std::make_unique<ZPChannelFolder>(nullptr, "Layer", 1);
  ZPChannelDouble embedded(folder.get(), "embedded", 0, 1, 2);
  ZPChannelFolder source(nullptr, "Source", 1);
  ZPChannelDouble inner(&source, "inner", 0, 1, 1);
  ASSERT_NE(source.Clone(folder.get(), "clone"), nullptr);  // a subtree the folder now owns
  folder.reset();
  // The embedded channel outlives the folder, and its own destructor still runs at the end of the
  // test. A leftover parent or sibling link would lead that destructor into freed memory.
  EXPECT_EQ(embedded.ChannelHeader::GetParent(), nullptr);
  EXPECT_EQ(embedded.ln_Succ, nullptr);
  EXPECT_EQ(inner.ChannelHeader::GetParent(), &source);
}

TEST(ChannelFolderTest, ChildrenAndLookup) {
  ZPChannelFolder folder(nullptr, "Layer", 1);
  ZPChannelDouble a(&folder, "a", 0, 1, 1);
  ZPChannelFolder sub(&folder, "Sub", 2);
  ZPChannelDouble b(&sub, "b", 0, 1, 7);
  ZPChannelFolder other(nullptr, "Other", 1);
  ZPChannelDouble foreign(&other, "foreign", 0, 1, 1);
  EXPECT_EQ(folder.GetNextChannel(&a), &sub);
  EXPECT_EQ(folder.GetPrevChannel(&sub), &a);
  EXPECT_EQ(folder.GetNextChannel(&sub), nullptr);
  // foreign has the same id as a, so a match by id would find a sibling here instead of null.
  EXPECT_EQ(folder.GetNextChannel(&foreign), nullptr);
  EXPECT_EQ(folder.GetPrevChannel(&b), nullptr);  // a grandchild is not a child

  EXPECT_EQ(folder.FindChannel(7), &b);
  EXPECT_EQ(folder.FindChannel(KWCString("Sub/b")), &b);
  EXPECT_EQ(folder.FindChannel(KWCString(":a")), &a);
  KWCString path("unchanged");
  EXPECT_EQ(folder.GetPathToChannel(&folder, 0, path), 0);
  EXPECT_EQ(path.View(), "unchanged");
  EXPECT_EQ(folder.GetPathToChannel(&b, 1, path), 1);
  EXPECT_EQ(folder.FindChannel(path), &b);

  folder.RemoveChannel(a);
  folder.AddChannelBack(a);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"Sub", "a"}));
  folder.MoveChannel(a, ChannelHeader::InsertAtHead, nullptr);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"a", "Sub"}));
}

TEST(ChannelFolderTest, SetCanAddMarkersDiscardsMarkers) {
  ZPChannelFolder folder(nullptr, "Layer", 1);
  EXPECT_FALSE(folder.CanAddMarkers());
  folder.SetCanAddMarkers(1, 0);
  folder.GetMarkerList()->AddMarker(3);
  // The second call replaces the list: the marker at 3 is gone, so the size drops from 1 to 0. A
  // caller loses its markers even when it just wants to change the global value.
  folder.SetCanAddMarkers(0, 1);  // the first argument does not turn markers off
  ASSERT_TRUE(folder.CanAddMarkers());
  EXPECT_EQ(folder.GetMarkerList()->GetSize(), 0u);
  EXPECT_EQ(folder.IsGlobalMarkers(), 1);
}

TEST(ChannelFolderTest, MarkerSearchOverSubFolders) {
  ZPChannelFolder folder(nullptr, "Layer", 1);
  ZPChannelFolder sub(&folder, "Sub", 2);
  folder.SetCanAddMarkers(1, 0);
  sub.SetCanAddMarkers(1, 0);
  const KWCShdPtr<ZPMarker> own10 = folder.GetMarkerList()->AddMarker(10);
  const KWCShdPtr<ZPMarker> sub10 = sub.GetMarkerList()->AddMarker(10);
  const KWCShdPtr<ZPMarker> sub7 = sub.GetMarkerList()->AddMarker(7);
  // Results are compared as marker pointers, not times, since two markers sit at 10 and identity
  // is what tells which one won.
  EXPECT_EQ(folder.GetNextMarker(5.9, 0), own10);
  EXPECT_EQ(folder.GetNextMarker(5.9, 1), sub7);
  EXPECT_EQ(folder.GetNextMarker(7.5, 1), own10);  // a tie: the folder's own, found first
  EXPECT_EQ(folder.GetPrevMarker(12, 1), own10);
  EXPECT_EQ(folder.GetPrevMarker(9, 0), nullptr);
  EXPECT_EQ(folder.GetPrevMarker(9, 1), sub7);
  // The search is strict, so the markers at exactly 10 do not count, and finding none gives null,
  // unlike the key search, which returns the given time.
  EXPECT_EQ(folder.GetNextMarker(10, 1), nullptr);
}

}  // namespace
