/*
 * Tests ZPDataBase against a real settings file in a private temporary folder: loading, saving,
 * foreign or damaged blocks, and failed writes. The fixture points the user folder there, so a
 * database constructed with 1 uses the file at path_, and tests that need old content write it
 * before constructing. Reopening the file in a second database shows what was truly stored. The
 * tests after the fixture need no file and pass text through memory to check the window positions
 * section.
 */
#include "core/data_base.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/error_log.h"
#include "platform/kw/env.h"
#include "platform/kw/path.h"
#include "platform/kw/strings.h"
#include "platform/kw/temp_folder.h"
#include "platform/kw/user_message.h"
#include "platform/ui/palette.h"
#include "tests/support/file_text.h"

namespace {

// Binary mode keeps the CR LF pairs as written on every platform; existing content is replaced.
void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

constexpr char kDataBaseHeader[] = "// Tarvisk Zephal Database\r\n// Version 1.0\r\n\r\n";

// Three blocks: one the test binds, one of an absent plug-in, one whose header line lost its
// identity words (they keep the previous header's).
constexpr char kBoundBlock[] =
    "\tZPClass Bound [0x00000001, 0x00000010, 0x00000020]\r\n"
    "Gain=0.5\r\n"
    "Name=old name\r\n"
    "Unused=7\r\n";
// The blanks around the value and the comment line are there to show that a block nobody binds is
// copied back unchanged.
constexpr char kPluginBlock[] =
    "\tZPClass Plugin [0x00000002, 0x00000030, 0x00000040]\r\n"
    "Keep=  spaced value \r\n"
    "// a comment the user wrote\r\n";
constexpr char kBrokenBlock[] =
    "\tZPClass Broken [0x00000003, zz]\r\n"
    "Other=1\r\n";

// The second and third words of kBoundBlock's header; the first word, 1, is the owner passed to
// FindOrAddEntry.
const ZPClassID kBoundID(0x10, 0x20);

class DataBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageSinkKW(nullptr);
    GetRecordingSinkKW()->Clear();
    // String tables are shared by the process, so they are emptied and reloaded; the settings file
    // name and the error text come from them.
    ClearStringTablesKW();
    ASSERT_GT(LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt"), 0);
    previousUserFolder_ = GetEnvKW().userFolder;
    folder_ = kw::JoinPath(kw::PrivateTempFolder(), "settings-XXXXXX");
    // mkdtemp replaces the six X in the string's own buffer, so folder_ holds the real name just
    // from here on and path_ has to be built afterwards.
    ASSERT_NE(mkdtemp(folder_.data()), nullptr);
    GetEnvKW().userFolder = folder_;
    path_ = kw::JoinPath(folder_, GetStringKW(5000));
  }
  void TearDown() override {
    // One test switches the process to a German locale; resetting it keeps that from reaching
    // later tests.
    std::setlocale(LC_ALL, "C");
    GetEnvKW().userFolder = previousUserFolder_;
    std::filesystem::remove_all(folder_);
    GetRecordingSinkKW()->Clear();
    ClearStringTablesKW();
  }

  static int32_t MessagesShown() {
    return static_cast<int32_t>(GetRecordingSinkKW()->Entries().size());
  }

  std::string previousUserFolder_;
  std::string folder_;
  std::string path_;
};

