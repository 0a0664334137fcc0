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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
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

// Frame `n` of a plate of 64 × 48: a gradient that moves with n, with some grain.
void WritePlate(const std::string& path, int n) {
  std::vector<uint8_t> pixels(64 * 48 * 4);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = &pixels[static_cast<size_t>(y * 64 + x) * 4];
      p[0] = static_cast<uint8_t>(x * 4 + n * 9);
      p[1] = static_cast<uint8_t>(y * 5 + ((x * 31 + y * 17) % 13));
      p[2] = static_cast<uint8_t>((x ^ y) * 3 + n);
      p[3] = static_cast<uint8_t>(160 + (x + y) % 96);
    }
  auto out = OIIO::ImageOutput::create(path);
  if (!out || !out->open(path, OIIO::ImageSpec(64, 48, 4, OIIO::TypeDesc::UINT8)) ||
      !out->write_image(OIIO::TypeDesc::UINT8, pixels.data()))
    ADD_FAILURE() << path;
  if (out) out->close();
}

// The file names of the lines of `text`, each a path.
std::vector<std::string> Names(const std::string& text) {
  std::vector<std::string> names;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    names.push_back(line.substr(line.rfind('/') + 1));
  return names;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `bytes` with each date and time TIFF and OpenEXR files carry ("2026:01:31 12:00:00")
// blanked: files written at different times differ by it alone.
std::string WithoutDates(std::string bytes) {
  static const char kShape[] = "dddd:dd:dd dd:dd:dd";
  const size_t length = sizeof kShape - 1;
  for (size_t at = 0; at + length <= bytes.size(); ++at) {
    bool date = true;
    for (size_t i = 0; i < length && date; ++i) {
      const unsigned char c = static_cast<unsigned char>(bytes[at + i]);
      date = kShape[i] == 'd' ? c >= '0' && c <= '9' : c == static_cast<unsigned char>(kShape[i]);
    }
    if (date) bytes.replace(at, length, length, '-');
  }
  return bytes;
}

// How often the composition was made, as the render trace tells it.
int Composites(const std::string& errors) {
  int count = 0;
  for (size_t at = errors.find("render Composite at frame"); at != std::string::npos;
       at = errors.find("render Composite at frame", at + 1))
    ++count;
  return count;
}

// The render pulls several frames at once, each on a thread of its own, while the files of the
// frames before are encoded and written on other threads from the rendered pixels themselves.
// Its files are the bytes of a render on one processor (taskset), where each frame is pulled
// alone and written before the next one renders (but for the date TIFF and OpenEXR files
// carry): at every depth, with a layer of a plate sequence turned by keys over a solid whose
// red is an expression; a movie of them is the movie of one processor too. A frame whose plate
// is missing, or whose expression fails at that frame alone while the frames pulled beside it
// succeed, stops both renders there, with the frames before it written and printed (or
// encoded), the same lines said, and exit status 3.
TEST_F(CompositeRenderProgramTest, FilesWrittenWhileLaterFramesRenderAreASerialRendersBytes) {
  fs::create_directories(Path("plate"));
  for (int n = 0; n < 12; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "plate/p.%04d.png", n);
    WritePlate(Path(name), n);
  }
  // The workspace at `path`, the solid's red the expression `red`.
  const auto writeWorkspace = [&](const std::string& path, const std::string& red) {
    std::ofstream(path, std::ios::binary)
        << "NewOperator 0x6ed73e76 0x32505a4d 1\n"
           "NewOperator 0x764521a0 0x2b271cba 2\n"
           "NewOperator 0x764521a0 0x2b271cba 3\n"
           "SetCurrentOperator 1\n"
           "\tCompositionSettingsExt 96 54 1 1 24 12 0\n"
           "\tNewLayer 1\n"
           "\tNewLayer 2\n"
           "\tResetChannel ~1/~1/~1 48 off\n"
           "\tResetChannel ~1/~1/~2 27 off\n"
           "\tResetChannel ~1/~3 1.05 off\n"
           "\tResetChannel ~1/~4 1.05 off\n"
           "\tResetChannel ~1/~6 0.02 on 0 0\n"
           "\tSetChannelKeys ~1/~6 0 0.02 11 0.4\n"
           "\tMakeConnection 0 0\n"
           "SetCurrentOperator 2\n"
           "\tFilename \"" << Path("plate/p.0000.png") << "\" 1 0\n"
           "\tSetSequenceInfo 24 0 12\n"
           "\tMakeConnection 1 1\n"
           "SetCurrentOperator 3\n"
           "\tSolidLayer 96 54 0.2 0.6 1 1 1\n"
           "\tSetSequenceInfo 24 0 12\n"
           "\tSetChannelExpression Color/Red on \"" << red << "\"\n"
           "\tMakeConnection 1 2\n";
  };
  const std::string workspace = Path("moving.vwk");
  writeWorkspace(workspace, "0.1 + 0.07 * VN.GetCurrentFrame()");

  // Renders into `folder` on every processor or, `serial`, on one; the exit status.
  const auto render = [&](const std::string& folder, const std::string& pattern,
                          const std::string& depth, bool serial,
                          const std::string& input = std::string()) {
    fs::create_directories(Path(folder));
    std::vector<std::string> args = {"-o", Path(folder + "/" + pattern), "--depth", depth,
                                     input.empty() ? workspace : input};
    if (!serial) return Run(args);
    // taskset runs the program with one processor in its affinity: the pool has no worker,
    // and every frame is written before the next one renders.
    args.insert(args.begin(), {VANDREL_RENDER, "--app-dir", VANDREL_APP_DIR});
    std::string command = "/usr/bin/taskset -c 0";
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " >'" + Path("serial.txt") + "' 2>'" + Path("serial-errors.txt") + "'";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };

  const struct {
    const char* pattern;
    const char* depth;
  } cases[] = {{"f.####.png", "8"}, {"f.####.tif", "16"}, {"f.####.exr", "float"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::string folder = std::string("out-") + c.depth;
    ASSERT_EQ(render(folder + "-serial", c.pattern, c.depth, true), 0)
        << ReadBytes(Path("serial-errors.txt"));
    ASSERT_EQ(render(folder, c.pattern, c.depth, false), 0) << errors_;
    EXPECT_EQ(Names(printed_), Names(ReadBytes(Path("serial.txt"))));
    EXPECT_EQ(Names(printed_).size(), 12u);
    for (int n = 0; n < 12; ++n) {
      std::string name = c.pattern;
      char number[8];
      std::snprintf(number, sizeof number, "%04d", n);
      name.replace(name.find("####"), 4, number);
      const std::string serial = WithoutDates(ReadBytes(Path(folder + "-serial/" + name)));
      ASSERT_FALSE(serial.empty()) << name;
      EXPECT_TRUE(serial == WithoutDates(ReadBytes(Path(folder + "/" + name)))) << name;
    }
  }

  // A movie's frames go to its encoder in frame order, pulled several at once or not.
  ASSERT_EQ(render("movie-serial", "f.mov", "8", true), 0) << ReadBytes(Path("serial-errors.txt"));
  ASSERT_EQ(render("movie", "f.mov", "8", false), 0) << errors_;
  const std::string movie = ReadBytes(Path("movie/f.mov"));
  EXPECT_FALSE(movie.empty());
  EXPECT_TRUE(movie == ReadBytes(Path("movie-serial/f.mov")));

  // Frame 8's plate is gone, or frame 5's expression fails: both renders stop there.
  const std::string failing = Path("failing.vwk");
  writeWorkspace(failing, "VN.GetCurrentFrame() == 5 ? no.such.value : 0.3");
  fs::remove(Path("plate/p.0008.png"));
  const struct {
    const char* folder;
    std::string input;
    int written;
    const char* said;
  } stops[] = {{"cut", workspace, 8, "Footage could not be read: "},
               {"failing", failing, 5, "no is not defined"}};
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.folder);
    const std::string folder = stop.folder;
    ASSERT_EQ(render(folder + "-serial", "f.####.png", "8", true, stop.input), 3);
    ASSERT_EQ(render(folder, "f.####.png", "8", false, stop.input), 3);
    const std::string frame = "frame " + std::to_string(stop.written) + " could not be rendered";
    EXPECT_NE(errors_.find(frame), std::string::npos) << errors_;
    EXPECT_NE(errors_.find(stop.said), std::string::npos) << errors_;
    EXPECT_EQ(errors_, ReadBytes(Path("serial-errors.txt")));
    EXPECT_EQ(Names(printed_), Names(ReadBytes(Path("serial.txt"))));
    EXPECT_EQ(Names(printed_).size(), static_cast<size_t>(stop.written));
    for (int n = 0; n < 12; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "f.%04d.png", n);
      EXPECT_EQ(fs::exists(Path(folder + "/" + name)), n < stop.written) << name;
      if (n < stop.written) {
        EXPECT_TRUE(ReadBytes(Path(folder + "/" + name)) ==
                    ReadBytes(Path(folder + "-serial/" + name)))
            << name;
      }
    }
    // A movie stops at the same frame, with the frames before it encoded in order.
    ASSERT_EQ(render(folder + "-serial", "f.mov", "8", true, stop.input), 3);
    ASSERT_EQ(render(folder, "f.mov", "8", false, stop.input), 3);
    EXPECT_NE(errors_.find(frame), std::string::npos) << errors_;
    EXPECT_EQ(errors_, ReadBytes(Path("serial-errors.txt")));
    EXPECT_TRUE(ReadBytes(Path(folder + "/f.mov")) == ReadBytes(Path(folder + "-serial/f.mov")));
  }
}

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
      return ReadBytes(Path(c.name + std::string(name)));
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
      EXPECT_EQ(frame(n), ReadBytes(alone));
      EXPECT_EQ(frame(n), frame(n < 6 ? 0 : 6));
    }
  }
  unsetenv("VANDREL_TRACE_RENDERS");
}

}  // namespace
