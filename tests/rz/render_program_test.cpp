// The headless renderer, run as a user runs it: the program on a file, its output read back
// with OpenImageIO and FFmpeg themselves.

extern "C" {
#include <libavformat/avformat.h>
}

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_movie.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string errors;
  // The most memory the program held at once, in kilobytes.
  long peakKilobytes = 0;
};

class RenderProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "render-program-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // Runs vandrel-render with `args` from the application folder of the build; its messages
  // are collected, what it prints goes to `output`.
  RunResult Run(std::vector<std::string> args, const std::string& output = "/dev/null",
                rlim_t addressSpace = RLIM_INFINITY) const {
    args.insert(args.begin(), {VANDREL_RENDER, "--app-dir", VANDREL_APP_DIR});
    if (addressSpace != RLIM_INFINITY) {
      // A limit on the program's address space, as `ulimit -v` sets one, through prlimit.
      args.insert(args.begin(), {"/usr/bin/prlimit", "--as=" + std::to_string(addressSpace)});
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string errors = Path("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    RunResult result;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peakKilobytes = usage.ru_maxrss;
    std::ifstream in(errors);
    result.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
  }

  // What `vandrel-render --info` prints of `input` (in `text`), run as Run runs it.
  struct InfoResult {
    RunResult run;
    std::string text;
  };
  InfoResult Info(const std::string& input, rlim_t addressSpace = RLIM_INFINITY) const {
    const std::string listing = Path("info.txt");
    InfoResult info{Run({"--info", input}, listing, addressSpace), ""};
    std::ifstream in(listing);
    info.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return info;
  }

  // A picture of 4 × 2 grey pixels, 8 bits.
  std::string WriteStill(const std::string& name) const {
    const std::string path = Path(name);
    auto out = OIIO::ImageOutput::create(path);
    OIIO::ImageSpec spec(4, 2, 3, OIIO::TypeDesc::UINT8);
    std::vector<uint8_t> pixels(4 * 2 * 3, 100);
    if (!out || !out->open(path, spec) || !out->write_image(OIIO::TypeDesc::UINT8, pixels.data()))
      ADD_FAILURE() << path;
    if (out) out->close();
    return path;
  }

  // A 16-bit stereo WAVE file of `seconds` of a 440 Hz tone at amplitude `level`.
  std::string WriteTone(const std::string& name, int32_t rate, double seconds, int level) const {
    const std::string path = Path(name);
    const uint32_t frames = static_cast<uint32_t>(seconds * rate);
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + frames * 4);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(frames * 4);
    for (uint32_t k = 0; k < frames; ++k) {
      const auto v = static_cast<int16_t>(std::lrint(level * std::sin(2 * M_PI * 440.0 * k / rate)));
      u16(static_cast<uint16_t>(v));
      u16(static_cast<uint16_t>(v));
    }
    return path;
  }

  // `seconds` of a stereo 440 Hz tone at `level` (of 32768) written by libsndfile in `format`:
  // each sample the float the 16-bit level stands for.
  std::string WriteSound(const std::string& name, int format, double seconds, int level) const {
    const std::string path = Path(name);
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (!file) return path;
    const auto frames = static_cast<sf_count_t>(seconds * 44100);
    std::vector<double> samples;
    for (sf_count_t k = 0; k < frames; ++k) {
      const double v = std::lrint(level * std::sin(2 * M_PI * 440.0 * k / 44100)) / 32768.0;
      samples.insert(samples.end(), {v, v});
    }
    sf_writef_double(file, samples.data(), frames);
    sf_close(file);
    return path;
  }

  // The example workspace (a solid of 640 × 360, 48 frames at 24 a second) with `audioSetup`
  // as its soundtrack line.
  std::string WriteWorkspace(const std::string& name, const std::string& audioSetup) const {
    std::ifstream in(std::string(VANDREL_APP_DIR) + "/examples/example.vwk", std::ios::binary);
    std::stringstream text;
    std::string line;
    bool replaced = false;
    while (std::getline(in, line)) {
      if (line.rfind("AudioSetup", 0) == 0) {
        line = audioSetup;
        replaced = true;
      }
      text << line << "\n";
    }
    EXPECT_TRUE(replaced);
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << text.str();
    return path;
  }

  std::string folder_;
};

// What a movie file holds, as FFmpeg reads it.
struct MovieStreams {
  bool opened = false;
  int64_t videoFrames = 0;
  int32_t width = 0;
  bool sound = false;
  double soundSeconds = 0.0;
  // The root mean square of the first channel of PCM sound; 0 for compressed sound.
  double soundLevel = 0.0;
};

MovieStreams ReadMovie(const std::string& path) {
  MovieStreams movie;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return movie;
  movie.opened = avformat_find_stream_info(format, nullptr) >= 0;
  int audio = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* codec = format->streams[i]->codecpar;
    if (codec->codec_type == AVMEDIA_TYPE_VIDEO) movie.width = codec->width;
    if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
      audio = static_cast<int>(i);
      movie.sound = true;
    }
  }
  AVPacket* packet = av_packet_alloc();
  int64_t samples = 0;
  double squares = 0.0;
  int64_t soundBytes = 0;
  while (av_read_frame(format, packet) >= 0) {
    const AVStream* stream = format->streams[packet->stream_index];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++movie.videoFrames;
    if (packet->stream_index == audio) {
      soundBytes += packet->size;
      if (stream->codecpar->codec_id == AV_CODEC_ID_PCM_S16LE) {
        for (int at = 0; at + 4 <= packet->size; at += 4) {
          int16_t left;
          std::memcpy(&left, packet->data + at, 2);
          squares += static_cast<double>(left) * left;
          ++samples;
        }
      }
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  if (audio >= 0) {
    const AVStream* stream = format->streams[audio];
    if (stream->duration > 0) movie.soundSeconds = stream->duration * av_q2d(stream->time_base);
  }
  if (samples > 0) movie.soundLevel = std::sqrt(squares / samples);
  movie.sound = movie.sound && soundBytes > 0;
  avformat_close_input(&format);
  return movie;
}

TEST_F(RenderProgramTest, DeepRendersSavedAsPngKeepSixteenBits) {
  const std::string still = WriteStill("still.png");
  const struct {
    const char* depth;
    OIIO::TypeDesc::BASETYPE stored;
  } cases[] = {{"8", OIIO::TypeDesc::UINT8},
               {"16", OIIO::TypeDesc::UINT16},
               {"float", OIIO::TypeDesc::UINT16}};
  for (const auto& c : cases) {
    const std::string output = Path(std::string("out-") + c.depth + ".png");
    const RunResult run = Run({"--depth", c.depth, "-o", output, still});
    ASSERT_EQ(run.status, 0) << c.depth << ": " << run.errors;
    auto in = OIIO::ImageInput::open(output);
    ASSERT_TRUE(in) << output;
    EXPECT_EQ(in->spec().format.basetype, c.stored) << c.depth;
    // The grey level survives the depth: 100 of 255.
    std::vector<float> pixels(static_cast<size_t>(in->spec().image_pixels() * in->spec().nchannels));
    ASSERT_TRUE(in->read_image(0, 0, 0, in->spec().nchannels, OIIO::TypeDesc::FLOAT, pixels.data()));
    EXPECT_NEAR(pixels[0], 100.0 / 255.0, 1.0 / 255.0) << c.depth;
  }
}

TEST_F(RenderProgramTest, AMovieExtensionWritesAMovieWithTheWorkspaceSoundtrack) {
  const std::string tone = WriteTone("tone.wav", 48000, 3.0, 8000);
  const std::string withSound =
      WriteWorkspace("with-sound.vwk", "AudioSetup \"" + tone + "\" 0 0 0 0");
  const std::string silent = WriteWorkspace("silent.vwk", "AudioSetup \"\" 0 0 0 0");
  const struct {
    const char* output;
    const std::string* input;
    bool sound;
    bool pcm;
  } cases[] = {{"sound.mov", &withSound, true, true},
               {"sound.mp4", &withSound, true, false},
               {"silent.mov", &silent, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string output = Path(c.output);
    // Twelve frames at 24 a second: half a second.
    const RunResult run = Run({"-f", "0-11", "-o", output, *c.input});
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_TRUE(fs::exists(output));
    const MovieStreams movie = ReadMovie(output);
    ASSERT_TRUE(movie.opened);
    EXPECT_EQ(movie.width, 640);
    EXPECT_EQ(movie.videoFrames, 12);
    EXPECT_EQ(movie.sound, c.sound);
    if (!c.sound) continue;
    EXPECT_NEAR(movie.soundSeconds, 0.5, 0.05);
    // The tone's level: 8000 / √2.
    if (c.pcm) { EXPECT_NEAR(movie.soundLevel, 8000 / std::sqrt(2.0), 200); }
  }
}

// A movie's encoder takes each frame on a thread of its own while the next one renders; the
// movie is the one a render on one processor writes. ProRes encodes every picture alone, so
// the files are equal byte for byte whatever the processors (H.264's encoder spreads its work
// by the processors it is given, so its files are compared at one count, in the clip writer's
// tests). A frame that fails stops the render as before: the frames before it are a whole
// movie, and the run says which frame failed.
TEST_F(RenderProgramTest, AMovieEncodedWhileFramesRenderIsTheMovieOfOneProcessor) {
  const std::string workspace = WriteWorkspace("example.vwk", "AudioSetup \"\" 0 0 0 0");
  const std::string one = Path("one.mov");
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t first;
  CPU_ZERO(&first);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &first);
      break;
    }
  // The child inherits this thread's processors.
  ASSERT_EQ(sched_setaffinity(0, sizeof first, &first), 0);
  const RunResult pinned = Run({"-f", "0-13", "-o", one, workspace});
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  ASSERT_EQ(pinned.status, 0) << pinned.errors;
  const std::string many = Path("many.mov");
  const RunResult run = Run({"-f", "0-13", "-o", many, workspace});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(ReadMovie(many).videoFrames, 14);
  const auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_TRUE(bytes(one) == bytes(many));

  WriteStill("shot.0000.png");
  WriteStill("shot.0001.png");
  std::ofstream(Path("shot.0002.png")) << "not a picture";
  WriteStill("shot.0003.png");
  const std::string cut = Path("cut.mov");
  const RunResult failed = Run({"-o", cut, Path("shot.0000.png")});
  EXPECT_EQ(failed.status, 3);
  EXPECT_NE(failed.errors.find("frame 2 could not be rendered"), std::string::npos)
      << failed.errors;
  const MovieStreams movie = ReadMovie(cut);
  EXPECT_TRUE(movie.opened);
  EXPECT_EQ(movie.videoFrames, 2);
}

