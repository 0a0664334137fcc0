#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/clip.h"

struct KWBitmap;
struct KWNativeBitmap;
struct pollfd;

// Video capture from V4L2 devices (/dev/video*): capture nodes, their pixel formats and frame
// sizes, memory-mapped streaming with a non-blocking dequeue, frames converted into display
// and render bitmaps, and recording into a movie clip.
//
// Every kernel call goes through a device-file interface, so tests put a fake camera in the
// kernel's place. Main thread, or one thread per capture object.

// The kernel calls a capture makes. The default forwards to the system calls.
class KWVideoDeviceFiles {
 public:
  virtual ~KWVideoDeviceFiles() = default;
  // The capture node paths to try, in order.
  virtual std::vector<std::string> Nodes();
  virtual int Open(const char* path, int flags);
  virtual int Ioctl(int fd, unsigned long request, void* arg);
  virtual void* Mmap(size_t length, int prot, int flags, int fd, off_t offset);
  virtual int Munmap(void* address, size_t length);
  virtual int Poll(pollfd* fds, unsigned long count, int timeout);
  virtual int Close(int fd);
};

// Installs `files` (not owned) in place of the kernel's; null puts the kernel back. Answers
// the previous one (null for the kernel's).
KWVideoDeviceFiles* SetVideoDeviceFilesKW(KWVideoDeviceFiles* files);

// Pixel formats (V4L2 four-character codes) the converters take.
inline constexpr uint32_t MakeFourCCKW(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24;
}
inline constexpr uint32_t kwCaptureYUYV = MakeFourCCKW('Y', 'U', 'Y', 'V');
inline constexpr uint32_t kwCaptureUYVY = MakeFourCCKW('U', 'Y', 'V', 'Y');
inline constexpr uint32_t kwCaptureRGB24 = MakeFourCCKW('R', 'G', 'B', '3');
inline constexpr uint32_t kwCaptureBGR24 = MakeFourCCKW('B', 'G', 'R', '3');
inline constexpr uint32_t kwCaptureGrey = MakeFourCCKW('G', 'R', 'E', 'Y');
inline constexpr uint32_t kwCaptureMJPEG = MakeFourCCKW('M', 'J', 'P', 'G');

// Whether the converters take `fourcc`.
bool IsCaptureFormatKnownKW(uint32_t fourcc);
// Bytes of a frame of `fourcc` at that size (0 for a compressed or unknown format, or a size
// that does not fit).
size_t CaptureFrameBytesKW(uint32_t fourcc, int32_t width, int32_t height);

// Converts a captured frame (`size` bytes of `fourcc` at width × height, rows packed) into an
// 8-bit RGBA bitmap of the same size (alpha 255). 0, `bitmap` untouched, for an unknown
// format, a bitmap of another size or type, a short buffer or a picture that does not decode.
int32_t ConvertCaptureFrameKW(uint32_t fourcc, int32_t width, int32_t height,
                              const uint8_t* data, size_t size, KWBitmap* bitmap);
// The same into a 32-bit display bitmap, scaled to its size (nearest pixel). Converting from
// YUYV at the same size goes straight through without an intermediate picture.
int32_t ConvertCaptureFrameToDisplayKW(uint32_t fourcc, int32_t width, int32_t height,
                                       const uint8_t* data, size_t size,
                                       KWNativeBitmap* display);

struct KWCaptureSize {
  int32_t width;
  int32_t height;
};

// Answers of KWVideoCapture::ReadFrame.
inline constexpr int32_t kwCaptureNoFrame = 0;
inline constexpr int32_t kwCaptureFrame = 1;
inline constexpr int32_t kwCaptureGone = -1;

// One open capture node.
class KWVideoCapture {
 public:
  KWVideoCapture() = default;
  KWVideoCapture(const KWVideoCapture&) = delete;
  KWVideoCapture& operator=(const KWVideoCapture&) = delete;
  ~KWVideoCapture();

  // The nodes that open and describe themselves, capture or not.
  static std::vector<std::string> ListNodes();

