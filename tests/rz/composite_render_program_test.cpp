// A composition rendered by the headless renderer as a user runs it, on a workspace written
// by hand: switched off, it shows its first layer's input (or, with no layer, its
// background) as every other operator switched off shows its input. A layer whose file
// cannot be read fails the frame; a file the workspace names by a relative path is found
// beside the workspace, wherever the render runs.

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_movie.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class CompositeRenderProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "composite-render-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // vandrel-render's exit status on `args`, run in `folder` (the test's own when empty); its
  // messages go to `errors_`, what it prints to `printed_`.
  int Run(std::vector<std::string> args, const std::string& folder = "") {
    args.insert(args.begin(), {VANDREL_RENDER, "--app-dir", VANDREL_APP_DIR});
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string errors = Path("stderr.txt");
    const std::string printed = Path("stdout.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addchdir_np(&actions, (folder.empty() ? folder_ : folder).c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(errors);
    errors_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::ifstream out(printed);
    printed_.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A workspace of a 40 × 30 composition (background 0.2 0.4 0.6) switched off, with
  // `layers` layers, each a 10 × 10 solid: red, then green.
  std::string WriteWorkspace(const std::string& name, int layers) const {
    std::string text =
        "ScriptInfo 3 5 1 \"Vandrel workspace\"\n"
        "NewOperator 0x6ed73e76 0x32505a4d 1\n";
    for (int i = 0; i < layers; ++i)
      text += "NewOperator 0x764521a0 0x2b271cba " + std::to_string(i + 2) + "\n";
    text +=
        "SetCurrentOperator 1\n"
        "\tOperatorEnabled off\n"
        "\tCompositionSettingsExt 40 30 1 1 25 2 0\n"
        "\tResetChannel ~399999999/~7/~1 0.2 off\n"
        "\tResetChannel ~399999999/~7/~2 0.4 off\n"
        "\tResetChannel ~399999999/~7/~3 0.6 off\n";
    for (int i = 0; i < layers; ++i) text += "\tNewLayer " + std::to_string(i + 1) + "\n";
    for (int i = 0; i < layers; ++i)
      text += "SetCurrentOperator " + std::to_string(i + 2) + "\n\tSolidLayer 10 10 " +
              (i == 0 ? "1 0 0" : "0 1 0") + " 1 1\n\tSetSequenceInfo 25 0 2\n";
    text += "SetCurrentOperator 1\n\tMakeConnection 0 0\n";
    for (int i = 0; i < layers; ++i)
      text += "SetCurrentOperator " + std::to_string(i + 2) + "\n\tMakeConnection 1 " +
              std::to_string(i + 1) + "\n";
    text += "CurrentFrame 0\nAudioSetup\nPlayRange 0 -1\n";
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // A red picture of 128 × 96 at `path`.
  static void WriteRed(const std::string& path) {
    auto out = OIIO::ImageOutput::create(path);
    const OIIO::ImageSpec spec(128, 96, 3, OIIO::TypeDesc::UINT8);
    std::vector<uint8_t> pixels(128 * 96 * 3, 0);
    for (size_t i = 0; i < pixels.size(); i += 3) pixels[i] = 255;
    if (!out || !out->open(path, spec) || !out->write_image(OIIO::TypeDesc::UINT8, pixels.data()))
      ADD_FAILURE() << path;
    if (out) out->close();
  }

  // A workspace at `path` of a 128 × 96 composition over black with one layer: the picture
  // `file`, named as it stands.
  static void WriteFootageComposite(const std::string& path, const std::string& file) {
    std::ofstream(path, std::ios::binary)
        << "NewOperator 0x6ed73e76 0x32505a4d 1\n"
           "NewOperator 0x764521a0 0x2b271cba 2\n"
           "SetCurrentOperator 1\n"
           "\tCompositionSettingsExt 128 96 1 1 25 2 0\n"
           "\tNewLayer 1\n"
           "\tMakeConnection 0 0\n"
           "SetCurrentOperator 2\n"
           "\tFilename \"" << file << "\" 2 0\n"
           "\tMakeConnection 1 1\n";
  }

  struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
  };

  static Picture Read(const std::string& path) {
    Picture picture;
    auto in = OIIO::ImageInput::open(path);
    if (!in) return picture;
    const OIIO::ImageSpec& spec = in->spec();
    picture.width = spec.width;
    picture.height = spec.height;
    std::vector<uint8_t> pixels(static_cast<size_t>(spec.width) * spec.height * spec.nchannels);
    if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UINT8, pixels.data()))
      return Picture();
    for (size_t i = 0; i < pixels.size(); i += static_cast<size_t>(spec.nchannels))
      picture.rgb.insert(picture.rgb.end(), pixels.begin() + static_cast<int64_t>(i),
                         pixels.begin() + static_cast<int64_t>(i) + 3);
    return picture;
  }

  std::string folder_;
  std::string errors_;
  std::string printed_;
};