// A soundtrack that cannot be read says why, in the sound library's words (or that the file is
// gone); the movie is written with its pictures and no sound, and the render fails.
TEST_F(RenderProgramTest, ASoundtrackThatCannotBeReadLeavesTheMovieSilentAndFails) {
  const std::string noise = Path("noise.wav");
  std::ofstream(noise) << "not a sound";
  const std::string silent = WriteWorkspace("silent.vwk", "AudioSetup \"\" 0 0 0 0");
  const std::string movie = Path("movie.mov");
  ASSERT_EQ(Run({"-f", "0-1", "-o", movie, silent}).status, 0);
  // Cut inside their sound data, every kind stops there: FLAC knows its length, WAVE and AIFF
  // say the size of their data in their headers.
  const auto writeCut = [&](const char* name, int format) {
    const std::string path = WriteSound(name, format, 1.0, 8000);
    fs::resize_file(path, fs::file_size(path) / 2);
    return path;
  };
  const std::string flac = writeCut("cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  const std::string wav = writeCut("cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string aiff = writeCut("cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
  // Missing only their last byte: the page or the sound data it runs through says so.
  const auto cutByte = [&](const char* name, int format) {
    const std::string path = WriteSound(name, format, 3.0, 8000);
    fs::resize_file(path, fs::file_size(path) - 1);
    return path;
  };
  const std::string ogg = cutByte("cut.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  const std::string caf = cutByte("cut.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16);
  // An MP3 cut inside a frame.
  const std::string mp3 = WriteSound("cut.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 3.0, 8000);
  fs::resize_file(mp3, fs::file_size(mp3) / 2);
  const struct {
    std::string sound;
    std::string said;
  } cases[] = {
      {Path("gone.wav"), "gone.wav of the soundtrack was not found"},
      {noise, "noise.wav of the soundtrack could not be read: "},
      {movie, "movie.mov of the soundtrack could not be read: "},
      {flac, "cut.flac of the soundtrack could not be read: the sound file's data stops before "
             "frame "},
      {wav, "cut.wav of the soundtrack could not be read: the sound file's data stops before "
            "frame 22044 of 44100"},
      {aiff, "cut.aiff of the soundtrack could not be read: the sound file's data stops before "
             "frame "},
      {ogg, "cut.ogg of the soundtrack could not be read: the sound file's data stops before "
            "frame "},
      {caf, "cut.caf of the soundtrack could not be read: the sound file's data stops before "
            "frame 132299 of 132300"},
      {mp3, "cut.mp3 of the soundtrack could not be read: the sound file's data stops before "
            "frame "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sound);
    const std::string workspace =
        WriteWorkspace("track.vwk", "AudioSetup \"" + c.sound + "\" 0 0 0 0");
    const std::string output = Path("out.mov");
    fs::remove(output);
    const RunResult run = Run({"-f", "0-1", "-o", output, workspace});
    EXPECT_EQ(run.status, 3) << run.errors;
    EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("out.mov is written without its soundtrack"), std::string::npos)
        << run.errors;
    if (c.sound != Path("gone.wav")) {
      EXPECT_EQ(run.errors.find("was not found"), std::string::npos) << run.errors;
    }
    // The sound file is named, not the workspace that plays it.
    EXPECT_EQ(run.errors.find("track.vwk"), std::string::npos) << run.errors;
    const MovieStreams written = ReadMovie(output);
    EXPECT_EQ(written.videoFrames, 2);
    EXPECT_FALSE(written.sound);
  }
}

// A sequence gets the workspace's soundtrack beside its frames, as File > Render writes it: a
// WAVE file of the sequence's name without the number, holding the part of the soundtrack the
// frames span, sample for sample; a workspace without one gets none. A soundtrack that cannot
// be read leaves the frames written and fails the render.
TEST_F(RenderProgramTest, ASequenceGetsTheSoundtrackBesideItsFrames) {
  // A ramp: left sample i, right -i.
  const std::string ramp = Path("ramp.wav");
  {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(ramp.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<int16_t> samples;
    for (int32_t i = 0; i < 20000; ++i)
      samples.insert(samples.end(), {static_cast<int16_t>(i), static_cast<int16_t>(-i)});
    ASSERT_EQ(sf_writef_short(file, samples.data(), 20000), 20000);
    sf_close(file);
  }
  const std::string withSound = WriteWorkspace("with-sound.vwk", "AudioSetup \"" + ramp + "\" 0 0 0 0");
  const std::string silent = WriteWorkspace("silent.vwk", "AudioSetup \"\" 0 0 0 0");
  const std::string gone =
      WriteWorkspace("gone.vwk", "AudioSetup \"" + Path("gone.wav") + "\" 0 0 0 0");
  const struct {
    const std::string* input;
    const char* pattern;
    const char* sound;  // null: none
    int status;
  } cases[] = {{&withSound, "a/shot.####.png", "a/shot.wav", 0},
               {&withSound, "b/take_###.tif", "b/take_.wav", 0},
               {&withSound, "c/still.png", "c/still.wav", 0},
               {&silent, "d/shot.####.png", nullptr, 0},
               {&gone, "e/shot.####.png", nullptr, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    fs::create_directories(fs::path(Path(c.pattern)).parent_path());
    const std::string listing = Path("printed.txt");
    // Frames 2 to 5 at 24 a second: samples 3675 to 11024 of the soundtrack.
    const RunResult run = Run({"-f", "2-5", "-o", Path(c.pattern), *c.input}, listing);
    EXPECT_EQ(run.status, c.status) << run.errors;
    const fs::path folder = fs::path(Path(c.pattern)).parent_path();
    int32_t frames = 0;
    for (const auto& entry : fs::directory_iterator(folder))
      frames += entry.path().extension() != ".wav";
    EXPECT_EQ(frames, 4);
    std::ifstream in(listing);
    const std::string printed((std::istreambuf_iterator<char>(in)), {});
    if (!c.sound) {
      for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".wav") << entry.path();
      if (c.status != 0) {
        EXPECT_NE(run.errors.find("are written without their soundtrack"), std::string::npos)
            << run.errors;
      }
      continue;
    }
    const std::string sound = Path(c.sound);
    EXPECT_NE(printed.find(sound + "\n"), std::string::npos) << printed;
    SF_INFO info{};
    SNDFILE* file = sf_open(sound.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sound;
    EXPECT_EQ(info.samplerate, 44100);
    ASSERT_EQ(info.channels, 2);
    ASSERT_EQ(info.frames, 7350);
    std::vector<int16_t> samples(static_cast<size_t>(2 * info.frames));
    EXPECT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    for (size_t i = 0; i < samples.size() / 2; ++i) {
      ASSERT_EQ(samples[2 * i], static_cast<int16_t>(3675 + i)) << i;
      ASSERT_EQ(samples[2 * i + 1], static_cast<int16_t>(-(3675 + static_cast<int32_t>(i)))) << i;
    }
  }
}

// The soundtrack's file is one a render needs, as the footage's are: --info lists it. Named
// relative to the workspace, it is the one beside the workspace, not one in the folder the
// render runs in.
TEST_F(RenderProgramTest, InfoListsTheSoundtracksFileFoundBesideTheWorkspace) {
  const std::string tone = WriteTone("tone.wav", 48000, 1.0, 8000);
  const struct {
    const char* name;
    std::string audioSetup;
  } cases[] = {{"absolute.vwk", "AudioSetup \"" + tone + "\" 0 0 0 0"},
               {"relative.vwk", "AudioSetup \"tone.wav\" 0 0 0 0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string workspace = WriteWorkspace(c.name, c.audioSetup);
    const std::string listing = Path("info.txt");
    const RunResult info = Run({"--info", workspace}, listing);
    ASSERT_EQ(info.status, 0) << info.errors;
    std::ifstream in(listing);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("file: " + tone + "\n"), std::string::npos) << text;

    const std::string movie = Path("sound.mov");
    fs::remove(movie);
    const RunResult run = Run({"-f", "0-11", "-o", movie, workspace});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(ReadMovie(movie).sound);
  }
}

// Float sound is written at its level (as sox reads it: 1.0 is the top of 16 bits), not as
// near-silence; an MP3 whose header overstates its frames gives an estimate of its length, not
// a cut, and is written whole.
TEST_F(RenderProgramTest, FloatSoundAndAnMp3WhoseHeaderOverstatesItsLengthKeepTheirLevel) {
  const std::string mp3 = WriteSound("long.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 3.0, 8000);
  {
    // The Xing header's frame count, 5 % more.
    std::fstream file(mp3, std::ios::in | std::ios::out | std::ios::binary);
    std::string head(512, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    size_t at = head.find("Xing");
    if (at == std::string::npos) at = head.find("Info");
    ASSERT_NE(at, std::string::npos);
    ASSERT_TRUE(head[at + 7] & 1);
    uint32_t frames = 0;
    for (int i = 0; i < 4; ++i) frames = frames << 8 | static_cast<uint8_t>(head[at + 8 + i]);
    frames += frames / 20 + 1;
    file.clear();
    file.seekp(static_cast<std::streamoff>(at + 8));
    for (int i = 3; i >= 0; --i) file.put(static_cast<char>(frames >> (8 * i)));
  }
  const struct {
    std::string sound;
    double tolerance;
  } cases[] = {
      {WriteSound("float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1.0, 8000), 2.0},
      {WriteSound("double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1.0, 8000), 2.0},
      {WriteSound("float.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 1.0, 8000), 2.0},
      {mp3, 300.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sound);
    const std::string workspace =
        WriteWorkspace("track.vwk", "AudioSetup \"" + c.sound + "\" 0 0 0 0");
    const std::string output = Path("out.mov");
    const RunResult run = Run({"-f", "0-11", "-o", output, workspace});
    EXPECT_EQ(run.status, 0) << run.errors;
    const MovieStreams movie = ReadMovie(output);
    EXPECT_TRUE(movie.sound);
    EXPECT_NEAR(movie.soundLevel, 8000 / std::sqrt(2.0), c.tolerance);
  }
}

// A WAVE file of a thousand frames (4 KB) whose header claims 2 GB of sound: the render fails at
// the cut, having held no more memory than the sound there is.
TEST_F(RenderProgramTest, ASoundtrackClaimingMoreThanItHoldsTakesOnlyTheMemoryOfWhatItHolds) {
  const std::string wav = WriteTone("claims.wav", 44100, 1000.0 / 44100, 8000);
  {
    std::fstream file(wav, std::ios::in | std::ios::out | std::ios::binary);
    const auto put32 = [&](std::streamoff at, uint32_t value) {
      file.seekp(at);
      for (int i = 0; i < 4; ++i) file.put(static_cast<char>(value >> (8 * i)));
    };
    put32(4, 0x7ffffff0u + 36);
    put32(40, 0x7ffffff0u);
  }
  const std::string workspace = WriteWorkspace("track.vwk", "AudioSetup \"" + wav + "\" 0 0 0 0");
  const RunResult run = Run({"-f", "0-1", "-o", Path("out.mov"), workspace});
  EXPECT_EQ(run.status, 3) << run.errors;
  EXPECT_NE(run.errors.find("the sound file's data stops before frame 1000 of 536870908"),
            std::string::npos)
      << run.errors;
  // A render of the example takes under 200 MB.
  EXPECT_LT(run.peakKilobytes, 400 * 1024);
}

// Copies the movie at `from` to `to` with its index before its data, then cuts the copy in
// the middle of the data of picture `picture`; false when it could not.
bool CutMovieKeepingItsIndex(const std::string& from, const std::string& to, int picture) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, from.c_str(), nullptr, nullptr) < 0) return false;
  AVFormatContext* out = nullptr;
  bool ok = avformat_find_stream_info(in, nullptr) >= 0 &&
            avformat_alloc_output_context2(&out, nullptr, "mov", to.c_str()) >= 0;
  for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
    AVStream* stream = avformat_new_stream(out, nullptr);
    ok = stream && avcodec_parameters_copy(stream->codecpar, in->streams[i]->codecpar) >= 0;
    if (ok) stream->time_base = in->streams[i]->time_base;
  }
  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "faststart", 0);
  ok = ok && avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE) >= 0 &&
       avformat_write_header(out, &options) >= 0;
  av_dict_free(&options);
  AVPacket* packet = av_packet_alloc();
  while (ok && av_read_frame(in, packet) >= 0) {
    av_packet_rescale_ts(packet, in->streams[packet->stream_index]->time_base,
                         out->streams[packet->stream_index]->time_base);
    ok = av_interleaved_write_frame(out, packet) >= 0;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  ok = ok && av_write_trailer(out) >= 0;
  if (out && out->pb) avio_closep(&out->pb);
  avformat_free_context(out);
  avformat_close_input(&in);
  if (!ok || avformat_open_input(&in, to.c_str(), nullptr, nullptr) < 0) return false;
  const AVIndexEntry* entry = avformat_index_get_entry(in->streams[0], picture);
  const int64_t cut = entry ? entry->pos + entry->size / 2 : -1;
  avformat_close_input(&in);
  if (cut <= 0) return false;
  fs::resize_file(to, static_cast<uintmax_t>(cut));
  return true;
}

// A movie cut short in the middle of picture 6: --info says where its data stops, and a render
// gives the frames before and fails at the first lost one, whatever the decoder makes of half a
// picture. ProRes refuses half a picture; MPEG-4 part 2 decodes it over grey. A MOV with its
// index before its data keeps the index; an AVI or a Matroska file cut short loses its index,
// which ends the file, and FFmpeg tells of the cut as it reads the packets.
TEST_F(RenderProgramTest, AMovieCutShortRendersUpToItsCutAndFailsThere) {
  const std::string silent = WriteWorkspace("silent.vwk", "AudioSetup \"\" 0 0 0 0");
  const std::string prores = Path("prores.mov");
  ASSERT_EQ(Run({"-f", "0-11", "-o", prores, silent}).status, 0);
  const std::string mov = Path("mpeg4.mov");
  ASSERT_EQ(test_movie::MakeStriped(mov, "mov"), "");
  const std::string avi = Path("mpeg4.avi");
  ASSERT_EQ(test_movie::MakeStriped(avi, "avi"), "");
  const std::string mkv = Path("mpeg4.mkv");
  ASSERT_EQ(test_movie::MakeStriped(mkv, "matroska"), "");
  // Cut where picture 6's data is half there.
  const auto cutIndexLost = [&](const std::string& whole, const std::string& cut) {
    const int64_t middle = test_movie::MiddleOfPicture(whole, 6);
    fs::copy_file(whole, cut);
    fs::resize_file(cut, static_cast<uintmax_t>(middle));
    return middle > 0;
  };
  const std::string cutProres = Path("cut-prores.mov");
  ASSERT_TRUE(CutMovieKeepingItsIndex(prores, cutProres, 6));
  const std::string cutMpeg4 = Path("cut-mpeg4.mov");
  ASSERT_TRUE(CutMovieKeepingItsIndex(mov, cutMpeg4, 6));
  const std::string cutAvi = Path("cut.avi");
  ASSERT_TRUE(cutIndexLost(avi, cutAvi));
  const std::string cutMkv = Path("cut.mkv");
  ASSERT_TRUE(cutIndexLost(mkv, cutMkv));

  const struct {
    std::string movie;
    const char* lists;
  } cases[] = {{cutProres, "index"}, {cutMpeg4, "index"}, {cutAvi, "header"}, {cutMkv, "header"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.movie);
    const auto [info, text] = Info(c.movie);
    EXPECT_EQ(info.status, 0) << info.errors;
    EXPECT_NE(text.find("frames: 12"), std::string::npos) << text;
    EXPECT_NE(text.find("note: " + c.movie + ": the file's data stops before frame 6 of the 12 its " +
                        c.lists + " lists"),
              std::string::npos)
        << text;

    const std::string out = Path("out");
    fs::remove_all(out);
    fs::create_directory(out);
    const RunResult run = Run({"-o", out + "/####.png", c.movie});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.errors.find("frame 6 cannot be decoded: the file's data stops before it"),
              std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("frame 6 could not be rendered"), std::string::npos) << run.errors;
    EXPECT_TRUE(fs::exists(out + "/0005.png"));
    EXPECT_FALSE(fs::exists(out + "/0006.png"));
  }
}

// The 8-bit pixels of a rendered frame; empty when it cannot be read.
std::vector<uint8_t> PixelsOf(const std::string& path) {
  std::vector<uint8_t> pixels;
  auto in = OIIO::ImageInput::open(path);
  if (!in) return pixels;
  const OIIO::ImageSpec& spec = in->spec();
  pixels.resize(static_cast<size_t>(spec.width) * spec.height * spec.nchannels);
  if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UINT8, pixels.data()))
    pixels.clear();
  in->close();
  return pixels;
}

// Movies with pictures decoded in one order and shown in another (B-frames), and movies whose
// readers say nothing of a cut, cut in the middle of a picture's data and between two
// pictures' packets. No frame --info lists shows another picture than the whole movie's, nor a
// part of one: rendered from the start, the frames come as the whole movie's up to the first
// whose picture the cut took, which fails with the reason --info's note gives. The pictures
// whose packets all came before the cut are not refused: a decoder shows a picture at most a
// few pictures after those decoded later.
TEST_F(RenderProgramTest, ACutMovieRendersNoFrameWhosePictureItLost) {
  av_log_set_level(AV_LOG_QUIET);
  constexpr int kPictures = 24;
  constexpr int kCutPicture = 15;  // in the order of the file's packets
  const auto frameFile = [](const std::string& folder, int n) {
    return folder + "/" + (n < 10 ? "000" : "00") + std::to_string(n) + ".png";
  };
  for (const test_movie::CutKind& kind : test_movie::kCutKinds) {
    const test_movie::Recipe recipe = test_movie::CutRecipe(kind, kPictures, 160, 120);
    const std::string whole = Path(kind.name);
    ASSERT_EQ(test_movie::MakeMovie(recipe, whole), "") << kind.name;
    const std::string wholeFrames = Path("whole");
    fs::remove_all(wholeFrames);
    fs::create_directory(wholeFrames);
    ASSERT_EQ(Run({"-f", "0-" + std::to_string(kPictures - 1), "-o", wholeFrames + "/####.png",
                   whole}).status, 0) << kind.name;
    const int64_t middle = test_movie::MiddleOfPicture(whole, kCutPicture);
    const int64_t start = test_movie::StartOfPicture(whole, kCutPicture);
    ASSERT_GT(middle, 0) << kind.name;
    ASSERT_GT(start, 0) << kind.name;
    for (const int64_t cut : {middle, start}) {
      SCOPED_TRACE(std::string(kind.name) + " cut at byte " + std::to_string(cut));
      const std::string movie = Path(std::string("cut-") + kind.name);
      fs::remove(movie);
      fs::copy_file(whole, movie);
      fs::resize_file(movie, static_cast<uintmax_t>(cut));

      const auto [info, text] = Info(movie);
      ASSERT_EQ(info.status, 0) << info.errors;
      const size_t count = text.find("frames: ");
      ASSERT_NE(count, std::string::npos) << text;
      const int frames = std::stoi(text.substr(count + 8));
      const size_t stops = text.find("the file's data stops before frame ");
      ASSERT_NE(stops, std::string::npos) << text;
      const int lost = std::stoi(text.substr(stops + 35));
      EXPECT_GE(lost, kCutPicture - 4) << text;
      EXPECT_LE(lost, kCutPicture) << text;
      ASSERT_GE(frames, lost) << text;

      const std::string out = Path("out");
      fs::remove_all(out);
      fs::create_directory(out);
      const RunResult run =
          Run({"-f", "0-" + std::to_string(frames - 1), "-o", out + "/####.png", movie});
      for (int n = 0; n < lost; ++n) {
        const std::vector<uint8_t> pixels = PixelsOf(frameFile(out, n));
        EXPECT_FALSE(pixels.empty()) << "frame " << n;
        EXPECT_TRUE(pixels == PixelsOf(frameFile(wholeFrames, n))) << "frame " << n;
      }
      if (lost == frames) {
        EXPECT_EQ(run.status, 0) << run.errors;
        continue;
      }
      EXPECT_EQ(run.status, 3) << run.errors;
      EXPECT_NE(run.errors.find("frame " + std::to_string(lost) +
                                " cannot be decoded: the file's data stops before it"),
                std::string::npos)
          << run.errors;
      EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), lost);
    }
  }
}

// A Matroska file cut short keeps its length in its header, which is the sound's where that
// goes on longer than the pictures: the note does not count frames the pictures never had.
TEST_F(RenderProgramTest, ACutMatroskaFileWithLongerSoundNotesNoFramesItNeverHad) {
  av_log_set_level(AV_LOG_QUIET);
  test_movie::Recipe recipe;
  recipe.container = "matroska";
  recipe.encoder = "mpeg4";
  recipe.count = 40;
  recipe.stripes = true;
  recipe.soundSeconds = 1.92;  // 48 frames' worth at 25 a second
  const std::string movie = Path("movie.mkv");
  ASSERT_EQ(test_movie::MakeMovie(recipe, movie), "");
  const int64_t cut = test_movie::MiddleOfPicture(movie, 30);  // of its packets, sound too
  ASSERT_GT(cut, 0);
  fs::resize_file(movie, static_cast<uintmax_t>(cut));
  const auto [info, text] = Info(movie);
  ASSERT_EQ(info.status, 0) << info.errors;
  EXPECT_NE(text.find("the file's data stops before frame "), std::string::npos) << text;
  EXPECT_EQ(text.find("of the 48"), std::string::npos) << text;
}

// An MPEG program stream counts its pictures, as FFmpeg does, whatever group of pictures a
// seek back to its start lands on.
TEST_F(RenderProgramTest, AnMpegProgramStreamCountsItsPictures) {
  av_log_set_level(AV_LOG_QUIET);
  test_movie::Recipe recipe;
  recipe.container = "mpeg";
  recipe.encoder = "mpeg2video";
  recipe.bFrames = 2;
  recipe.count = 40;
  recipe.width = 160;
  recipe.height = 120;
  recipe.stripes = true;
  const std::string movie = Path("movie.mpg");
  ASSERT_EQ(test_movie::MakeMovie(recipe, movie), "");
  const auto [info, text] = Info(movie);
  ASSERT_EQ(info.status, 0) << info.errors;
  EXPECT_NE(text.find("frames: 40\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("note:"), std::string::npos) << text;
}

// A picture cut in the middle of its pixels fails its frame with its decoder's reason, said
// once: the PNG reader refuses what is left; the JPEG reader decodes a strip at the top, grey
// below, and warns that the data stopped early, and libtiff leaves the strips it could not
// read empty with a read error, which fail them alike; the PNM and DPX readers stop without a
// word, and the row where reading stops is the reason.
TEST_F(RenderProgramTest, APictureCutShortFailsWithItsDecodersReason) {
  const struct {
    const char* name;
    int channels;
    const char* reason;
  } cases[] = {{"cut.png", 3, "cut.png ("},
               {"cut.jpg", 3, "Premature end of JPEG file"},
               {"cut.tif", 3, "Read error"},
               {"cut.pgm", 1, "cannot be read from row 31 of the 64 its header lists"},
               {"cut.dpx", 4, "cannot be read from row 16 of the 64 its header lists"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string picture = Path(c.name);
    auto out = OIIO::ImageOutput::create(picture);
    ASSERT_TRUE(out);
    const OIIO::ImageSpec spec(64, 64, c.channels, OIIO::TypeDesc::UINT8);
    std::vector<uint8_t> pixels(static_cast<size_t>(64 * 64 * c.channels));
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<uint8_t>(i * 7 + i / 192 * 13);
    ASSERT_TRUE(out->open(picture, spec) && out->write_image(OIIO::TypeDesc::UINT8, pixels.data()));
    out->close();
    fs::resize_file(picture, fs::file_size(picture) / 2);

    const std::string output = Path("out.png");
    const RunResult run = Run({"-o", output, picture});
    EXPECT_EQ(run.status, 3) << run.errors;
    EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
    const size_t said = run.errors.find("could not be read");
    ASSERT_NE(said, std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("could not be read", said + 1), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("frame 0 could not be rendered"), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(output));
  }
}

// Appends `value`'s low `bytes` bytes to `to`, most significant first when `bigEndian`.
void Append(std::string& to, uint64_t value, int bytes, bool bigEndian) {
  for (int i = 0; i < bytes; ++i) {
    const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
    to += static_cast<char>((value >> shift) & 0xff);
  }
}

// The picture every file of the alpha test holds: straight colour 130, 4y, 125 at alpha
// 1 + 4x, 64 × 64, as 0 to 255 (channel 3 is alpha). Alpha 125, in the middle of a row, shows
// red 130 and blue 125.
constexpr int kGradientSize = 64;
double Gradient(int x, int y, int channel) {
  const double values[4] = {130.0, 4.0 * y, 125.0, 1.0 + 4.0 * x};
  return values[channel];
}

// The gradient as a Targa file of alpha type 4, whose 8-bit colour is premultiplied.
std::string PremultipliedTarga() {
  std::string file;
  for (int value : {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}) file += static_cast<char>(value);
  Append(file, kGradientSize, 2, false);
  Append(file, kGradientSize, 2, false);
  file += static_cast<char>(32);
  file += static_cast<char>(0x28);  // 8 alpha bits, the first row at the top
  for (int y = 0; y < kGradientSize; ++y)
    for (int x = 0; x < kGradientSize; ++x)
      for (int channel : {2, 1, 0, 3}) {
        const double alpha = channel == 3 ? 255.0 : Gradient(x, y, 3);
        file += static_cast<char>(std::lround(Gradient(x, y, channel) * alpha / 255.0));
      }
  const size_t extension = file.size();
  std::string area(495, '\0');
  area[0] = static_cast<char>(495 & 0xff);
  area[1] = static_cast<char>(495 >> 8);
  area[494] = 4;
  file += area;
  Append(file, extension, 4, false);
  Append(file, 0, 4, false);
  file += std::string("TRUEVISION-XFILE.") + '\0';
  return file;
}

// The gradient as a Photoshop file. Photoshop stores its merged picture over white, and a
// layer count below zero says that the merged picture has alpha; one empty 1 × 1 layer.
std::string PhotoshopOverWhite() {
  std::string layers;
  Append(layers, static_cast<uint16_t>(-1), 2, true);
  for (uint32_t edge : {0u, 0u, 1u, 1u}) Append(layers, edge, 4, true);
  Append(layers, 4, 2, true);
  for (int id : {0, 1, 2, -1}) {
    Append(layers, static_cast<uint16_t>(id), 2, true);
    Append(layers, 3, 4, true);
  }
  layers += "8BIMnorm";
  for (int value : {255, 0, 0, 0}) layers += static_cast<char>(value);
  Append(layers, 12, 4, true);
  // No mask, no blending ranges, an empty name.
  for (int empty = 0; empty < 3; ++empty) Append(layers, 0, 4, true);
  for (int value : {130, 0, 125, 255}) {
    Append(layers, 0, 2, true);
    layers += static_cast<char>(value);
  }
  if (layers.size() % 2) layers += '\0';
  std::string file = "8BPS";
  Append(file, 1, 2, true);
  Append(file, 0, 6, true);
  Append(file, 4, 2, true);
  Append(file, kGradientSize, 4, true);
  Append(file, kGradientSize, 4, true);
  Append(file, 8, 2, true);
  Append(file, 3, 2, true);
  Append(file, 0, 8, true);  // no colour table, no resources
  Append(file, layers.size() + 8, 4, true);
  Append(file, layers.size(), 4, true);
  file += layers;
  Append(file, 0, 4, true);  // no global mask
  Append(file, 0, 2, true);  // raw planes
  for (int channel = 0; channel < 4; ++channel)
    for (int y = 0; y < kGradientSize; ++y)
      for (int x = 0; x < kGradientSize; ++x) {
        const double alpha = Gradient(x, y, 3);
        const double value = Gradient(x, y, channel);
        file += static_cast<char>(
            channel == 3 ? std::lround(value) : std::lround(value * alpha / 255.0 + 255.0 - alpha));
      }
  return file;
}

// Writes the gradient at `path` with OpenImageIO in `type`: straight, or premultiplied and
// left so by the writer.
bool WriteGradient(const std::string& path, OIIO::TypeDesc type, bool premultiplied) {
  std::vector<float> pixels;
  for (int y = 0; y < kGradientSize; ++y)
    for (int x = 0; x < kGradientSize; ++x)
      for (int channel = 0; channel < 4; ++channel) {
        const double scale = premultiplied && channel < 3 ? Gradient(x, y, 3) / 255.0 : 1.0;
        pixels.push_back(static_cast<float>(Gradient(x, y, channel) * scale / 255.0));
      }
  OIIO::ImageSpec spec(kGradientSize, kGradientSize, 4, type);
  if (!premultiplied) spec.attribute("oiio:UnassociatedAlpha", 1);
  auto out = OIIO::ImageOutput::create(path);
  return out && out->open(path, spec) && out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) &&
         out->close();
}

// Pictures with alpha render as their files hold them, in the straight colour the engine's
// pixels carry: stored straight, associated (premultiplied) or over white, whatever
// OpenImageIO's reader of the kind does with alpha. Its WebP reader multiplies the colour by
// alpha in 8 bits, which a render must neither keep nor undo with the colour of faint pixels
// lost. Where a file keeps 8-bit associated colour the division's rounding is the file's.
TEST_F(RenderProgramTest, PicturesWithAlphaRenderAsTheirFilesHoldThem) {
  // The colour that comes of `stored` at `alpha` in 8 bits, premultiplied or over white.
  const auto divided = [](double stored, double alpha) {
    return std::min(255.0, std::round(stored) * 255.0 / alpha);
  };
  const auto straight = [](double value, double) { return value; };
  const auto associated8 = [&](double value, double alpha) {
    return divided(std::round(value * alpha / 255.0), alpha);
  };
  const auto overWhite8 = [&](double value, double alpha) {
    return divided(std::round(value * alpha / 255.0 + 255.0 - alpha) - (255.0 - alpha), alpha);
  };
  const auto write = [](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return true;
  };
  // libwebp's lossless encoding of the gradient, as FFmpeg writes it:
  // ffmpeg -f rawvideo -pix_fmt rgba -s 64x64 -i gradient.rgba -c:v libwebp -lossless 1 ...
  const std::string webp =
      std::string(VANDREL_SOURCE_DIR) + "/tests/data/pictures/alpha_gradient.webp";
  const auto straight8 = [](const std::string& path) {
    return WriteGradient(path, OIIO::TypeDesc::UINT8, false);
  };
  const struct {
    const char* name;
    std::function<bool(const std::string&)> make;
    std::function<double(double, double)> expected;
  } kinds[] = {
      {"alpha.png", straight8, straight},
      {"alpha.tif", straight8, straight},
      {"associated.tif", [](auto& p) { return WriteGradient(p, OIIO::TypeDesc::UINT16, true); },
       straight},
      {"alpha.exr", [](auto& p) { return WriteGradient(p, OIIO::TypeDesc::FLOAT, true); },
       straight},
      {"alpha.tga", straight8, straight},
      {"premultiplied.tga", [&](auto& p) { return write(p, PremultipliedTarga()); }, associated8},
      {"alpha.psd", [&](auto& p) { return write(p, PhotoshopOverWhite()); }, overWhite8},
      {"alpha.jp2", straight8, straight},
      {"alpha.webp", [&](auto& p) { return fs::copy_file(webp, p); }, straight},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const std::string picture = Path(kind.name);
    ASSERT_TRUE(kind.make(picture));
    const std::string output = Path("out.png");
    const RunResult run = Run({"-o", output, picture});
    ASSERT_EQ(run.status, 0) << run.errors;
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(output, &config);
    ASSERT_TRUE(in);
    ASSERT_EQ(in->spec().width, kGradientSize);
    ASSERT_EQ(in->spec().nchannels, 4);
    std::vector<float> pixels(static_cast<size_t>(kGradientSize * kGradientSize * 4));
    ASSERT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, pixels.data()));
    int wrong = 0;
    for (int y = 0; y < kGradientSize; ++y)
      for (int x = 0; x < kGradientSize; ++x)
        for (int channel = 0; channel < 4; ++channel) {
          const double alpha = Gradient(x, y, 3);
          const double want = channel == 3 ? alpha : kind.expected(Gradient(x, y, channel), alpha);
          const size_t at = static_cast<size_t>((y * kGradientSize + x) * 4 + channel);
          const double got = pixels[at] * 255.0;
          if (std::abs(got - want) > 1.01 && wrong++ < 3)
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << channel << ": " << got
                          << " instead of " << want;
        }
    EXPECT_EQ(wrong, 0);
    fs::remove(output);
  }
}

// A problem found while a file loads is said once, though the application also tells it to
// the user in a message of its own.
TEST_F(RenderProgramTest, ALoadProblemIsSaidOnce) {
  const std::string whole = Path("striped.avi");
  ASSERT_EQ(test_movie::MakeStriped(whole, "avi"), "");
  const int64_t middle = test_movie::MiddleOfPicture(whole, 6);
  ASSERT_GT(middle, 0);
  fs::resize_file(whole, static_cast<uintmax_t>(middle));
  const RunResult info = Run({"--info", whole});
  EXPECT_EQ(info.status, 0) << info.errors;
  const size_t said = info.errors.find("Footage is cut short");
  ASSERT_NE(said, std::string::npos) << info.errors;
  EXPECT_EQ(info.errors.find("Footage is cut short", said + 1), std::string::npos) << info.errors;
}

TEST_F(RenderProgramTest, VectorArtRendersWithTheImportDefaults) {
  const std::string square = std::string(VANDREL_SOURCE_DIR) + "/tests/data/square.ai";
  // PDF documents are vector art as Illustrator files with PDF compatibility are.
  const std::string pdf = Path("square.pdf");
  fs::copy_file(square, pdf);
  for (const std::string& input : {square, pdf}) {
    SCOPED_TRACE(input);
    const std::string output = Path("art.png");
    const RunResult run = Run({"-o", output, input});
    ASSERT_EQ(run.status, 0) << run.errors;
    auto in = OIIO::ImageInput::open(output);
    ASSERT_TRUE(in);
    ASSERT_EQ(in->spec().width, 100);
    std::vector<uint8_t> pixels(static_cast<size_t>(in->spec().image_pixels() * in->spec().nchannels));
    ASSERT_TRUE(in->read_image(0, 0, 0, in->spec().nchannels, OIIO::TypeDesc::UINT8, pixels.data()));
    // The square's middle is red.
    const size_t middle = static_cast<size_t>((50 * 100 + 50) * in->spec().nchannels);
    EXPECT_EQ(pixels[middle], 255);
    fs::remove(output);
  }
  // Art without a PDF document is refused with the reason.
  const RunResult refused =
      Run({"-o", Path("none.png"), std::string(VANDREL_SOURCE_DIR) + "/tests/data/postscript_only.ai"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.errors.find("no PDF document"), std::string::npos) << refused.errors;
}

TEST_F(RenderProgramTest, FilesThatCannotBeReadSayWhyInTheirLibrarysWords) {
  const std::string movie = Path("clip-1.mov");
  std::ofstream(movie) << "not a movie";
  const std::string noise = Path("noise.wav");
  std::ofstream(noise) << "not a sound";
  const std::string tone = WriteTone("tone.wav", 44100, 0.1, 1000);
  const std::string vorbis = Path("tone.oga");
  {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* file = sf_open(vorbis.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<int16_t> samples(4410, 1000);
    sf_writef_short(file, samples.data(), 4410);
    sf_close(file);
  }
  // A sound file is one file, whatever number its name ends in: no numbered run of takes.
  WriteTone("take1.wav", 44100, 0.1, 1000);
  const std::string take = WriteTone("take10.wav", 44100, 0.1, 1000);
  const struct {
    std::string input;
    std::string said;
    std::string unsaid;
  } cases[] = {
      // FFmpeg's reason, and no numbered file "clip-0.mov" the name never meant.
      {movie, "clip-1.mov (the movie could not be opened", "clip-0.mov"},
      // libsndfile's reasons, not the image reader's finding no format.
      {noise, "noise.wav (", "could not find a format reader"},
      {tone, "tone.wav (a sound file", "could not find a format reader"},
      {vorbis, "tone.oga (a sound file", "could not find a format reader"},
      {take, "take10.wav (a sound file", "missing"},
  };
  for (const auto& c : cases) {
    const RunResult run = Run({"-o", Path("out.png"), c.input});
    EXPECT_EQ(run.status, 2) << c.input;
    EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find(c.unsaid), std::string::npos) << run.errors;
  }

  // A frame that fails says which file it could not read, and why.
  const std::string first = WriteStill("shot.0000.png");
  WriteStill("shot.0002.png");
  std::ofstream(Path("shot.0001.png")) << "not a picture";
  const RunResult run = Run({"-o", Path("out.####.png"), first});
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.errors.find("shot.0001.png ("), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("frame 1 could not be rendered"), std::string::npos) << run.errors;
}

// Two pictures named by unrelated numbers make a run with holes by the million: the files that
// exist are found from one listing of the folder, and the holes are named a few at a time,
// not asked after one by one.
TEST_F(RenderProgramTest, ARunWithMillionsOfHolesIsFoundFromTheFilesThatExist) {
  const std::string first = WriteStill("34740886.png");
  const std::string last = WriteStill("51394706.png");
  const std::string listing = Path("info.txt");
  const RunResult info = Run({"--info", first}, listing);
  ASSERT_EQ(info.status, 0) << info.errors;
  std::ifstream in(listing);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("frames: 16653821\n"), std::string::npos) << text;
  EXPECT_NE(text.find("file: " + first + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("file: " + last + "\n"), std::string::npos) << text;
  size_t named = 0;
  for (size_t at = info.errors.find("(missing)\n"); at != std::string::npos;
       at = info.errors.find("(missing)\n", at + 1))
    ++named;
  EXPECT_EQ(named, 10u) << info.errors;
  EXPECT_NE(info.errors.find("more of its files are missing"), std::string::npos) << info.errors;

  // The hole after the first file fails its frame.
  const RunResult run = Run({"-o", Path("out.####.png"), "-f", "0-1", first});
  EXPECT_EQ(run.status, 3) << run.errors;
  EXPECT_TRUE(fs::exists(Path("out.0000.png")));
  EXPECT_FALSE(fs::exists(Path("out.0001.png")));
}

// A script written by hand or by a pipeline's tool needs no closing lines: every command in it
// is whole, and it renders. A file this program saved and that stops before them was cut.
TEST_F(RenderProgramTest, AHandWrittenScriptRendersWhereASavedOneCutShortIsRefused) {
  const std::string script = Path("by-hand.vwk");
  std::ofstream(script, std::ios::binary) << "ScriptInfo 3 5 1 \"Vandrel workspace\"\n"
                                             "RootMetrics 8 4 2 24 8 1 0\n"
                                             "NewOperator 0x764521a0 0x2b271cba 1\n"
                                             "SetCurrentOperator 1\n"
                                             "\tSolidLayer 8 4 0.2 0.6 1 1 1\n"
                                             "\tSetSequenceInfo 24 0 2\n";
  const RunResult run = Run({"-o", Path("hand.####.png"), script});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(fs::exists(Path("hand.0000.png")));
  EXPECT_TRUE(fs::exists(Path("hand.0001.png")));

  // The example as saved, cut at a line end before its closing lines.
  std::ifstream in(std::string(VANDREL_APP_DIR) + "/examples/example.vwk", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t closing = text.find("CurrentFrame");
  ASSERT_NE(closing, std::string::npos);
  const std::string cut = Path("cut.vwk");
  std::ofstream(cut, std::ios::binary) << text.substr(0, closing);
  const RunResult refused = Run({"-o", Path("cut.####.png"), cut});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.errors.find("cut short"), std::string::npos) << refused.errors;
}

// A script whose last line has no line end renders when that line is a whole command, a
// plug-in's as well as the host's; one cut inside its last line is refused, wherever the cut
// falls.
TEST_F(RenderProgramTest, AScriptsLastLineWithoutALineEndIsJudgedByWhoReadsIt) {
  const std::string head = "NewOperator 0x764521a0 0x2b271cba 1\n"
                           "SetCurrentOperator 1\n"
                           "\tSolidLayer 8 4 0.2 0.6 1 1 1\n";
  const struct {
    std::string tail;
    int status;
  } cases[] = {
      // The footage kind's own command, and a section of the workspace's, whole.
      {"\tSetSequenceInfo 24 0 2", 0},
      {"\tSetSequenceInfo 24 0 2\nSetCurrentPlugin 0x05897639 0x2e603777\n"
       "\tChannelFilterPresets 0",
       0},
      // Cut before an argument its reader takes, and inside a command word.
      {"\tSetSequenceInfo 24 0", 2},
      {"\tSetSequenceInfo 24 0 2\nSetCurrentPlugin 0x05897639 0x2e603777\n"
       "\tChannelFilterPresets 2 1 \"a\" 2",
       2},
      {"\tSetSequenceInfo 24 0 2\n\tSetSeq", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    const std::string script = Path("open-end.vwk");
    std::ofstream(script, std::ios::binary) << head << c.tail;
    fs::remove(Path("end.0000.png"));
    const RunResult run = Run({"-o", Path("end.####.png"), "-f", "0", script});
    EXPECT_EQ(run.status, c.status) << run.errors;
    EXPECT_EQ(fs::exists(Path("end.0000.png")), c.status == 0);
    if (c.status != 0) {
      EXPECT_NE(run.errors.find("stops without a line end: the file was cut short"),
                std::string::npos)
          << run.errors;
    }
  }
}

// Memory that runs short fails the render with a reason and the failure status, not an abort.
// A 16000 × 16000 frame takes a gigabyte a picture, twice over within 2 GB of address space.
TEST_F(RenderProgramTest, MemoryRunningShortFailsTheRenderAndSaysWhy) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit gives";
#endif
  const std::string script = Path("huge.vwk");
  std::ofstream(script, std::ios::binary) << "RootMetrics 16000 16000 2 24 8 1 0\n"
                                             "NewOperator 0x764521a0 0x2b271cba 1\n"
                                             "SetCurrentOperator 1\n"
                                             "\tSolidLayer 16000 16000 0.2 0.6 1 1 1\n"
                                             "\tSetSequenceInfo 24 0 2\n";
  const RunResult run = Run({"-o", Path("huge.####.png"), script}, "/dev/null", rlim_t{2} << 30);
  EXPECT_EQ(run.status, 3) << run.errors;
  // Where it runs short depends on what the render holds: the frame itself ("not enough
  // memory") or, when a still frame is made once and handed to the writer as it is, the
  // writer's buffers ("out of memory").
  EXPECT_TRUE(run.errors.find("not enough memory") != std::string::npos ||
              run.errors.find("out of memory") != std::string::npos)
      << run.errors;
}

// GCC names the sanitizer of a build by macro, clang by __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANDREL_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VANDREL_SANITIZED_BUILD 1
#endif
#endif

// A solid of 8 × 4 pixels over two frames whose red is the expression `expression`.
std::string WriteExpressionSolid(const std::string& path, const std::string& expression) {
  std::ofstream(path, std::ios::binary) << "NewOperator 0x764521a0 0x2b271cba 1\n"
                                           "SetCurrentOperator 1\n"
                                           "\tSolidLayer 8 4 0.2 0.6 1 1 1\n"
                                           "\tSetSequenceInfo 24 0 2\n"
                                           "\tSetChannelExpression Color/Red on \""
                                        << expression << "\"\n";
  return path;
}

// The red of the first pixel of an 8-bit picture file; -1 when it cannot be read.
int FirstRed(const std::string& path) {
  auto in = OIIO::ImageInput::open(path);
  if (!in) return -1;
  std::vector<uint8_t> pixels(static_cast<size_t>(in->spec().image_pixels() * in->spec().nchannels));
  if (!in->read_image(0, 0, 0, in->spec().nchannels, OIIO::TypeDesc::UINT8, pixels.data()))
    return -1;
  return pixels.empty() ? -1 : pixels[0];
}

// A channel whose expression cannot be evaluated would take 0 in place of its value: the render
// fails with the expression's error and writes none of its frames.
TEST_F(RenderProgramTest, AnExpressionThatCannotBeEvaluatedFailsTheRenderAndSaysWhy) {
  const RunResult good = Run({"-f", "0", "-o", Path("good.png"),
                              WriteExpressionSolid(Path("good.vwk"), "20/255")});
  ASSERT_EQ(good.status, 0) << good.errors;
  EXPECT_EQ(FirstRed(Path("good.png")), 20);

  const struct {
    const char* expression;
    const char* says;
  } cases[] = {
      {"missingName + 1", "Footage:Color/Red: Line 1: missingName is not defined"},
      {"20 +", "expected expression"},
      {"throw 7", "uncaught exception: 7"},
      {"VN", "does not give a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    const std::string workspace = WriteExpressionSolid(Path("bad.vwk"), c.expression);
    const RunResult run = Run({"-f", "0-1", "-o", Path("bad.#.png"), workspace});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("frame 0 could not be rendered"), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(Path("bad.0.png")));
    EXPECT_FALSE(fs::exists(Path("bad.1.png")));
  }
}

// The JavaScript engine's JIT reserves 2 GiB of address space as it starts. Under a limit of
// 1 GiB (`ulimit -v 1048576`) the engine starts without it, and the expression gives its value;
// the frame needs about 650 MB here.
TEST_F(RenderProgramTest, ExpressionsEvaluateUnderAnAddressSpaceLimitTooSmallForTheJit) {
#ifdef VANDREL_SANITIZED_BUILD
  GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit gives";
#endif
  const std::string workspace = WriteExpressionSolid(Path("red.vwk"), "20/255");
  for (const rlim_t limit : {rlim_t{1} << 30, rlim_t{3} << 29}) {
    SCOPED_TRACE(limit);
    fs::remove(Path("red.png"));
    const RunResult run = Run({"-f", "0", "-o", Path("red.png"), workspace}, "/dev/null", limit);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(FirstRed(Path("red.png")), 20);
  }
}

// Under 300 to 500 MB the image module's libraries cannot all be mapped: the files are sound,
// and the reason says that memory ran short.
TEST_F(RenderProgramTest, ImageFormatsThatDoNotFitInMemorySaySo) {
#ifdef VANDREL_SANITIZED_BUILD
  GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit gives";
#endif
  const std::string still = WriteStill("still.png");
  const RunResult run = Run({"-o", Path("out.png"), still}, "/dev/null", rlim_t{400} << 20);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.errors.find("image formats are unavailable: there was not enough memory to load "
                            "them"),
            std::string::npos)
      << run.errors;
  EXPECT_FALSE(fs::exists(Path("out.png")));
}

// A movie opened with little address space: its decoder's threads may not fit, and it decodes
// on one thread instead; where even that fails, the reason is the memory, not the file.
TEST_F(RenderProgramTest, AMovieOpenedShortOfMemoryDecodesOrSaysMemoryRanOut) {
#ifdef VANDREL_SANITIZED_BUILD
  GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit gives";
#endif
  av_log_set_level(AV_LOG_QUIET);
  test_movie::Recipe recipe;
  recipe.container = "matroska";
  recipe.bFrames = 3;
  const std::string movie = Path("movie.mkv");
  ASSERT_EQ(test_movie::MakeMovie(recipe, movie), "");
  for (const rlim_t megabytes : {300, 400}) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB");
    const auto [run, text] = Info(movie, megabytes << 20);
    if (run.status == 0) {
      EXPECT_NE(text.find("frames: 10\n"), std::string::npos) << text;
      continue;
    }
    EXPECT_NE(run.errors.find("not enough memory"), std::string::npos) << run.errors;
  }
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The files are written on worker threads while later frames render: they are still printed
// in frame order, and one that cannot be written fails the render (exit 3) in its place while
// the frames around it are written and printed.
TEST_F(RenderProgramTest, FilesArePrintedInFrameOrderAndAFailedWriteFailsTheRender) {
  const std::string workspace = WriteWorkspace("example.vwk", "AudioSetup");
  // Frame 5's file cannot replace the folder of its name.
  fs::create_directories(Path("f.0005.png"));
  const RunResult run = Run({"-f", "0-11", "-o", Path("f.####.png"), workspace}, Path("out.txt"));
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.errors.find("f.0005.png"), std::string::npos) << run.errors;
  std::vector<std::string> expected;
  for (int frame = 0; frame <= 11; ++frame) {
    if (frame == 5) continue;
    char name[32];
    std::snprintf(name, sizeof name, "f.%04d.png", frame);
    expected.push_back(Path(name));
  }
  // Frames past the failure that were already queued are written too; none is lost.
  const std::vector<std::string> printed = Lines(Path("out.txt"));
  ASSERT_LE(printed.size(), expected.size());
  ASSERT_GE(printed.size(), 5u);
  for (size_t i = 0; i < printed.size(); ++i) {
    EXPECT_EQ(printed[i], expected[i]);
    EXPECT_TRUE(fs::is_regular_file(printed[i])) << printed[i];
  }
}

