/*
 * Feeds saved preference text to a ZPDataBase in memory, binds typed entries to its keys and
 * compares the text written back. Read comes before Bind, because binding is where a saved line is
 * converted or the default taken. Bind returns a pointer to the database's own slot, so a value
 * changed through it appears in Saved. The last test reaches the same slots through ZPPersistent
 * members.
 */
#include "core/data_base_entry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/data_base.h"
#include "core/persistent.h"
#include "platform/kwclass/assert_fail.h"

namespace {

constexpr char kHeader[] = "// Tarvisk Zephal Database\r\n// Version 1.0\r\n\r\n";
const ZPClassID kPrefsID(0x43DB78C8, 0x1839672A);

// Word tables end with a null name, which stands in place of a length.
const ZPDataBaseWord kFlagWords[] = {
    {"SaveWindowPos", 0x1}, {"PSEmulation", 0x2}, {"TightSelections", 0x4},
    {"MultiProcessing", 0x8}, {"FileBrowser", 0x10}, {"AutoSave", 0x20}, {nullptr, 0}};

enum ZPTestMode : int32_t { kModeOnce = 0, kModeLoop = 1, kModePingPong = 2 };
const ZPDataBaseWord kModeWords[] = {
    {"Once", kModeOnce}, {"Loop", kModeLoop}, {"PingPong", kModePingPong}, {nullptr, 0}};

// The bracketed words are the owner number 1 and the two words of kPrefsID; they must agree with
// what Bind passes, or the saved lines are not found.
constexpr char kPrefsHeader[] =
    "\tZPClass PreferenceManager [0x00000001, 0x43db78c8, 0x1839672a]\r\n";

// The preference manager's block as saved with these lines.
std::string PrefsBlock(const char* lines) { return std::string(kPrefsHeader).append(lines); }

// A database over a block of the preference manager's class; the file never touches the disk.
class EntryTest : public ::testing::Test {
 protected:
  // Wraps the given lines in the file header and one class block; the added line end leaves an
  // empty line that closes the block.
  void Read(const std::string& blockLines) {
    const std::string text =
        std::string(kHeader).append(kPrefsHeader).append(blockLines).append("\r\n");
    ASSERT_EQ(dataBase_.ReadText(text.data(), text.size()), 1);
  }

  template <class T>
  auto* Bind(const char* key, typename ZPDataBaseEntry<T>::Default initial, int32_t mode = 0,
             const ZPDataBaseWord* names = nullptr) {
    // Owner, class and name are fixed here, so within a test the key alone decides which slot is
    // returned.
    return dataBase_.FindOrAddEntry<T>(1, &kPrefsID, "PreferenceManager", key, initial, mode,
                                       names);
  }

  // The saved file without its header lines.
  std::string Saved() {
    std::vector<char> buffer(8192);
    KWFile* file = OpenFileinMemoryKW(buffer.data(), buffer.size(), kwFileWrite);
    EXPECT_EQ(dataBase_.WriteContent(file), 1);
    // The write position is the length of the text and has to be read while the file is still
    // open.
    const int64_t length = SeekFileKW(file, 0, kwSeekCurrent);
    CloseFileKW(file);
    // sizeof also counts the terminating zero, so one is taken off to cut exactly the header.
    return std::string(buffer.data(), static_cast<size_t>(length)).substr(sizeof kHeader - 1);
  }