TEST_F(CompositeRenderProgramTest, SwitchedOffShowsItsFirstLayersInputOrItsBackground) {
  // Two layers: the first one's input, whole and unmoved.
  ASSERT_EQ(Run({"-o", Path("layers.####.png"), "-f", "0", WriteWorkspace("layers.vwk", 2)}), 0)
      << errors_;
  const Picture layers = Read(Path("layers.0000.png"));
  ASSERT_EQ(layers.width, 10);
  ASSERT_EQ(layers.height, 10);
  for (size_t i = 0; i < layers.rgb.size(); i += 3) {
    ASSERT_EQ(layers.rgb[i], 255) << i / 3;
    ASSERT_EQ(layers.rgb[i + 1], 0) << i / 3;
  }

  // No layer: the background over the composition's size.
  ASSERT_EQ(Run({"-o", Path("empty.####.png"), "-f", "0", WriteWorkspace("empty.vwk", 0)}), 0)
      << errors_;
  const Picture empty = Read(Path("empty.0000.png"));
  ASSERT_EQ(empty.width, 40);
  ASSERT_EQ(empty.height, 30);
  for (size_t i = 0; i < empty.rgb.size(); i += 3) {
    ASSERT_EQ(empty.rgb[i], 51) << i / 3;
    ASSERT_EQ(empty.rgb[i + 1], 102) << i / 3;
    ASSERT_EQ(empty.rgb[i + 2], 153) << i / 3;
  }
}

}  // namespace

// A layer whose file is gone fails the frame: the reason and the frame are named, the status
// says it, and no frame without the layer is written.
TEST_F(CompositeRenderProgramTest, ALayerWhoseFileCannotBeReadFailsTheFrame) {
  const std::string picture = Path("L0.png");
  WriteRed(picture);
  const std::string workspace = Path("comp.vwk");
  WriteFootageComposite(workspace, picture);
  ASSERT_EQ(Run({"-o", Path("whole.png"), "-f", "0", workspace}), 0) << errors_;
  const Picture whole = Read(Path("whole.png"));
  ASSERT_EQ(whole.width, 128);
  EXPECT_EQ(whole.rgb[(48 * 128 + 64) * 3], 255);

  fs::rename(picture, Path("L0-moved.png"));
  EXPECT_EQ(Run({"-o", Path("lost.png"), "-f", "0", workspace}), 3);
  EXPECT_NE(errors_.find("Footage could not be read: " + picture + " (missing)"),
            std::string::npos)
      << errors_;
  EXPECT_NE(errors_.find("frame 0 could not be rendered"), std::string::npos) << errors_;
  EXPECT_FALSE(fs::exists(Path("lost.png")));
}

// A file named relative to the workspace is the one beside it, from the workspace's folder or
// any other; --info lists it by its whole path, which is what a save would write.
TEST_F(CompositeRenderProgramTest, RelativeFootageIsFoundBesideTheWorkspace) {
  fs::create_directories(Path("shot/plates"));
  WriteRed(Path("shot/plates/L0.png"));
  const std::string workspace = Path("shot/comp.vwk");
  WriteFootageComposite(workspace, "plates/L0.png");
  for (const std::string& from : {Path("shot"), folder_, std::string("/")}) {
    SCOPED_TRACE(from);
    const std::string output = Path("out.png");
    fs::remove(output);
    ASSERT_EQ(Run({"-o", output, "-f", "0", workspace}, from), 0) << errors_;
    const Picture picture = Read(output);
    ASSERT_EQ(picture.width, 128);
    EXPECT_EQ(picture.rgb[(48 * 128 + 64) * 3], 255);
    ASSERT_EQ(Run({"--info", workspace}, from), 0) << errors_;
    EXPECT_NE(printed_.find("file: " + Path("shot/plates/L0.png") + "\n"), std::string::npos)
        << printed_;
  }
}