TEST_F(RenderProgramTest, CompressionLevelSetsThePngSizeAndIsRefusedWhereNoneApplies) {
  const std::string workspace = WriteWorkspace("example.vwk", "AudioSetup");
  for (const char* level : {"0", "9"}) {
    const RunResult run = Run({"-f", "0", "--compression", level, "-o",
                               Path(std::string("level") + level + ".png"), workspace});
    ASSERT_EQ(run.status, 0) << level << ": " << run.errors;
  }
  EXPECT_GT(fs::file_size(Path("level0.png")), fs::file_size(Path("level9.png")));
  // No level for a JPEG, and none outside 0 to 9.
  EXPECT_EQ(Run({"-f", "0", "--compression", "3", "-o", Path("x.jpg"), workspace}).status, 1);
  EXPECT_EQ(Run({"-f", "0", "--compression", "10", "-o", Path("y.png"), workspace}).status, 1);
  EXPECT_FALSE(fs::exists(Path("x.jpg")));
}

// Level 0 stores TIFF and OpenEXR pixels uncompressed, as it does PNG's, and they read back as
// a compressed file's do; the default and the other levels compress with zip, each its own.
TEST_F(RenderProgramTest, CompressionZeroWritesTiffAndOpenExrUncompressed) {
  const std::string workspace = WriteWorkspace("example.vwk", "AudioSetup");
  struct Written {
    std::string compression;
    uintmax_t size = 0;
    std::vector<float> pixels;
  };
  for (const std::string extension : {"tif", "exr"}) {
    SCOPED_TRACE(extension);
    // The file written at `level`, or at the format's own level when it is empty.
    const auto render = [&](const std::string& level) {
      const std::string output = Path("level" + level + "." + extension);
      std::vector<std::string> args = {"-f", "0", "-o", output, workspace};
      if (!level.empty()) args.insert(args.begin(), {"--compression", level});
      const RunResult run = Run(args);
      EXPECT_EQ(run.status, 0) << run.errors;
      Written written;
      auto in = OIIO::ImageInput::open(output);
      if (!in) return written;
      written.compression = in->spec().get_string_attribute("compression");
      written.size = fs::file_size(output);
      written.pixels.resize(static_cast<size_t>(in->spec().image_pixels() * in->spec().nchannels));
      EXPECT_TRUE(in->read_image(0, 0, 0, in->spec().nchannels, OIIO::TypeDesc::FLOAT,
                                 written.pixels.data()));
      return written;
    };
    const Written stored = render("0");
    const Written byDefault = render("");
    const Written smallest = render("9");
    EXPECT_EQ(stored.compression, "none");
    for (const Written* zipped : {&byDefault, &smallest}) {
      EXPECT_EQ(zipped->compression, "zip");
      EXPECT_LT(zipped->size, stored.size);
      EXPECT_FALSE(stored.pixels.empty());
      EXPECT_EQ(zipped->pixels, stored.pixels);
    }
    EXPECT_LT(smallest.size, byDefault.size);
  }
}

}  // namespace
