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

// A V4L2 camera in the kernel's place, for capture tests: nodes with a fixed format and size,
// each frame a counter pattern. Columns are split into 32 bands, band b white (Y 235) when bit
// b of the frame counter is set and black (Y 16) otherwise, chroma neutral, so the converted
// picture is exactly 0 or 255 everywhere.
class FakeCamera : public KWVideoDeviceFiles {
 public:
  struct Node {
    std::string path;
    int32_t width = 640;
    int32_t height = 480;
    bool captures = true;
  };

  explicit FakeCamera(std::vector<Node> nodes) : nodes_(std::move(nodes)) {
    previous_ = SetVideoDeviceFilesKW(this);
  }
  FakeCamera(const FakeCamera&) = delete;
  FakeCamera& operator=(const FakeCamera&) = delete;
  ~FakeCamera() override { SetVideoDeviceFilesKW(previous_); }

  // The white-or-black level expected for column x of frame `counter` at `width`.
  static uint8_t Level(uint32_t counter, int32_t x, int32_t width) {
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
    const size_t index = static_cast<size_t>(offset) / kOffsetStep;
    if (!open_.count(fd) || index >= buffers_.size() || buffers_[index].size() != length)
      return MAP_FAILED;
    return buffers_[index].data();
  }

  int Munmap(void*, size_t) override { return 0; }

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
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* caps = static_cast<v4l2_capability*>(arg);
        std::memset(caps, 0, sizeof(*caps));
        std::strcpy(reinterpret_cast<char*>(caps->driver), "fake");
        const uint32_t kinds =
            node.captures ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING : V4L2_CAP_VIDEO_OUTPUT;
        caps->capabilities = kinds | V4L2_CAP_DEVICE_CAPS;
        caps->device_caps = kinds;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* desc = static_cast<v4l2_fmtdesc*>(arg);
        if (!node.captures || desc->index > 0)
          return Fail(EINVAL);
        desc->pixelformat = V4L2_PIX_FMT_YUYV;
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* size = static_cast<v4l2_frmsizeenum*>(arg);
        if (size->index > 0 || size->pixel_format != V4L2_PIX_FMT_YUYV)
          return Fail(EINVAL);
        size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        size->discrete.width = static_cast<uint32_t>(node.width);
        size->discrete.height = static_cast<uint32_t>(node.height);
        return 0;
      }
      case VIDIOC_G_FMT:
      case VIDIOC_S_FMT: {
        if (!node.captures)
          return Fail(EINVAL);
        auto* format = static_cast<v4l2_format*>(arg);
        format->fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
        format->fmt.pix.width = static_cast<uint32_t>(node.width);
        format->fmt.pix.height = static_cast<uint32_t>(node.height);
        format->fmt.pix.bytesperline = static_cast<uint32_t>(node.width) * 2;
        format->fmt.pix.sizeimage = FrameBytes(node);
        return 0;
      }
      case VIDIOC_G_PARM:
      case VIDIOC_S_PARM: {
        auto* parm = static_cast<v4l2_streamparm*>(arg);
        parm->parm.capture.timeperframe = {1, 30};
        return 0;
      }
      case VIDIOC_REQBUFS: {
        auto* request = static_cast<v4l2_requestbuffers*>(arg);
        buffers_.assign(request->count, std::vector<uint8_t>(FrameBytes(node)));
        queued_.clear();
        return 0;
      }
      case VIDIOC_QUERYBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(arg);
        if (buffer->index >= buffers_.size())
          return Fail(EINVAL);
        buffer->length = FrameBytes(node);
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
        --ready_;
        auto* buffer = static_cast<v4l2_buffer*>(arg);
        buffer->index = queued_.front();
        queued_.erase(queued_.begin());
        Fill(node, buffers_[buffer->index], counter_++);
        buffer->bytesused = FrameBytes(node);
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
        return Fail(ENOTTY);
    }
  }

  // Lets `frames` more frames be dequeued.
  void Deliver(int32_t frames = 1) { ready_ += frames; }

 private:
  static constexpr size_t kOffsetStep = 1u << 24;

  static int Fail(int error) {
    errno = error;
    return -1;
  }
  static uint32_t FrameBytes(const Node& node) {
    return static_cast<uint32_t>(node.width * node.height * 2);
  }
  static void Fill(const Node& node, std::vector<uint8_t>& bytes, uint32_t counter) {
    for (int32_t y = 0; y < node.height; ++y) {
      uint8_t* row = bytes.data() + static_cast<size_t>(y) * node.width * 2;
      for (int32_t x = 0; x < node.width; ++x) {
        row[x * 2] = Level(counter, x, node.width) ? 235 : 16;
        row[x * 2 + 1] = 128;
      }
    }
  }

  std::vector<Node> nodes_;
  KWVideoDeviceFiles* previous_ = nullptr;
  std::map<int, size_t> open_;
  int nextFd_ = 1000;
  std::vector<std::vector<uint8_t>> buffers_;
  std::vector<uint32_t> queued_;
  bool streaming_ = false;
  bool unplugged_ = false;
  uint32_t counter_ = 0;
  int32_t ready_ = 0;
};
