#include "platform/ui/palette.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "platform/kw/env.h"
#include "platform/kw/path.h"
#include "platform/ui/modal_scope.h"

namespace {

// Widgets need a widget application; painting text needs at least a GUI application.
bool WidgetsAvailable() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }
bool GuiAvailable() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()); }

// A QImage over the bitmap's own pixels, so painting writes straight into them; null image
// for a depth Qt cannot paint or a row length it cannot address.
QImage WrapBitmap(KWNativeBitmap* bitmap) {
  if (bitmap == nullptr || bitmap->bits == nullptr ||
      bitmap->rowBytes > std::numeric_limits<int>::max())
    return QImage();
  QImage::Format format = QImage::Format_Invalid;
  switch (bitmap->depth) {
    case 16: format = QImage::Format_RGB555; break;
    case 24: format = QImage::Format_BGR888; break;
    case 32: format = QImage::Format_RGB32; break;
    default: return QImage();
  }
  return QImage(bitmap->bits, bitmap->width, bitmap->height,
                static_cast<qsizetype>(bitmap->rowBytes), format);
}

class GadgetWidget : public QWidget {
 public:
  GadgetWidget(KWNativeBitmap* bitmap, QWidget* parent) : QWidget(parent), bitmap_(bitmap) {
    setFixedSize(bitmap->width, bitmap->height);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(0, 0, WrapBitmap(bitmap_));
  }

 private:
  KWNativeBitmap* bitmap_;
};

}  // namespace

// The window hands close requests (close button, Escape) to the palette's owner.
class KWPaletteWindow : public QDialog {
 public:
  explicit KWPaletteWindow(KWCPalette& palette) : palette_(palette) {}

  void reject() override { palette_.CloseRequested(); }

 private:
  KWCPalette& palette_;
};

struct KWCPalette::Impl {
  std::string name;
  std::string title;
  int32_t width = 1;
  int32_t height = 1;
  uint32_t flags = 0;
  bool drawn = false;
  bool inModal = false;
  KWNativeBitmap* bitmap = nullptr;
  std::unique_ptr<KWPaletteWindow> window;
  GadgetWidget* gadget = nullptr;  // owned by the window

  ~Impl() {
    window.reset();
    FreeNativeBitmapKW(bitmap);
  }
};

KWCPalette::KWCPalette(const char* name, int32_t width, int32_t height, uint32_t flags)
    : impl_(std::make_unique<Impl>()) {
  impl_->name = name ? name : "";
  impl_->title = impl_->name;
  impl_->width = std::max<int32_t>(width, 1);
  impl_->height = std::max<int32_t>(height, 1);
  impl_->flags = flags;
}

KWCPalette::~KWCPalette() = default;

void KWCPalette::DrawGadget(KWNativeBitmap*) {}

void KWCPalette::CloseRequested() { Close(0); }

void KWCPalette::Show() {
  if (!EnsureWindow())
    return;
  if (!impl_->drawn)
    Refresh();
  impl_->window->show();
  impl_->window->raise();
}

void KWCPalette::Hide() {
  if (impl_->window)
    impl_->window->hide();
}

bool KWCPalette::IsVisible() const { return impl_->window && impl_->window->isVisible(); }

void KWCPalette::Refresh() {
  if (!EnsureWindow())
    return;
  DrawGadget(impl_->bitmap);
  impl_->drawn = true;
  if (impl_->window->isVisible())
    impl_->gadget->repaint();
  else
    impl_->gadget->update();
}

int32_t KWCPalette::DoModal() {
  if (impl_->inModal || !EnsureWindow())
    return 0;
  if (!impl_->drawn)
    Refresh();
  KWModalScope modal;
  impl_->inModal = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{impl_->inModal};
  impl_->window->setModal(true);
  return static_cast<int32_t>(impl_->window->exec());
}

void KWCPalette::Close(int32_t result) {
  if (impl_->window)
    impl_->window->done(result);
}

const char* KWCPalette::GetName() const { return impl_->name.c_str(); }

