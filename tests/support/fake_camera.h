/*
 * Plays the part of V4L2 devices in memory, so capture code runs without hardware. While the
 * object lives it is installed as the handler of the device calls, and Open hands out descriptors
 * through which Ioctl finds a node and its current format. Frames then take the usual streaming
 * path: VIDIOC_REQBUFS allocates, VIDIOC_QUERYBUF and Mmap expose the memory, VIDIOC_QBUF queues
 * it, and VIDIOC_DQBUF paints and returns it once Deliver has let a frame through. Format, size
 * and rate are kept per node, but buffers, queue, streaming flag and frame counter are shared by
 * the whole camera, so one node should stream at a time.
 */
#pragma once

#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/media/video_capture.h"

// A V4L2 camera in the kernel's place, for capture tests: nodes with YUYV (and optionally grey)
// frames of a first size and further ones, a few rates, each frame a counter pattern. Columns
// are split into 32 bands, band b white (Y 235) when bit b of the frame counter is set and
// black (Y 16) otherwise, chroma neutral, so the converted picture is exactly 0 or 255
// everywhere. A node may pad its rows, as some drivers do; the padding is mid-grey.
class FakeCamera : public KWVideoDeviceFiles {
 public:
  struct Node {
    std::string path;
    int32_t width = 640;
    int32_t height = 480;
    bool captures = true;
    // Bytes after each row's pixels.
    int32_t rowPadding = 0;
    // Sizes offered after width × height; a format request takes one of them.
    std::vector<KWCaptureSize> moreSizes = {};
    // Frame rates offered, frames a second; the first is the node's at first.
    std::vector<uint32_t> rates = {30};
    // Grey frames are offered after YUYV.
    bool grey = false;
  };

  explicit FakeCamera(std::vector<Node> nodes) : nodes_(std::move(nodes)) {
    // states_ runs parallel to nodes_: the same index names a node and its current settings. A
    // node without rates still starts at 30, though it enumerates none.
    for (const Node& node : nodes_)
      states_.push_back({V4L2_PIX_FMT_YUYV, node.width, node.height,
                         node.rates.empty() ? 30u : node.rates.front()});
    // The handler that was installed comes back in the destructor, so nested cameras must go in
    // reverse order of their making.
    previous_ = SetVideoDeviceFilesKW(this);
  }
  // The installed pointer is this object's address, which a copy would not share.
  FakeCamera(const FakeCamera&) = delete;
  FakeCamera& operator=(const FakeCamera&) = delete;
  ~FakeCamera() override { SetVideoDeviceFilesKW(previous_); }

  // The white-or-black level expected for column x of frame `counter` at `width`.
  static uint8_t Level(uint32_t counter, int32_t x, int32_t width) {
    // The product is taken in 64 bits so that wide pictures cannot overflow it. At width 640 a
    // band is 20 columns: x = 45 gives 45 * 32 / 640 = 2, so counter 5 (binary 101) makes it
    // white. x must lie in 0 to width - 1, which keeps the band, and so the shift, within 0 to 31.
    const int32_t band = static_cast<int32_t>(int64_t{x} * 32 / width);
    return (counter >> band) & 1 ? 255 : 0;
  }

  // Pulls the device away: every later call on an open node fails with ENODEV.
  void Unplug() { unplugged_ = true; }
  // The counter of the next frame delivered.
  uint32_t NextCounter() const { return counter_; }
  int OpenCount() const { return static_cast<int>(open_.size()); }

  std::vector<std::string> Nodes() override {
    std::vector<std::string> paths;
    for (const Node& node : nodes_)
      paths.push_back(node.path);
    return paths;
  }

  int Open(const char* path, int) override {
    for (size_t i = 0; i < nodes_.size(); ++i)
      if (nodes_[i].path == path && !unplugged_) {
        // Descriptors are not reused, so one that was closed stays unknown and later ioctls on it
        // fail with EBADF. Opening a path twice gives two descriptors for the same node.
        const int fd = nextFd_++;
        open_[fd] = i;
        return fd;
      }
    errno = ENOENT;
    return -1;
  }

  int Close(int fd) override {
    open_.erase(fd);
    return 0;
  }

  void* Mmap(size_t length, int, int, int fd, off_t offset) override {
    // The offset is the one VIDIOC_QUERYBUF gave out, and dividing by the step recovers the
    // buffer's index. The length must match the buffer exactly.
    const size_t index = static_cast<size_t>(offset) / kOffsetStep;
    if (!open_.count(fd) || index >= buffers_.size() || buffers_[index].size() != length)
      return MAP_FAILED;
    // The mapping is the vector's own storage, which is why Munmap has nothing to release. It is
    // good only until the next VIDIOC_REQBUFS or the end of the camera.
    return buffers_[index].data();
  }

  int Munmap(void*, size_t) override { return 0; }

  // Looks at the first entry only and ignores the timeout: with no frame ready it returns 0 at
  // once, as if the time had run out, so tests do not wait on the clock.
  int Poll(pollfd* fds, unsigned long, int) override {
    if (unplugged_) {
      fds->revents = POLLERR;
      return 1;
    }
    fds->revents = streaming_ && !queued_.empty() && ready_ > 0 ? POLLIN : 0;
    return fds->revents ? 1 : 0;
  }