  // Opens `node`; false when it does not open or is no V4L2 device.
  bool Open(const std::string& node);
  // Opens the first node that captures video; false when none opens (`anyOpened` then says
  // whether some node opened without capturing video).
  bool OpenFirst(bool* anyOpened = nullptr);
  bool IsOpen() const { return fd_ >= 0; }
  // Whether the node captures video by streaming.
  bool CanCapture() const { return canCapture_; }
  const std::string& Node() const { return node_; }

  // The formats the converters take, in the device's order.
  std::vector<uint32_t> Formats();
  // The sizes offered for a format (a stepwise range as its smallest and largest sizes).
  std::vector<KWCaptureSize> Sizes(uint32_t fourcc);
  // The frame rates (frames a second) offered for a format at a size, fastest first; a
  // stepwise range as its fastest and slowest rates. Empty when the device does not say.
  std::vector<double> Rates(uint32_t fourcc, int32_t width, int32_t height);
  // Asks for a format, size and rate (0: the device's); answers what the device took (it may
  // change size). False when it refuses or answers a format the converters do not take.
  bool SetFormat(uint32_t fourcc, int32_t width, int32_t height, double rate);
  // Reads the current format from the device.
  bool ReadFormat();
  uint32_t PixelFormat() const { return fourcc_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  double Rate() const { return rate_; }

  // Starts streaming through `buffers` mapped buffers.
  bool Start(int32_t buffers = 4);
  bool IsStreaming() const { return streaming_; }
  // Takes the newest frame without waiting: kwCaptureFrame with the frame converted into
  // `bitmap` and/or `display` (either may be null), kwCaptureNoFrame when none is ready,
  // kwCaptureGone when the device went away (streaming has stopped then).
  int32_t ReadFrame(KWBitmap* bitmap, KWNativeBitmap* display);
  void Stop();
  void Close();
  // Why the last call failed.
  const std::string& Error() const { return error_; }

 private:
  struct Buffer {
    void* start = nullptr;
    size_t length = 0;
  };
  bool Fail(const std::string& what);
  void Unmap();
  // The frame at `bytes` with rows packed: itself when the driver packs them, else a copy
  // without the padding its rows carry (null when the frame is short).
  const uint8_t* PackedRows(const uint8_t* bytes, size_t* size);

  int fd_ = -1;
  std::string node_;
  bool canCapture_ = false;
  bool streaming_ = false;
  uint32_t fourcc_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint32_t bytesPerLine_ = 0;
  double rate_ = 0.0;
  std::vector<Buffer> buffers_;
  // The last frame with its rows' padding taken out.
  std::vector<uint8_t> packed_;
  std::string error_;
};

// The sound rate of recordings: sample frames a second.
inline constexpr int32_t kwCaptureSoundRate = 44100;

// A recording into a movie clip at the source size and rate.
class KWCaptureRecorder {
 public:
  KWCaptureRecorder() = default;
  KWCaptureRecorder(const KWCaptureRecorder&) = delete;
  KWCaptureRecorder& operator=(const KWCaptureRecorder&) = delete;
  ~KWCaptureRecorder();

  // Makes the movie at `path` (a movie format found by its extension, else "MOV"), with a
  // sound track when `withSound`. False with the reason in Error().
  bool Begin(const std::string& path, int32_t width, int32_t height, double rate,
             bool withSound = false);
  // Appends one picture of the recording's size.
  bool AddFrame(const KWBitmap* bitmap);
  // Sound to go with it: interleaved 16-bit stereo at 44100 per second, appended to the
  // sound track (nothing without one).
  void AddSound(const int16_t* samples, int64_t frames);
  bool HasSound() const { return withSound_; }
  // The pictures' rate.
  double Rate() const { return clip_.frameRate; }
  // Sound frames appended so far.
  int64_t SoundFrames() const { return static_cast<int64_t>(sound_.size() / 2); }
  // Closes the file with what was written; false when finishing it failed.
  bool End();
  bool IsRecording() const { return recording_; }
  int32_t FramesWritten() const { return frames_; }
  const std::string& Error() const { return error_; }

 private:
  KWClip clip_;
  bool recording_ = false;
  bool withSound_ = false;
  int32_t frames_ = 0;
  std::vector<int16_t> sound_;
  std::string error_;
};