void KWCPalette::SetTitle(const char* title) {
  impl_->title = title ? title : "";
  if (impl_->window)
    impl_->window->setWindowTitle(QString::fromStdString(impl_->title));
}

int32_t KWCPalette::GetGadgetWidth() const { return impl_->width; }
int32_t KWCPalette::GetGadgetHeight() const { return impl_->height; }

bool KWCPalette::EnsureWindow() {
  Impl& impl = *impl_;
  if (impl.window)
    return true;
  if (!WidgetsAvailable())
    return false;
  if (impl.bitmap == nullptr)
    impl.bitmap = AllocNativeBitmapKW(32, impl.width, impl.height);
  if (impl.bitmap == nullptr)
    return false;
  impl.window = std::make_unique<KWPaletteWindow>(*this);
  impl.window->setWindowTitle(QString::fromStdString(impl.title));
  if (impl.flags & kKWPaletteFrameless)
    impl.window->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  auto* layout = new QVBoxLayout(impl.window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  impl.gadget = new GadgetWidget(impl.bitmap, impl.window.get());
  layout->addWidget(impl.gadget);
  return true;
}

void DrawTextKW(KWNativeBitmap* bitmap, int32_t x, int32_t y, const char* text, uint32_t rgb) {
  if (text == nullptr || *text == '\0' || !GuiAvailable())
    return;
  QImage image = WrapBitmap(bitmap);
  if (image.isNull())
    return;
  QPainter painter(&image);
  painter.setPen(QColor::fromRgb(rgb & 0xffffffu));
  painter.setFont(QGuiApplication::font());
  const QFontMetrics metrics(painter.font());
  painter.drawText(x, y + metrics.ascent(), QString::fromUtf8(text));
}

int32_t TextWidthKW(const char* text) {
  if (text == nullptr || !GuiAvailable())
    return 0;
  const QFontMetrics metrics(QGuiApplication::font());
  return static_cast<int32_t>(metrics.horizontalAdvance(QString::fromUtf8(text)));
}

int32_t TextHeightKW() {
  if (!GuiAvailable())
    return 0;
  return static_cast<int32_t>(QFontMetrics(QGuiApplication::font()).height());
}

KWNativeBitmap* LoadImageKW(int32_t id) {
  if (!GuiAvailable())
    return nullptr;
  const std::string path =
      kw::JoinPath(GetEnvKW().appFolder, "Data/Images/" + std::to_string(id) + ".png");
  QImage image(QString::fromStdString(path));
  if (image.isNull())
    return nullptr;
  image = image.convertToFormat(QImage::Format_RGB32);
  KWNativeBitmap* bitmap = AllocNativeBitmapKW(32, image.width(), image.height());
  if (bitmap == nullptr)
    return nullptr;
  const size_t rowBytes = static_cast<size_t>(image.width()) * 4;
  for (int32_t y = 0; y < bitmap->height; ++y)
    std::memcpy(bitmap->bits + y * bitmap->rowBytes, image.constScanLine(y), rowBytes);
  return bitmap;
}

void GetAvailableFontsKW(std::vector<std::string>* list, int32_t scalable, int32_t) {
  if (list == nullptr)
    return;
  list->clear();
  if (!GuiAvailable())
    return;
  for (const QString& family : QFontDatabase::families()) {
    if (scalable && !QFontDatabase::isScalable(family))
      continue;
    list->push_back(family.toStdString());
  }
}

void FreeFontListKW(std::vector<std::string>* list) {
  if (list == nullptr)
    return;
  list->clear();
  list->shrink_to_fit();
}

int32_t OpenURLKW(const char* url) {
  if (url == nullptr || *url == '\0' || !GuiAvailable())
    return 0;
  const QUrl address(QString::fromUtf8(url), QUrl::StrictMode);
  if (!address.isValid() || address.scheme().isEmpty())
    return 0;
  return QDesktopServices::openUrl(address) ? 1 : 0;
}
