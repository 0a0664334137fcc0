// The image store: the interface's pictures decoded once and handed out as copies, so that a
// palette redrawing an icon on every tick does not read and decode its file each time.

#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "platform/kw/bitmap.h"
#include "platform/kw/env.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/path.h"
#include "platform/ui/palette.h"

namespace {

struct BitmapDeleter {
  void operator()(KWNativeBitmap* bitmap) const { FreeNativeBitmapKW(bitmap); }
};
using BitmapPtr = std::unique_ptr<KWNativeBitmap, BitmapDeleter>;

// A null entry remembers an image that could not be read, so it is neither read nor reported
// again.
std::map<int32_t, BitmapPtr>& Store() {
  static std::map<int32_t, BitmapPtr> store;
  return store;
}

bool GuiAvailable() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()); }

std::string ImageFolder() { return kw::JoinPath(GetEnvKW().appFolder, "Data/Images"); }

std::string ImagePath(int32_t id) {
  return kw::JoinPath(ImageFolder(), std::to_string(id) + ".png");
}

BitmapPtr Decode(const std::string& path) {
  QImage image(QString::fromStdString(path));
  if (image.isNull())
    return nullptr;
  image = image.convertToFormat(QImage::Format_RGB32);
  BitmapPtr bitmap(AllocNativeBitmapKW(32, image.width(), image.height()));
  if (!bitmap)
    return nullptr;
  const size_t rowBytes = static_cast<size_t>(image.width()) * 4;
  for (int32_t y = 0; y < bitmap->height; ++y)
    std::memcpy(bitmap->bits + y * bitmap->rowBytes, image.constScanLine(y), rowBytes);
  return bitmap;
}

const KWNativeBitmap* Find(int32_t id) {
  auto& store = Store();
  auto found = store.find(id);
  if (found == store.end()) {
    const std::string path = ImagePath(id);
    BitmapPtr bitmap = Decode(path);
    if (!bitmap)
      HdcMessageRun("vandrel: the image %s is missing or unreadable\n", path.c_str());
    found = store.emplace(id, std::move(bitmap)).first;
  }
  return found->second.get();
}

bool IsProgressIcon(int32_t id) { return id >= kKWFirstProgressIcon && id <= kKWLastProgressIcon; }

// The id an image file is named after: digits only, ".png".
bool ImageId(const std::filesystem::path& file, int32_t* id) {
  if (file.extension() != ".png")
    return false;
  const std::string stem = file.stem().string();
  if (stem.empty() || stem.size() > 9)
    return false;
  int32_t value = 0;
  for (const char c : stem) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + (c - '0');
  }
  *id = value;
  return true;
}

}  // namespace

KWNativeBitmap* LoadImageKW(int32_t id) {
  if (!GuiAvailable())
    return nullptr;
  const KWNativeBitmap* image = Find(id);
  if (image == nullptr)
    return nullptr;
  KWNativeBitmap* copy = AllocNativeBitmapKW(32, image->width, image->height);
  if (copy != nullptr)
    std::memcpy(copy->bits, image->bits, static_cast<size_t>(image->rowBytes) * image->height);
  return copy;
}

int32_t LoadImageSetKW(KWImageSet set) {
  if (!GuiAvailable())
    return 0;
  const std::string folder = ImageFolder();
  std::error_code error;
  std::filesystem::directory_iterator files(folder, error);
  if (error) {
    HdcMessageRun("vandrel: cannot read the image folder %s: %s\n", folder.c_str(),
                  error.message().c_str());
    return 0;
  }
  int32_t count = 0;
  for (const auto& entry : files) {
    int32_t id = 0;
    if (!ImageId(entry.path(), &id) || IsProgressIcon(id) != (set == kKWProgressIcons))
      continue;
    if (Find(id) != nullptr)
      ++count;
  }
  return count;
}

void FreeImageStoreKW() { Store().clear(); }

namespace {

// The bitmaps the memory display marks, with the memory they were marked at: a bitmap freed
// and another allocated at its address is a new one.
struct RamMark {
  const uint8_t* data;
  int64_t bytes;
};
std::map<const KWBitmap*, RamMark>& RamMarks() {
  static std::map<const KWBitmap*, RamMark> marks;
  return marks;
}

}  // namespace

void DisplayRamInBitmapKW(const KWBitmap* bitmap, int32_t show) {
  auto& marks = RamMarks();
  if (bitmap == nullptr) {
    if (!show)
      marks.clear();
    return;
  }
  if (!show) {
    marks.erase(bitmap);
    return;
  }
  const RamMark mark{bitmap->data, bitmap->rowBytes * bitmap->height};
  auto found = marks.find(bitmap);
  if (found != marks.end() && found->second.data == mark.data && found->second.bytes == mark.bytes)
    return;
  marks[bitmap] = mark;
  HdcMessageRun("vandrel: memory display: %d x %d bitmap of type %d, %lld bytes at %p\n",
                bitmap->width, bitmap->height, static_cast<int>(bitmap->type),
                static_cast<long long>(mark.bytes), static_cast<const void*>(bitmap->data));
}

bool IsRamDisplayedInBitmapKW(const KWBitmap* bitmap) {
  return bitmap != nullptr && RamMarks().count(bitmap) != 0;
}

int32_t RamDisplayedBitmapsKW() { return static_cast<int32_t>(RamMarks().size()); }
