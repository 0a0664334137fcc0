/*
 * Exercises the file layer against real files in a temporary folder, the /dev/full device and
 * buffers in memory. A path becomes a KWFileSpec, a spec opens or creates a KWFile, and reads,
 * writes and seeks share that file's single position until CloseFileKW. A failed call leaves its
 * code in GetErrorKW, which a later successful call sets back to 0, so the tests read the code
 * straight after the call it belongs to. Several tests reopen the result with a plain stream,
 * after the close, to see what really reached the disk.
 */
#include "platform/kw/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "platform/kw/path.h"
#include "platform/kw/temp_folder.h"

namespace {

// Lets a unique_ptr free specs through the library's own call, so that a failed ASSERT, which
// returns from the test at once, does not leak them.
struct SpecDeleter {
  void operator()(KWFileSpec* spec) const { FreeFileSpecKW(spec); }
};
using SpecPtr = std::unique_ptr<KWFileSpec, SpecDeleter>;

class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The X's are filled in by mkdtemp, giving each test a folder of its own, so fixed names such
    // as "out.bin" cannot clash.
    folder_ = kw::JoinPath(kw::PrivateTempFolder(), "files-XXXXXX");
    ASSERT_NE(mkdtemp(folder_.data()), nullptr);
  }

  SpecPtr Spec(const char* name) {
    return SpecPtr(MakeFileSpecKW(kw::JoinPath(folder_, name).c_str()));
  }

  // Reads around the layer under test, in binary so that line ends come back unchanged. Bytes
  // still held in an open file's buffer may not show here, hence the close before each use.
  std::string Contents(const char* name) {
    std::ifstream in(kw::JoinPath(folder_, name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string folder_;
};

TEST_F(FilesTest, WritesLittleEndianLongsAndCrLfLines) {
  SpecPtr spec = Spec("out.bin");
  // Callers create with the read mode and then write.
  KWFile* file = CreateFileKW(spec.get(), kwFileRead, 0x72506E56, 0x6C726456, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(GetErrorKW(), 0);
  EXPECT_TRUE(PutLongKW(file, 0x01020304));
  EXPECT_TRUE(PutLongKW(file, -2));
  EXPECT_TRUE(FPutStringKW(file, "Name \"x\""));
  // Two longs of 4 bytes, 8 characters of text and the CR LF that FPutStringKW adds make 18. The
  // length has to count bytes that may still be buffered.
  EXPECT_EQ(GetFileLengthKW(file), 18);

  EXPECT_EQ(SeekFileKW(file, 0, kwSeekSet), 0);
  int32_t a = 0, b = 0;
  EXPECT_TRUE(GetLongKW(file, &a));
  EXPECT_TRUE(GetLongKW(file, &b));
  EXPECT_EQ(a, 0x01020304);
  EXPECT_EQ(b, -2);
  EXPECT_TRUE(CloseFileKW(file));
  // The low byte comes first, so -2 is stored as FE FF FF FF. The explicit length makes the
  // comparison cover exactly 18 bytes.
  EXPECT_EQ(Contents("out.bin"), std::string("\x04\x03\x02\x01\xFE\xFF\xFF\xFFName \"x\"\r\n", 18));
}

// Reads, writes and seeks mixed over more than one buffer's worth of data must see one file.
TEST_F(FilesTest, MixedReadsWritesAndSeeksStayConsistent) {
  SpecPtr spec = Spec("mixed.bin");
  KWFile* file = CreateFileKW(spec.get(), kwFileReadWrite, 0, 0, 0);
  ASSERT_NE(file, nullptr);
  // Multiplying by 7 runs through all 256 byte values before repeating, so data read from a
  // slightly wrong offset does not match.
  std::vector<uint8_t> expected(200000);
  for (size_t i = 0; i < expected.size(); ++i)
    expected[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < expected.size(); i += 1000)
    ASSERT_TRUE(WriteFileKW(file, expected.data() + i, 1000));
  ASSERT_EQ(SeekFileKW(file, 70000, kwSeekSet), 70000);
  uint8_t probe[16];
  ASSERT_TRUE(ReadFileKW(file, probe, sizeof probe));
  EXPECT_EQ(std::memcmp(probe, expected.data() + 70000, sizeof probe), 0);
  // The read ended at 70016, and the write must land there even if the layer had read further
  // ahead into its buffer.
  ASSERT_TRUE(WriteFileKW(file, "ABCD", 4));  // right after the bytes just read
  std::memcpy(expected.data() + 70016, "ABCD", 4);
  // Ten bytes before the end of 200000. The 14 bytes written next replace those ten and add four,
  // which makes the length 200004.
  ASSERT_EQ(SeekFileKW(file, -10, kwSeekEnd), 199990);
  ASSERT_TRUE(WriteFileKW(file, "0123456789tail", 14));
  expected.resize(199990);
  expected.insert(expected.end(),
                  {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 't', 'a', 'i', 'l'});
  EXPECT_EQ(GetFileLengthKW(file), 200004);

  std::vector<uint8_t> back(expected.size());
  ASSERT_EQ(SeekFileKW(file, 0, kwSeekSet), 0);
  // A short first read leaves the second one starting at offset 3, so the large read has to join
  // on to a partly used position.
  ASSERT_TRUE(ReadFileKW(file, back.data(), 3));
  ASSERT_TRUE(ReadFileKW(file, back.data() + 3, back.size() - 3));
  EXPECT_EQ(back, expected);
  EXPECT_TRUE(CloseFileKW(file));
  EXPECT_EQ(Contents("mixed.bin"), std::string(expected.begin(), expected.end()));
}

TEST_F(FilesTest, ReadingPastTheEndFailsAtTheEnd) {
  SpecPtr spec = Spec("short.bin");
  KWFile* file = CreateFileKW(spec.get(), kwFileWrite, 0, 0, 0);
  ASSERT_TRUE(WriteFileKW(file, "0123456789", 10));
  ASSERT_TRUE(CloseFileKW(file));

  file = OpenFileKW(spec.get(), kwFileRead);
  ASSERT_NE(file, nullptr);
  char buffer[16];
  // Only 10 of the 16 bytes exist. The call fails as a whole, but the position still moves to the
  // end, as the next seek shows.
  EXPECT_FALSE(ReadFileKW(file, buffer, sizeof buffer));
  EXPECT_EQ(GetErrorKW(), kwFileErrEndOfFile);
  EXPECT_EQ(SeekFileKW(file, 0, kwSeekCurrent), 10);
  EXPECT_EQ(GetErrorKW(), 0);
  int32_t value;
  EXPECT_FALSE(GetLongKW(file, &value));
  EXPECT_EQ(GetErrorKW(), kwFileErrEndOfFile);
  // A seek to before the start is refused with -1 and a parameter error.
  EXPECT_EQ(SeekFileKW(file, -1, kwSeekSet), -1);
  EXPECT_EQ(GetErrorKW(), kwFileErrBadParam);
  EXPECT_FALSE(WriteFileKW(file, "x", 1));  // opened for reading
  EXPECT_EQ(GetErrorKW(), kwFileErrAccess);
  EXPECT_TRUE(CloseFileKW(file));
}

TEST_F(FilesTest, FailuresAnswerTheirErrorCodes) {
  SpecPtr missing = Spec("missing.bin");
  SpecPtr inMissingFolder = Spec("no/such/file.bin");
  SpecPtr folder(MakeFileSpecKW(folder_.c_str()));

  EXPECT_EQ(OpenFileKW(missing.get(), kwFileRead), nullptr);
  EXPECT_EQ(GetErrorKW(), kwFileErrNotFound);
  // Creating a file does not create the folders above it.
  EXPECT_EQ(CreateFileKW(inMissingFolder.get(), kwFileWrite, 0, 0, 0), nullptr);
  EXPECT_EQ(GetErrorKW(), kwFileErrNotFound);
  EXPECT_EQ(OpenFileKW(folder.get(), kwFileRead), nullptr);
  EXPECT_EQ(GetErrorKW(), kwFileErrAccess);
  // The file is missing as well, but the unknown mode is what gets reported.
  EXPECT_EQ(OpenFileKW(missing.get(), 7), nullptr);
  EXPECT_EQ(GetErrorKW(), kwFileErrBadParam);
  EXPECT_FALSE(DeleteFileKW(missing.get()));
  EXPECT_EQ(GetErrorKW(), kwFileErrNotFound);
  EXPECT_FALSE(FileExistsKW(missing.get()));
  EXPECT_EQ(MakeFileSpecKW(""), nullptr);
  EXPECT_EQ(GetErrorKW(), kwFileErrBadParam);
}

TEST_F(FilesTest, FullDiskIsReported) {
  // On Linux this device accepts an open and fails writes with "no space left", so a full disk can
  // be had on demand.
  SpecPtr full(MakeFileSpecKW("/dev/full"));
  // Buffered bytes fail when they are written out at the close.
  KWFile* file = OpenFileKW(full.get(), kwFileWrite);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(FPutStringKW(file, "line"));
  EXPECT_FALSE(CloseFileKW(file));
  EXPECT_EQ(GetErrorKW(), kwFileErrDiskFull);

  file = OpenFileKW(full.get(), kwFileWrite);
  // One mebibyte is meant to be too much to hold back, so here the write itself reports the
  // failure instead of the close.
  std::vector<char> large(1 << 20, 'x');
  EXPECT_FALSE(WriteFileKW(file, large.data(), large.size()));
  EXPECT_EQ(GetErrorKW(), kwFileErrDiskFull);
  CloseFileKW(file);
}

TEST_F(FilesTest, CreatedFilesFollowTheUmaskAndRenameReplaces) {
  // The mask is process-wide, so it is put back right after the creation. With 027 a file asked
  // for as 0666 ends up as 0640.
  mode_t previous = umask(027);
  SpecPtr spec = Spec("made.txt");
  KWFile* file = CreateFileKW(spec.get(), kwFileWrite, 0, 0, 0);
  umask(previous);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(CloseFileKW(file));
  struct stat info;
  ASSERT_EQ(stat(spec->path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  SpecPtr other = Spec("other.txt");
  EXPECT_TRUE(RenameFileKW(spec.get(), other.get()));
  EXPECT_TRUE(FileExistsKW(other.get()));
  EXPECT_FALSE(FileExistsKW(spec.get()));
  EXPECT_TRUE(DeleteFileKW(other.get()));
}

TEST(FileErrorTest, ErrorIsPerThread) {
  SpecPtr missing(MakeFileSpecKW("/nonexistent/vandrel/x"));
  EXPECT_EQ(OpenFileKW(missing.get(), kwFileRead), nullptr);
  int32_t otherBefore = -1;
  int32_t otherAfter = -1;
  // The new thread starts with no error although its parent has just failed. Its own failure,
  // opening a folder, must then leave the parent's "not found" in place. The immediate join makes
  // the two variables ready to read.
  std::thread([&] {
    otherBefore = GetErrorKW();
    SpecPtr bad(MakeFileSpecKW("/"));
    OpenFileKW(bad.get(), kwFileRead);
    otherAfter = GetErrorKW();
  }).join();
  EXPECT_EQ(otherBefore, 0);
  EXPECT_EQ(otherAfter, kwFileErrAccess);
  EXPECT_EQ(GetErrorKW(), kwFileErrNotFound);
}

TEST(FileSpecTest, NormalizesStoredPaths) {
  // Backslashes are turned into slashes when the spec is made, so the folder and the name can be
  // split at the last slash.
  SpecPtr spec(MakeFileSpecKW("Presets\\Blur\\Soft.vpr"));
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(FileSpecToDosKW(spec.get()), "Presets/Blur/Soft.vpr");
  EXPECT_EQ(GetPathKW(spec.get()), "Presets/Blur");
  EXPECT_EQ(GetFileNameKW(spec.get()), "Soft.vpr");
  // Both pointers free their spec, so the copy has to be a separate object.
  SpecPtr copy(CopyFileSpecKW(spec.get()));
  EXPECT_EQ(copy->path, spec->path);
  EXPECT_EQ(FileSpecToDosKW(nullptr), "");
}

TEST(MemoryFileTest, ReadsAndWritesWithinTheBuffer) {
  char text[] = "abcdef";
  KWFile* reader = OpenFileinMemoryKW(text, 6, kwFileRead);
  ASSERT_NE(reader, nullptr);
  char got[8] = {};
  EXPECT_TRUE(ReadFileKW(reader, got, 4));
  EXPECT_STREQ(got, "abcd");
  // Two bytes are left and four are asked for: the read fails and the position goes to the end, 6,
  // just as with a file on disk.
  EXPECT_FALSE(ReadFileKW(reader, got, 4));
  EXPECT_EQ(GetErrorKW(), kwFileErrEndOfFile);
  EXPECT_EQ(SeekFileKW(reader, 0, kwSeekCurrent), 6);
  // The end itself is a valid position, but one past it is refused.
  EXPECT_EQ(SeekFileKW(reader, 7, kwSeekSet), -1);
  EXPECT_FALSE(WriteFileKW(reader, "x", 1));
  EXPECT_EQ(GetFileLengthKW(reader), 6);
  EXPECT_TRUE(CloseFileKW(reader));

  // Six bytes hold one long and half of another. The second must not be written in part, so the
  // position stays at 4 and the last two bytes stay 0.
  uint8_t buffer[6] = {};
  KWFile* writer = OpenFileinMemoryKW(buffer, sizeof buffer, kwFileWrite);
  EXPECT_TRUE(PutLongKW(writer, 0x11223344));
  // Past the end: refused whole, the buffer beyond the file untouched.
  EXPECT_FALSE(PutLongKW(writer, 0x55667788));
  EXPECT_EQ(GetErrorKW(), kwFileErrDiskFull);
  EXPECT_EQ(SeekFileKW(writer, 0, kwSeekCurrent), 4);
  EXPECT_TRUE(CloseFileKW(writer));
  const uint8_t expected[6] = {0x44, 0x33, 0x22, 0x11, 0, 0};
  EXPECT_EQ(std::memcmp(buffer, expected, 6), 0);

  EXPECT_EQ(OpenFileinMemoryKW(nullptr, 4, kwFileRead), nullptr);
  EXPECT_EQ(GetErrorKW(), kwFileErrBadParam);
}

}  // namespace