  ZPDataBase dataBase_{0};
};

TEST_F(EntryTest, FlagNamesSetOnlyTheBitsTheyName) {
  Read("AutoSave=True\r\n");
  uint32_t* flags = Bind<unsigned long>("Flags", 27, kZPEntryFlagNames, kFlagWords);
  // The default 27 is 1 + 2 + 8 + 16. The file names just AutoSave, which adds 0x20 and leaves the
  // other bits at their default: 59.
  EXPECT_EQ(*flags, 59u);
  *flags = 27;
  // Every flag in the table gets a line of its own, clear bits as False.
  EXPECT_EQ(Saved(),
            PrefsBlock("SaveWindowPos=True\r\nPSEmulation=True\r\nTightSelections=False\r\n"
                       "MultiProcessing=True\r\nFileBrowser=True\r\nAutoSave=False\r\n\r\n"));
}

TEST_F(EntryTest, EnumerationNamesNumbersAndGarbage) {
  Read("Number=3\r\nGarbage=garbage\r\nWord=PingPong\r\nCase=loop\r\n");
  // 3 has no name in the table but is accepted as a number, and is saved as a number again.
  EXPECT_EQ(*Bind<int>("Number", 1, kZPEntryEnumName, kModeWords), 3);
  // Neither a name nor a number, so the default 1 stays and is saved under its name, Loop.
  EXPECT_EQ(*Bind<int>("Garbage", 1, kZPEntryEnumName, kModeWords), 1);
  EXPECT_EQ(*Bind<ZPTestMode>("Word", kModeOnce, kZPEntryEnumName, kModeWords), kModePingPong);
  // Names are compared with case: "loop" is not "Loop", so the default Once stays.
  EXPECT_EQ(*Bind<ZPTestMode>("Case", kModeOnce, kZPEntryEnumName, kModeWords), kModeOnce);
  EXPECT_EQ(Saved(), PrefsBlock("Number=3\r\nGarbage=Loop\r\nWord=PingPong\r\nCase=Once\r\n\r\n"));
}

TEST_F(EntryTest, ColoursPackAndUnpack) {
  Read("Tint=1.000 0.500 0.000\r\nBad=1.5 0 0\r\n");
  // 0.5 * 255 = 127.5 becomes 128 (0x80). Saved again it is 128 / 255 = 0.502, so the text changes
  // once on the first round trip.
  EXPECT_EQ(*Bind<KWLONGCOLOR>("Tint", KWLONGCOLOR(0x123456)), KWLONGCOLOR(0x00FF8000));
  // One part above 1 refuses the whole colour and keeps the default; 0xD2 is 210, and 210 / 255 is
  // saved as 0.824.
  EXPECT_EQ(*Bind<KWLONGCOLOR>("Bad", KWLONGCOLOR(0xD2D2D2)), KWLONGCOLOR(0xD2D2D2));
  EXPECT_EQ(Saved(), PrefsBlock("Tint=1.000 0.502 0.000\r\nBad=0.824 0.824 0.824\r\n\r\n"));
}

TEST_F(EntryTest, IntegerWidthsAndSigns) {
  Read("Big=4294967295\r\nLong=-5\r\nShort=70000\r\nByte=-1\r\nBad=x1\r\n");
  EXPECT_EQ(*Bind<int>("Big", 0), -1);
  EXPECT_EQ(*Bind<long>("Long", 0), -5);
  // Too large a number keeps its low 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(*Bind<unsigned short>("Short", 0), static_cast<unsigned short>(70000 & 0xFFFF));
  EXPECT_EQ(*Bind<signed char>("Byte", 0), -1);
  EXPECT_EQ(*Bind<unsigned char>("Bad", 9), 9);
  int32_t* minusOne = Bind<long>("MinusOneLong", -1);
  EXPECT_EQ(*minusOne, -1);
  // int and signed char entries holding -1 are written as 4294967295, while long entries keep
  // their sign. Reading turns both forms back into -1.
  EXPECT_EQ(Saved(), PrefsBlock("Big=4294967295\r\nLong=-5\r\nShort=4464\r\nByte=4294967295\r\n"
                                "Bad=9\r\nMinusOneLong=-1\r\n\r\n"));
}

TEST_F(EntryTest, TextsAreCutToTheirArray) {
  const std::string seventy(70, 'x');
  Read("Long=" + seventy + "\r\n");
  // An array of 64 holds 63 characters and the terminating zero; the same cut applies to a default
  // that is too long.
  EXPECT_EQ(std::string(Bind<char[64]>("Long", "")), std::string(63, 'x'));
  EXPECT_EQ(std::string(Bind<char[128]>("Default", seventy.c_str())), seventy);
  EXPECT_EQ(std::string(Bind<char[64]>("CutDefault", (seventy + seventy).c_str())),
            std::string(63, 'x'));
}

TEST_F(EntryTest, OneSlotPerKeyAndIdentity) {
  Read("Levels=10\r\n");
  int32_t* first = Bind<long>("Levels", 100);
  // The slot already exists, so the second default of 200 has no effect.
  int32_t* second = Bind<long>("Levels", 200);
  EXPECT_EQ(first, second);
  EXPECT_EQ(*second, 10);
  // Keys are byte-exact in memory even though the file is read without regard to case.
  EXPECT_NE(Bind<long>("levels", 100), first);

  // Differs from kPrefsID in the last digit of the second word, which is enough for a separate
  // slot that starts from its default.
  const ZPClassID otherID(0x43DB78C8, 0x1839672B);
  int32_t* other = dataBase_.FindOrAddEntry<long>(1, &otherID, "Other", "Levels", 100);
  // Same class and key under owner number 2: the owner is part of the identity too.
  int32_t* otherOwner = dataBase_.FindOrAddEntry<long>(2, &kPrefsID, "Other", "Levels", 300);
  EXPECT_NE(other, first);
  EXPECT_EQ(*other, 100);
  EXPECT_EQ(*otherOwner, 300);
}

TEST_F(EntryTest, SecondKindForAKeyIsRefused) {
  Bind<char[64]>("Path", "short");
  // The size of a text array is part of its kind, so a second binding cannot get a view of the
  // slot longer than its storage.
  EXPECT_THROW(Bind<char[512]>("Path", ""), KWAssertFail);
  Bind<int>("Count", 1);
  EXPECT_THROW(Bind<long>("Count", 1), KWAssertFail);
  EXPECT_THROW(Bind<double>("Count", 1.0), KWAssertFail);
}

// A class with one static and one ordinary persistent member, to show that both kinds end up in
// slots of the database.
class Palette : public ZPClassInfo {
 public:
  explicit Palette(ZPDataBase& dataBase) {
    // Runs again for each object and binds the static member to the same slot, so the value set
    // through an earlier object is kept.
    shared.Init(dataBase, this, "Docked", 1, 0, nullptr);
    folder.Init(dataBase, this, "Folder", "/tmp");
  }
  ZPClassID ClassID() const override { return ZPClassID(0x77, 0x88); }
  uint32_t SuperClassID() const override { return kSuperClassPalette; }
  const char* ClassName() const override { return "TestPalette"; }