TEST_F(DataBaseTest, GoldenRoundTripUnderDecimalCommaLocale) {
  // This locale uses a decimal comma. Numbers in the file must still be read and written with a
  // point, or 0.5 would be misread.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
      << "scripts/setup generates de_DE.UTF-8";
  WriteAll(path_, std::string(kDataBaseHeader) + kBoundBlock + "\r\n" + kPluginBlock + "\r\n" +
                      kBrokenBlock + "\r\n");
  {
    ZPDataBase dataBase(1);
    double* gain = dataBase.FindOrAddEntry<double>(1, &kBoundID, "Bound", "Gain", 1.0);
    char* name = dataBase.FindOrAddEntry<char[64]>(1, &kBoundID, "Bound", "Name", "none");
    EXPECT_EQ(*gain, 0.5);
    EXPECT_STREQ(name, "old name");
    *gain = 0.12345;
    ASSERT_EQ(dataBase.Save(), 1);
  }
  // Gain is written with three decimals. The bound block is rebuilt from its bound entries, so the
  // Unused line is gone, while the two unbound blocks come back byte for byte, broken header
  // included.
  EXPECT_EQ(ReadAll(path_), std::string(kDataBaseHeader) +
                                "\tZPClass Bound [0x00000001, 0x00000010, 0x00000020]\r\n"
                                "Gain=0.123\r\nName=old name\r\n\r\n" +
                                kPluginBlock + "\r\n" + kBrokenBlock + "\r\n");

  ZPDataBase again(1);
  EXPECT_EQ(*again.FindOrAddEntry<double>(1, &kBoundID, "Bound", "Gain", 1.0), 0.123);
  // Its line was not written by the first save, so the default 5 is returned and not 7.
  EXPECT_EQ(*again.FindOrAddEntry<unsigned long>(1, &kBoundID, "Bound", "Unused", 5), 5u);
  // The broken header kept the identity words of the header before it.
  const ZPClassID pluginID(0x30, 0x40);
  // The broken header still supplied its first word, 3; the other two, 0x30 and 0x40, come from
  // the Plugin header above it.
  EXPECT_NE(again.FindClass(3, pluginID), nullptr);
  EXPECT_EQ(MessagesShown(), 0);
}

TEST_F(DataBaseTest, ValueHoldingTheClassWordStaysInItsBlock) {
  // The class word followed by a blank appears inside the value, where a plain text search would
  // take it for the start of a block.
  const std::string recent = "/home/u/ZPClass shots/a.vwk";
  {
    ZPDataBase dataBase(1);
    char* path = dataBase.FindOrAddEntry<char[512]>(1, &kBoundID, "Host", "Recent", "");
    std::snprintf(path, 512, "%s", recent.c_str());
    // Stands after the path in the block, so it would be lost if the value ended the block early.
    dataBase.FindOrAddEntry<int>(1, &kBoundID, "Host", "After", 3);
    ASSERT_EQ(dataBase.Save(), 1);
  }
  ZPDataBase again(1);
  EXPECT_EQ(std::string(again.FindOrAddEntry<char[512]>(1, &kBoundID, "Host", "Recent", "")),
            recent);
  EXPECT_EQ(*again.FindOrAddEntry<int>(1, &kBoundID, "Host", "After", 0), 3);
  EXPECT_EQ(again.GetClasses().Entries(), 1);
}

TEST_F(DataBaseTest, LineEndInsideATextIsNotWritten) {
  {
    ZPDataBase dataBase(1);
    char* text = dataBase.FindOrAddEntry<char[64]>(1, &kBoundID, "Host", "File", "");
    // If written whole, the second half would read back as an entry of its own with the value 1.
    std::snprintf(text, 64, "%s", "a\r\nInjected=1");
    dataBase.FindOrAddEntry<int>(1, &kBoundID, "Host", "Injected", 0);
    ASSERT_EQ(dataBase.Save(), 1);
  }
  ZPDataBase again(1);
  EXPECT_STREQ(again.FindOrAddEntry<char[64]>(1, &kBoundID, "Host", "File", ""), "a");
  // Shows that just the bound value 0 reached the file.
  EXPECT_EQ(*again.FindOrAddEntry<int>(1, &kBoundID, "Host", "Injected", 0), 0);
}

TEST_F(DataBaseTest, LowerCaseHeaderAndLineFeedsAreRead) {
  // With LF line ends the blank lines pair with the line end before them, so blocks end only
  // where the next header starts.
  WriteAll(path_,
           "// tarvisk zephal database\n// Version 1.0\n\n"
           "\tZPClass Bound [0x00000001, 0x00000010, 0x00000020]\nGain=0.25\n\n"
           "\tZPClass Other [0x00000001, 0x00000011, 0x00000020]\nGain=0.75\n\n"
           "[WindowPositions]\n[End WindowPositions]\n");
  ZPDataBase dataBase(1);
  // The header is accepted in small letters, and the bracketed window section adds no class.
  EXPECT_EQ(dataBase.GetClasses().Entries(), 2);
  EXPECT_EQ(*dataBase.FindOrAddEntry<double>(1, &kBoundID, "Bound", "Gain", 1.0), 0.25);
  const ZPClassID otherID(0x11, 0x20);
  EXPECT_EQ(*dataBase.FindOrAddEntry<double>(1, &otherID, "Other", "Gain", 1.0), 0.75);
}

