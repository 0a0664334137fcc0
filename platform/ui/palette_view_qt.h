#pragma once

// Internal to platform/ui: the Qt side of the palette records, shared by its three parts:
// palette_view_qt.cpp (the windows, and the calls of palette_view.h), palette_item_widgets_qt.cpp
// (the widgets of the items) and palette_window_place_qt.cpp (where a floating window opens
// the first time).

#include <QColor>
#include <QMetaObject>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QSize>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "platform/kw/boundary.h"
#include "platform/kw/rect.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette_view.h"

bool WidgetsAvailable();

// What a palette's widget hands the system is one command of the user's: an internal error
// stops it, not the application, and never unwinds through Qt.
template <class Body>
void AsCommand(const KWPalette* palette, const KWItem* item, Body&& body) {
  RunCommandAtBoundaryKW([palette, item] { return PaletteCommandNameKW(palette, item); },
                         std::forward<Body>(body));
}

class PalettePage : public QWidget {
 public:
  explicit PalettePage(KWPalette* palette) : palette_(palette) {}
  void Forget() { palette_ = nullptr; }
  KWPalette* Palette() const { return palette_; }
  // A window opens holding all of its items, even where its owner lets it shrink.
  QSize sizeHint() const override {
    if (palette_ == nullptr)
      return QWidget::sizeHint();
    return QSize(palette_->GetContentWidth(), palette_->GetContentHeight()).expandedTo(minimumSize());
  }

 protected:
  // The owner hears of a new size once the layout has settled (not from inside it): it may
  // place its items anew, which sets this page's least size again.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (palette_ == nullptr || event->size() == event->oldSize())
      return;
    QMetaObject::invokeMethod(
        this,
        [this] {
          KWPalette* palette = palette_;
          if (palette == nullptr)
            return;
          const int32_t w = width();
          const int32_t h = height();
          AsCommand(palette, nullptr, [palette, w, h] { InjectPageSizedKW(palette, w, h); });
        },
        Qt::QueuedConnection);
  }
  void paintEvent(QPaintEvent* event) override {
    QWidget::paintEvent(event);
    if (palette_ == nullptr || palette_->hilite == 0)
      return;
    QPainter painter(this);
    painter.setPen(QColor::fromRgb(GetStylePenKW(kKWPenHilight)));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }

 private:
  KWPalette* palette_;
};

class KWPaletteView;
void ForgetNewPlace(const KWPaletteView* view);

// The Qt side of one palette record: for a palette its page of widgets, for a group the tab
// widget of its members' pages, and for a top-level record the window holding them.
class KWPaletteView {
 public:
  explicit KWPaletteView(KWPalette* palette) : palette_(palette) {}
  ~KWPaletteView();
  KWPaletteView(const KWPaletteView&) = delete;
  KWPaletteView& operator=(const KWPaletteView&) = delete;

  QWidget* Page() {
    if (page_ == nullptr) {
      page_ = new PalettePage(palette_);
      page_->setAutoFillBackground(true);
      ApplyColours();
      RebuildItems();
    }
    return page_;
  }

  // The page's colours from the style pens.
  void ApplyColours() {
    if (page_ == nullptr)
      return;
    QPalette colours = page_->palette();
    colours.setColor(QPalette::Window, QColor::fromRgb(GetStylePenKW(kKWPenWindowBackground)));
    // Labels and the texts of check boxes and radio buttons sit on the page's dark background,
    // so they take the scheme's text colour, as the labels the palette draws itself do; fields
    // keep their own light base and dark text.
    const uint32_t text = GetStylePenKW(kKWPenDarkText);
    colours.setColor(QPalette::Active, QPalette::WindowText, QColor::fromRgb(text));
    colours.setColor(QPalette::Inactive, QPalette::WindowText, QColor::fromRgb(text));
    colours.setColor(QPalette::Disabled, QPalette::WindowText, QColor::fromRgb(DisableColorKW(text)));
    page_->setPalette(colours);
    page_->update();
  }

  QWidget* Window();
  // A floating window made before the main window existed becomes one of its windows.
  void AdoptByMainWindow();
  // A floating palette's first place, unless the user gave it one.
  void PlaceFirstTime(QWidget* window);
  // The place beside the picture as it shows now, in the record's frame; the picture (or where
  // it is taken to be) that the place keeps off.
  QRect PlaceBesidePicture(QWidget* window);
  // A sub-palette's page goes onto its host's page, at its origin, shown as its record says.
  void Embed();
  void RepaintPage() {
    if (page_ != nullptr)
      page_->update();
  }
  void Sync();
  void RebuildItems();
  // Puts the existing widgets where their items are now.
  void PlaceItems() {
    if (page_ == nullptr)
      return;
    for (auto& [item, widget] : widgets_) {
      widget->setGeometry(item->left, item->top, item->width, item->height);
      widget->update();
    }
    SetLeastPageSize();
  }
  void SyncItem(KWItem* item);
  // Escape in `field`: it shows its item's value again, as last confirmed, with nothing typed
  // left to report. False when the field is not this page's.
  bool RevertField(QWidget* field);
  void RepaintItem(KWItem* item) {
    auto found = widgets_.find(item);
    if (found != widgets_.end() && found->second->isVisible())
      found->second->repaint();
  }
  // A palette comes to the front without the keyboard: keys stay with the main window. Only
  // a modal loop gives its dialog the keyboard (Focus).
  void Activate() {
    if (window_ != nullptr)
      window_->raise();
  }
  void Focus() {
    if (window_ != nullptr) {
      window_->raise();
      window_->activateWindow();
    }
  }
  QWidget* Top() { return window_; }
  KWRectT<int32_t> Frame() const { return palette_->frame; }
  QWidget* WidgetOf(KWItem* item) const {
    auto found = widgets_.find(item);
    return found != widgets_.end() ? found->second : nullptr;
  }
  int32_t ShownTabs() const {
    if (tabs_ == nullptr)
      return 0;
    int32_t count = 0;
    for (int i = 0; i < tabs_->count(); ++i)
      count += tabs_->isTabVisible(i) ? 1 : 0;
    return count;
  }

 private:
  QWidget* MakeWidget(KWItem* item);
  QWidget* MakeItemWidget(KWItem* item);
  // The content, less what the owner gives back when the page is made smaller.
  void SetLeastPageSize() {
    page_->setMinimumSize(
        std::max(1, palette_->GetContentWidth() - std::max(0, palette_->shrinkWidth)),
        std::max(1, palette_->GetContentHeight() - std::max(0, palette_->shrinkHeight)));
  }

  KWPalette* palette_;
  QWidget* window_ = nullptr;
  PalettePage* page_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  bool syncing_ = false;
  // Whether the window has had its place beside the main window (or one of the user's).
  bool placed_ = false;
  std::map<KWItem*, QWidget*> widgets_;
};

// The view of a palette record, made for it when `make` (null without a widget application).
KWPaletteView* ViewOf(KWPalette* palette, bool make);
// Whether `window` is the top-level window of a floating palette or a dialog of a record.
bool IsPaletteWindowQt(const QWidget* window);
// The same for a floating palette: not a dialog the application waits on, which is closed
// before the user looks at the palettes and the picture again.
bool IsFloatingPaletteWindowQt(const QWidget* window);
// A floating window closing during the step the application takes now: windows placed
// meanwhile keep off its place.
void RememberLeavingPlace(KWPalette* palette, const QWidget* window);
// An item's widget about to go: it no longer reaches its item.
void ForgetItemWidgetQt(QWidget* widget);