namespace {

// The bytes of the file at `path`.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How often the composition was made, as the render trace tells it.
int Composites(const std::string& errors) {
  int count = 0;
  for (size_t at = errors.find("render Composite at frame"); at != std::string::npos;
       at = errors.find("render Composite at frame", at + 1))
    ++count;
  return count;
}

}  // namespace

// A composition whose picture cannot change is made once for each stretch of time it holds
// still: twelve frames of a turned and scaled picture under a solid that ends at frame 6 are
// two composites, rendered as frames or as fields, and each frame is byte for byte the one a
// render of that frame alone makes. A keyed rotation, an expression on the time or a movie
// layer makes every frame anew.
TEST_F(CompositeRenderProgramTest, AStillCompositionIsMadeOncePerStretchItHolds) {
  WriteRed(Path("still.png"));
  test_movie::Recipe movie;
  movie.count = 12;
  ASSERT_EQ(test_movie::MakeMovie(movie, Path("grey.mp4")), "");
  struct Case {
    const char* name;
    const char* rotation;  // the lines that give the picture layer its rotation
    const char* input;     // the picture layer's file and its mode
    int composites;
    bool fields = false;   // interlaced, rendered as fields: each frame also shows the
                           // picture half a frame later
  };
  const Case cases[] = {
      {"still", "\tResetChannel ~1/~6 0.3 on\n", "still.png\" 2", 2},
      {"fields", "\tResetChannel ~1/~6 0.3 on\n", "still.png\" 2", 2, true},
      {"keyed", "\tSetChannelKeys ~1/~6 0 0 11 1\n", "still.png\" 2", 12},
      {"expression", "\tSetChannelExpression ~1/~6 on \"VN.GetCurrentFrame()*0.05\"\n",
       "still.png\" 2", 12},
      {"movie", "\tResetChannel ~1/~6 0.3 on\n", "grey.mp4\" 1", 12},
  };
  setenv("VANDREL_TRACE_RENDERS", "1", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string workspace = Path(std::string(c.name) + ".vwk");
    std::ofstream(workspace, std::ios::binary)
        << "NewOperator 0x6ed73e76 0x32505a4d 1\n"
           "NewOperator 0x764521a0 0x2b271cba 2\n"
           "NewOperator 0x764521a0 0x2b271cba 3\n"
           "SetCurrentOperator 1\n"
           "\tCompositionSettingsExt 96 64 1 1 25 12 "
        << (c.fields ? 1 : 0) << "\n\tNewLayer 1\n\tNewLayer 2\n"
        << c.rotation
        << "\tResetChannel ~1/~3 0.3 on\n"
           "\tMakeConnection 0 0\n"
           "SetCurrentOperator 2\n"
           "\tFilename \"" << Path(c.input) << " 0\n"
        << "\tSetSequenceInfo 25 0 12\n"
           "\tMakeConnection 1 1\n"
           "SetCurrentOperator 3\n"
           "\tSolidLayer 20 10 0 1 0 0.5 1\n"
           "\tSetSequenceInfo 25 0 6\n"
           "\tMakeConnection 1 2\n";
    const std::string frames = Path(std::string(c.name) + ".####.png");
    std::vector<std::string> args = {"-o", frames, workspace};
    if (c.fields) args.insert(args.begin(), "--fields");
    ASSERT_EQ(Run(args), 0) << errors_;
    EXPECT_EQ(Composites(errors_), c.composites) << errors_;
    const auto frame = [&](int n) {
      char name[32];
      std::snprintf(name, sizeof name, ".%04d.png", n);
      return Bytes(Path(c.name + std::string(name)));
    };
    EXPECT_NE(frame(0), frame(6)) << "the solid has ended";
    if (c.composites == 12) {
      EXPECT_NE(frame(1), frame(2));
      continue;
    }
    for (int n : {5, 11}) {
      SCOPED_TRACE(n);
      const std::string alone = Path("alone.png");
      std::vector<std::string> one = {"-o", alone, "-f", std::to_string(n), workspace};
      if (c.fields) one.insert(one.begin(), "--fields");
      ASSERT_EQ(Run(one), 0) << errors_;
      EXPECT_EQ(Composites(errors_), 1);
      EXPECT_EQ(frame(n), Bytes(alone));
      EXPECT_EQ(frame(n), frame(n < 6 ? 0 : 6));
    }
  }
  unsetenv("VANDREL_TRACE_RENDERS");
}