TEST_F(DataBaseTest, WrongHeaderIsKeptAsBadFile) {
  const std::string damaged =
      "// Something else\r\n\tZPClass Bound [0x1, 0x10, 0x20]\r\nGain=0.5\r\n";
  WriteAll(path_, damaged);
  ZPErrorLog log;
  ZPDataBase dataBase(1);
  // Attached after construction, so the warning counted below must be logged later than the
  // reading of the file.
  dataBase.SetErrorLog(&log);
  // With a wrong header nothing is taken from the file, not even the well-formed Gain=0.5 line.
  EXPECT_EQ(*dataBase.FindOrAddEntry<double>(1, &kBoundID, "Bound", "Gain", 1.0), 1.0);
  ASSERT_EQ(dataBase.Save(), 1);
  EXPECT_EQ(ReadAll(path_ + ".bad"), damaged);
  // rfind limited to position 0 tests whether the text starts with the header.
  EXPECT_EQ(ReadAll(path_).rfind(kDataBaseHeader, 0), 0u);
  EXPECT_EQ(log.LogCount(), 1);
  EXPECT_EQ(log.AnyWarning(), 1);
  EXPECT_EQ(MessagesShown(), 0);
  // Only the first save sets the file aside.
  ASSERT_EQ(dataBase.Save(), 1);
  // Setting the file aside a second time would overwrite the damaged original with the good file
  // from the first save.
  EXPECT_EQ(ReadAll(path_ + ".bad"), damaged);
}

TEST_F(DataBaseTest, FailedWriteKeepsTheOldFileAndShowsTheMessage) {
  const std::string old = std::string(kDataBaseHeader) + kPluginBlock + "\r\n";
  WriteAll(path_, old);
  ZPDataBase dataBase(1);
  double* gain = dataBase.FindOrAddEntry<double>(1, &kBoundID, "Bound", "Gain", 2.0);

  struct rlimit previous;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  struct rlimit small = previous;
  // Caps file size at 16 bytes, less than the header alone, so the write fails part-way. The hard
  // limit stays as it was, which allows the soft one to be raised again.
  small.rlim_cur = 16;
  // Exceeding the limit raises SIGXFSZ, which ends the process by default; ignored, the write
  // returns an error that Save can handle.
  sighandler_t previousHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked later, so that limit and handler are restored before an
  // assertion can leave the test.
  const int32_t saved = dataBase.Save();
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(saved, 0);
  EXPECT_EQ(ReadAll(path_), old);
  EXPECT_EQ(*gain, 2.0);
  const auto shown = GetRecordingSinkKW()->Entries();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, GetStringKW(5920));
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(DataBaseTest, UnwritableFolderFailsWithTheMessage) {
  ZPDataBase dataBase(1);
  // Removed after construction, so the database has been set up normally and it is the save that
  // finds no folder.
  std::filesystem::remove_all(folder_);
  EXPECT_EQ(dataBase.Save(), 0);
  EXPECT_EQ(MessagesShown(), 1);
}

TEST_F(DataBaseTest, DatabaseWithoutFileSavesNothing) {
  WriteAll(path_, std::string(kDataBaseHeader) + kBoundBlock);
  // Constructed with 0, the database neither loads nor writes the file: Gain is the default 1.0
  // and not 0.5, and Save reports success without touching it.
  ZPDataBase dataBase(0);
  EXPECT_EQ(*dataBase.FindOrAddEntry<double>(1, &kBoundID, "Bound", "Gain", 1.0), 1.0);
  EXPECT_EQ(dataBase.Save(), 1);
  EXPECT_EQ(ReadAll(path_), std::string(kDataBaseHeader) + kBoundBlock);
  EXPECT_EQ(MessagesShown(), 0);
}

}  // namespace