  int Ioctl(int fd, unsigned long request, void* arg) override {
    auto it = open_.find(fd);
    if (it == open_.end()) {
      errno = EBADF;
      return -1;
    }
    if (unplugged_) {
      errno = ENODEV;
      return -1;
    }
    const Node& node = nodes_[it->second];
    State& state = states_[it->second];
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* caps = static_cast<v4l2_capability*>(arg);
        std::memset(caps, 0, sizeof(*caps));
        std::strcpy(reinterpret_cast<char*>(caps->driver), "fake");
        const uint32_t kinds =
            node.captures ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING : V4L2_CAP_VIDEO_OUTPUT;
        // V4L2_CAP_DEVICE_CAPS tells the reader that device_caps is filled in and describes this
        // node.
        caps->capabilities = kinds | V4L2_CAP_DEVICE_CAPS;
        caps->device_caps = kinds;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* desc = static_cast<v4l2_fmtdesc*>(arg);
        const std::vector<uint32_t> formats = Formats(node);
        // EINVAL past the last index is how V4L2 ends an enumeration; the size and interval lists
        // below end the same way.
        if (!node.captures || desc->index >= formats.size())
          return Fail(EINVAL);
        desc->pixelformat = formats[desc->index];
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* size = static_cast<v4l2_frmsizeenum*>(arg);
        const std::vector<KWCaptureSize> sizes = Sizes(node);
        if (size->index >= sizes.size() || !Offers(node, size->pixel_format))
          return Fail(EINVAL);
        size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        size->discrete.width = static_cast<uint32_t>(sizes[size->index].width);
        size->discrete.height = static_cast<uint32_t>(sizes[size->index].height);
        return 0;
      }
      case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* interval = static_cast<v4l2_frmivalenum*>(arg);
        if (interval->index >= node.rates.size() || !Offers(node, interval->pixel_format) ||
            !OffersSize(node, static_cast<int32_t>(interval->width),
                        static_cast<int32_t>(interval->height)))
          return Fail(EINVAL);
        interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        // An interval is seconds per frame, so a rate of 30 is reported as 1/30.
        interval->discrete = {1, node.rates[interval->index]};
        return 0;
      }
      case VIDIOC_G_FMT:
      case VIDIOC_S_FMT: {
        if (!node.captures)
          return Fail(EINVAL);
        auto* format = static_cast<v4l2_format*>(arg);
        if (request == VIDIOC_S_FMT) {
          // Buffers are sized for the format in force, so it may not change under a running
          // stream.
          if (streaming_)
            return Fail(EBUSY);
          v4l2_pix_format& asked = format->fmt.pix;
          // Pixel format and size are taken independently, and whichever is not offered keeps its
          // current value. The call still succeeds, and the caller learns from the reply what it
          // really got.
          if (Offers(node, asked.pixelformat))
            state.fourcc = asked.pixelformat;
          if (OffersSize(node, static_cast<int32_t>(asked.width),
                         static_cast<int32_t>(asked.height))) {
            state.width = static_cast<int32_t>(asked.width);
            state.height = static_cast<int32_t>(asked.height);
          }
        }
        format->fmt.pix.pixelformat = state.fourcc;
        format->fmt.pix.width = static_cast<uint32_t>(state.width);
        format->fmt.pix.height = static_cast<uint32_t>(state.height);
        format->fmt.pix.bytesperline = Stride(node, state);
        format->fmt.pix.sizeimage = FrameBytes(node, state);
        return 0;
      }
      case VIDIOC_G_PARM:
      case VIDIOC_S_PARM: {
        auto* parm = static_cast<v4l2_streamparm*>(arg);
        const v4l2_fract asked = parm->parm.capture.timeperframe;
        // Compares by cross-multiplying, so 1/30 and 2/60 both select 30 (60 == 30 * 2). A zero
        // numerator asks for nothing, and an unmatched rate leaves the current one, which the
        // reply reports.
        if (request == VIDIOC_S_PARM && asked.numerator > 0)
          for (uint32_t rate : node.rates)
            if (asked.denominator == rate * asked.numerator)
              state.rate = rate;
        parm->parm.capture.timeperframe = {1, state.rate};
        return 0;
      }
      case VIDIOC_REQBUFS: {
        auto* request = static_cast<v4l2_requestbuffers*>(arg);
        // Sizes come from the format at this moment, so the format has to be set first. Any queued
        // indices refer to the old buffers and are dropped with them.
        buffers_.assign(request->count, std::vector<uint8_t>(FrameBytes(node, state)));
        queued_.clear();
        return 0;
      }
      case VIDIOC_QUERYBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(arg);
        if (buffer->index >= buffers_.size())
          return Fail(EINVAL);
        buffer->length = FrameBytes(node, state);
        buffer->m.offset = buffer->index * kOffsetStep;
        return 0;
      }
      case VIDIOC_QBUF:
        queued_.push_back(static_cast<v4l2_buffer*>(arg)->index);
        return 0;
      case VIDIOC_DQBUF: {
        // One frame is ready each time the test lets one through.
        if (!streaming_ || queued_.empty() || ready_ == 0)
          return Fail(EAGAIN);
        // Frames let through before streaming starts are not lost; they wait in ready_ until a
        // buffer is queued and the stream is on.
        --ready_;
        auto* buffer = static_cast<v4l2_buffer*>(arg);
        buffer->index = queued_.front();
        queued_.erase(queued_.begin());
        // Painting happens here rather than in Deliver, so counters follow the order of dequeuing
        // without gaps. The first frame has counter 0 and is black throughout.
        Fill(node, state, buffers_[buffer->index], counter_++);
        buffer->bytesused = FrameBytes(node, state);
        buffer->flags = 0;
        return 0;
      }
      case VIDIOC_STREAMON:
        streaming_ = true;
        return 0;
      case VIDIOC_STREAMOFF:
        streaming_ = false;
        return 0;
      default:
        // ENOTTY is the usual answer to an ioctl a device does not implement.
        return Fail(ENOTTY);
    }
  }

  // Lets `frames` more frames be dequeued.
  void Deliver(int32_t frames = 1) { ready_ += frames; }

  // The format, size and rate node `index` delivers now.
  struct State {
    uint32_t fourcc;
    int32_t width;
    int32_t height;
    uint32_t rate;
  };
  const State& Current(size_t index) const { return states_[index]; }

 private:
  // Spaces the made-up mmap offsets: buffer 2 gets 2 * 16777216 = 33554432. They are only tokens
  // for Mmap to divide, so a frame may be larger than the step.
  static constexpr size_t kOffsetStep = 1u << 24;

  static int Fail(int error) {
    errno = error;
    return -1;
  }
  static std::vector<uint32_t> Formats(const Node& node) {
    std::vector<uint32_t> formats = {V4L2_PIX_FMT_YUYV};
    if (node.grey)
      formats.push_back(V4L2_PIX_FMT_GREY);
    return formats;
  }
  static bool Offers(const Node& node, uint32_t fourcc) {
    for (uint32_t offered : Formats(node))
      if (offered == fourcc)
        return true;
    return false;
  }
  static std::vector<KWCaptureSize> Sizes(const Node& node) {
    std::vector<KWCaptureSize> sizes = {{node.width, node.height}};
    sizes.insert(sizes.end(), node.moreSizes.begin(), node.moreSizes.end());
    return sizes;
  }
  static bool OffersSize(const Node& node, int32_t width, int32_t height) {
    for (const KWCaptureSize& size : Sizes(node))
      if (size.width == width && size.height == height)
        return true;
    return false;
  }
  static uint32_t PixelBytes(const State& state) {
    return state.fourcc == V4L2_PIX_FMT_GREY ? 1 : 2;
  }
  // Row length in bytes, padding included: 640 YUYV pixels with 64 bytes of padding give 640 * 2 +
  // 64 = 1344, and 480 such rows make a frame of 645120 bytes.
  static uint32_t Stride(const Node& node, const State& state) {
    return static_cast<uint32_t>(state.width) * PixelBytes(state) +
           static_cast<uint32_t>(node.rowPadding);
  }
  static uint32_t FrameBytes(const Node& node, const State& state) {
    return Stride(node, state) * static_cast<uint32_t>(state.height);
  }
  // `bytes` must hold at least FrameBytes for this same state, since rows are written without a
  // bounds check.
  static void Fill(const Node& node, const State& state, std::vector<uint8_t>& bytes,
                   uint32_t counter) {
    const uint32_t stride = Stride(node, state);
    const uint32_t pixel = PixelBytes(state);
    for (int32_t y = 0; y < state.height; ++y) {
      uint8_t* row = bytes.data() + static_cast<size_t>(y) * stride;
      for (int32_t x = 0; x < state.width; ++x) {
        // Luma is the first byte of each pixel in both formats. In YUYV the second byte is U or V
        // by turns, and 128 is neutral for either.
        row[x * pixel] = Level(counter, x, state.width) ? 235 : 16;
        if (pixel == 2)
          row[x * 2 + 1] = 128;
      }
      // Grey here shows up a reader that ignores the stride, because it matches neither black nor
      // white.
      std::memset(row + state.width * pixel, 128, stride - state.width * pixel);
    }
  }

  std::vector<Node> nodes_;
  std::vector<State> states_;
  KWVideoDeviceFiles* previous_ = nullptr;
  // Open descriptors, each with the index of its node in nodes_ and states_.
  std::map<int, size_t> open_;
  int nextFd_ = 1000;
  std::vector<std::vector<uint8_t>> buffers_;
  // Indices into buffers_, oldest first; frames are returned in the order their buffers were
  // queued.
  std::vector<uint32_t> queued_;
  bool streaming_ = false;
  bool unplugged_ = false;
  uint32_t counter_ = 0;
  int32_t ready_ = 0;
};