  static ZPPersistent<int> shared;
  ZPPersistentStr<char[256]> folder;
};
ZPPersistent<int> Palette::shared;

TEST_F(EntryTest, MembersBindThroughTheirClass) {
  Palette first(dataBase_);
  first.shared = 0;
  std::snprintf(first.folder, ZPPersistentStr<char[256]>::kSize, "%s", "/shots");
  Palette second(dataBase_);
  EXPECT_EQ(static_cast<int>(second.shared), 0);
  // The same address, not just equal text: both objects work on one slot.
  EXPECT_EQ(second.folder.Get(), first.folder.Get());
  EXPECT_STREQ(second.folder, "/shots");
  EXPECT_EQ(Saved(), "\tZPClass TestPalette [0x00000005, 0x00000077, 0x00000088]\r\n"
                     "Docked=0\r\nFolder=/shots\r\n\r\n");

  // The Init form without a database argument looks for the application's one, so it has to be
  // registered first.
  ZPDataBase::SetApplicationDataBase(&dataBase_);
  ZPPersistent<int> viaApplication;
  viaApplication.Init(&first, "Docked", 5);
  EXPECT_EQ(viaApplication.Get(), Palette::shared.Get());
  // Unregisters the fixture's database before it is destroyed; from here on that Init form has
  // nothing to bind to and throws.
  ZPDataBase::SetApplicationDataBase(nullptr);
  EXPECT_THROW(viaApplication.Init(&first, "Docked", 5), KWAssertFail);
}

}  // namespace