namespace {

// Writes the complete content, header included, to memory; the length is read from the file
// position before closing.
std::string WriteToText(ZPDataBase& dataBase) {
  std::vector<char> out(64 * 1024);
  KWFile* file = OpenFileinMemoryKW(out.data(), out.size(), kwFileWrite);
  EXPECT_EQ(dataBase.WriteContent(file), 1);
  const int64_t length = SeekFileKW(file, 0, kwSeekCurrent);
  CloseFileKW(file);
  return std::string(out.data(), static_cast<size_t>(length));
}

TEST(DataBaseWindowPositions, DamagedLinesAreDroppedAndTheRestWrittenBack) {
  const std::string text = std::string(kDataBaseHeader) + kBoundBlock + "\r\n" +
                           "\tZPClass WindowPositions\r\n"
                           "\t\tWorkspace=10,20,300,400\r\n"
                           "\t\tBroken=1,2\r\n"
                           "\t\tOperatorControls0=-5,0,200,100\r\n";
  ZPDataBase dataBase(0);
  ASSERT_EQ(dataBase.ReadText(text.data(), text.size()), 1);
  // Broken has two numbers where four are needed and is dropped. A negative position is valid, and
  // the lines are kept without their leading tabs.
  EXPECT_EQ(dataBase.GetWindowPositions(),
            (std::vector<std::string>{"Workspace=10,20,300,400", "OperatorControls0=-5,0,200,100"}));
  // The section is no class block.
  EXPECT_EQ(dataBase.GetClasses().Entries(), 1);

  // Any database but the application's writes back what it read.
  const std::string written = WriteToText(dataBase);
  // Compared as one piece, so the section line and the two surviving positions must follow each
  // other directly.
  EXPECT_NE(written.find("\tZPClass WindowPositions\r\n\t\tWorkspace=10,20,300,400\r\n"
                         "\t\tOperatorControls0=-5,0,200,100\r\n"),
            std::string::npos);
  EXPECT_EQ(written.find("Broken"), std::string::npos);

  // The application's database hands the positions to the platform and saves its table.
  ZPDataBase::SetApplicationDataBase(&dataBase);
  KWRectT<int32_t> frame;
  ASSERT_TRUE(GetWindowPrefKW("Workspace", &frame));
  EXPECT_EQ(frame, (KWRectT<int32_t>{10, 20, 300, 400}));
  // Goes into the platform's table and not into the database, yet the next write contains it, so
  // the application's database saves from that table.
  SetWindowPrefKW("Tracker", {1, 2, 3, 4});
  EXPECT_NE(WriteToText(dataBase).find("\t\tTracker=1,2,3,4\r\n"), std::string::npos);
  // Has to happen before the local database is destroyed. It also empties the platform's table, as
  // the next check shows.
  ZPDataBase::SetApplicationDataBase(nullptr);
  EXPECT_FALSE(GetWindowPrefKW("Workspace", nullptr));
}

// The main window's line carries its maximised state; the section is written only while the
// switch word (the preference "Flags") has its bit.
TEST(DataBaseWindowPositions, TheMainWindowsStateRoundTripsAndTheSwitchLeavesTheSectionOut) {
  const std::string text = std::string(kDataBaseHeader) + kBoundBlock + "\r\n" +
                           "\tZPClass WindowPositions\r\n"
                           "\t\tMainWindow=40,30,900,640,1\r\n"
                           "\t\tHuge=0,0,99999999999,5\r\n"
                           "\t\tState=0,0,10,10,2\r\n";
  ZPDataBase dataBase(0);
  ASSERT_EQ(dataBase.ReadText(text.data(), text.size()), 1);
  // Huge has a width beyond 32 bits and State a fifth number other than 0 or 1, so just the main
  // window's line is kept.
  EXPECT_EQ(dataBase.GetWindowPositions(), std::vector<std::string>{"MainWindow=40,30,900,640,1"});
  ZPDataBase::SetApplicationDataBase(&dataBase);
  KWRectT<int32_t> frame;
  // Starts at -1, a value the stored state cannot have, so the 1 below must have been filled in.
  int32_t maximised = -1;
  ASSERT_TRUE(GetWindowPrefKW(kKWMainWindowPref, &frame, &maximised));
  EXPECT_EQ(frame, (KWRectT<int32_t>{40, 30, 900, 640}));
  EXPECT_EQ(maximised, 1);
  EXPECT_NE(WriteToText(dataBase).find("\t\tMainWindow=40,30,900,640,1\r\n"), std::string::npos);

  uint32_t flags = 0;
  // The database is given the address of the word, not its value: setting flags to 1 afterwards
  // changes the next write without another call. The word must therefore outlive the writes.
  dataBase.SetWindowPositionsSwitch(&flags, 0x1);
  EXPECT_EQ(WriteToText(dataBase).find("WindowPositions"), std::string::npos);
  flags = 0x1;
  EXPECT_NE(WriteToText(dataBase).find("WindowPositions"), std::string::npos);
  ZPDataBase::SetApplicationDataBase(nullptr);
}

}  // namespace
