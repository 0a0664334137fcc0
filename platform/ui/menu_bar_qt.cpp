#include "platform/ui/menu_bar_qt.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>
#include <QString>
#include <QTimer>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/kw/ascii.h"
#include "platform/kw/boundary.h"
#include "platform/kw/event.h"
#include "platform/kw/key_section.h"
#include "platform/kw/menu.h"
#include "platform/ui/application.h"

namespace {

// One action shown for an entry of the model: the entry and the text it was last shown with.
struct ShownAction {
  QPointer<QAction> action;
  const KWMenu* item = nullptr;
  bool top = false;
  std::string text;
};

// Main thread only. The actions point into the model; they are trusted only while the model's
// structure is the one they were built from.
struct MenuBarView {
  QPointer<QMainWindow> window;
  KWCApplication* app = nullptr;
  uint64_t builtGeneration = 0;
  bool rebuildQueued = false;
  std::vector<ShownAction> actions;
  // Every menu of the bar, submenus too.
  std::vector<QPointer<QMenu>> menus;
};

MenuBarView& View() {
  static MenuBarView view;
  return view;
}

bool Attached() { return !View().window.isNull(); }

// An action of a menu built from an older structure may still be on screen (a menu that was
// open while the model changed): its item counts only if it is still in the bar unchanged.
bool StillValid(const KWMenu* item, uint64_t generation, uint32_t command) {
  if (generation == GetMenuBarGenerationKW())
    return true;
  return MenuInBarKW(item) && item->command == command;
}

// The model's texts are plain: an ampersand is shown as one, not taken as a mnemonic.
QString Plain(const std::string& text) {
  return QString::fromStdString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString ItemText(const KWMenu& item) {
  QString text = Plain(item.text);
  if (item.isMenu || item.section == nullptr)
    return text;
  for (const KWKeyBinding& binding : item.section->bindings) {
    if (binding.command != item.command)
      continue;
    const std::string keys = KeyBindingTextKW(binding);
    if (!keys.empty())
      return text + '\t' + QString::fromStdString(keys);
  }
  return text;
}

// The titles of the bar with their mnemonics: a title that names its own (an ampersand before
// a letter) keeps it; the others get their first letter that no title before them took, so
// that Alt and a letter opens every menu that has one left.
std::vector<QString> BarTitles() {
  const auto& bar = GetMenuBarKW();
  std::set<char> taken;
  for (const auto& top : bar) {
    const std::string& text = top->text;
    const size_t mark = text.find('&');
    if (mark != std::string::npos && mark + 1 < text.size() && text[mark + 1] != '&')
      taken.insert(kw::ToLowerASCII(text[mark + 1]));
  }
  std::vector<QString> titles;
  for (const auto& top : bar) {
    const std::string& text = top->text;
    if (text.find('&') != std::string::npos) {
      titles.push_back(QString::fromStdString(text));
      continue;
    }
    std::string title = text;
    for (size_t i = 0; i < text.size(); ++i) {
      const char letter = kw::ToLowerASCII(text[i]);
      if (kw::IsAlphaASCII(text[i]) && taken.insert(letter).second) {
        title.insert(i, 1, '&');
        break;
      }
    }
    titles.push_back(QString::fromStdString(title));
  }
  return titles;
}

bool AnyMenuOpen() {
  for (const QPointer<QMenu>& menu : View().menus)
    if (!menu.isNull() && menu->isVisible())
      return true;
  return false;
}

// Shows the model's texts, enabling and checks on the actions in place. After a change of
// structure that waits for a menu to close, the entries still in the bar are kept up too.
void SyncStates() {
  MenuBarView& view = View();
  const bool current = view.builtGeneration == GetMenuBarGenerationKW();
  std::vector<QString> titles;
  for (ShownAction& shown : view.actions) {
    if (shown.action.isNull() || (!current && !MenuInBarKW(shown.item)))
      continue;
    const KWMenu* item = shown.item;
    QAction* action = shown.action.data();
    if (action->isEnabled() != item->enabled)
      action->setEnabled(item->enabled);
    if (shown.top && action->isVisible() != item->shown)
      action->setVisible(item->shown);
    if (!item->isMenu && item->checked != action->isChecked()) {
      action->setCheckable(item->checked || action->isCheckable());
      action->setChecked(item->checked);
    }
    if (shown.text == item->text)
      continue;
    shown.text = item->text;
    if (!shown.top) {
      action->setText(ItemText(*item));
      continue;
    }
    if (!current)
      continue;  // the titles' mnemonics are shared out again with the rebuild
    if (titles.empty())
      titles = BarTitles();
    const auto& bar = GetMenuBarKW();
    for (size_t i = 0; i < bar.size(); ++i)
      if (bar[i].get() == item)
        action->setText(titles[i]);
  }
}

void MenuAboutToShow(KWMenu* menu, uint64_t generation) {
  MenuBarView& view = View();
  // Menus carry no command: 0 is what a still valid one has.
  if (view.app == nullptr || !StillValid(menu, generation, 0))
    return;
  KWEvent event;
  event.type = kKWEventMenuInit;
  event.menu = menu;
  view.app->SendEvent(&event);
  SyncStates();
}

void QueueRebuild();

void Fill(QMenu* qtMenu, KWMenu* menu, uint64_t generation) {
  MenuBarView& view = View();
  view.menus.emplace_back(qtMenu);
  QObject::connect(qtMenu, &QMenu::aboutToShow,
                   [menu, generation] { MenuAboutToShow(menu, generation); });
  // A change of structure that came while the menu was open is shown once it has closed.
  QObject::connect(qtMenu, &QMenu::aboutToHide, [] {
    if (View().builtGeneration != GetMenuBarGenerationKW())
      QueueRebuild();
  });
  for (const std::unique_ptr<KWMenu>& child : menu->items) {
    KWMenu* item = child.get();
    if (item->separator) {
      qtMenu->addSeparator();
      continue;
    }
    if (item->isMenu) {
      QMenu* sub = qtMenu->addMenu(ItemText(*item));
      view.actions.push_back({sub->menuAction(), item, false, item->text});
      Fill(sub, item, generation);
      continue;
    }
    QAction* action = qtMenu->addAction(ItemText(*item));
    view.actions.push_back({action, item, false, item->text});
    const uint32_t command = item->command;
    QObject::connect(action, &QAction::triggered, [item, generation, command] {
      if (StillValid(item, generation, command))
        RunCommandAtBoundaryKW(item->text, [item] { ChooseMenuItemKW(item); });
    });
  }
}

// Builds the bar from the model again, unless one of its menus is open: clearing the bar then
// would take the menu from under the user. The menu's closing asks again.
void Rebuild() {
  MenuBarView& view = View();
  view.rebuildQueued = false;
  if (!Attached() || AnyMenuOpen())
    return;
  QMenuBar* bar = view.window->menuBar();
  bar->clear();
  // The old menus are hidden; they go when the event loop next runs, after the choice that
  // may have led here has returned.
  for (QPointer<QMenu>& menu : view.menus) {
    if (!menu.isNull())
      menu->deleteLater();
  }
  view.menus.clear();
  view.actions.clear();
  const uint64_t generation = GetMenuBarGenerationKW();
  view.builtGeneration = generation;
  const std::vector<QString> titles = BarTitles();
  const auto& model = GetMenuBarKW();
  for (size_t i = 0; i < model.size(); ++i) {
    KWMenu* top = model[i].get();
    auto* qtMenu = new QMenu(titles[i], bar);
    bar->addMenu(qtMenu);
    view.actions.push_back({qtMenu->menuAction(), top, true, top->text});
    Fill(qtMenu, top, generation);
  }
  SyncStates();
}

void QueueRebuild() {
  MenuBarView& view = View();
  if (!Attached() || view.rebuildQueued)
    return;
  view.rebuildQueued = true;
  QTimer::singleShot(0, view.window.data(), [] { Rebuild(); });
}

void ModelChanged(KWMenuChange change) {
  MenuBarView& view = View();
  if (!Attached())
    return;
  if (change == kKWMenuStructureChanged && view.builtGeneration != GetMenuBarGenerationKW())
    QueueRebuild();
  SyncStates();
}

// The bar's look, without taking the keyboard on Alt pressed and released alone. Alt is a
// modifier of this application's clicks and drags, and the window manager's (a window moved
// with Alt and a drag, Alt+Tab): the press and release reach the application with nothing
// between, and the bar would hold the keyboard from then on, every Escape, arrow and Return
// going to it instead of the views. Alt with a menu's letter still opens the menu.
class MenuBarStyle final : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* answer) const override {
    if (hint == QStyle::SH_MenuBar_AltKeyNavigation)
      return 0;
    return QProxyStyle::styleHint(hint, option, widget, answer);
  }
};

}  // namespace

void AttachMenuBarKW(QMainWindow* window, KWCApplication* app) {
  MenuBarView& view = View();
  if (window != nullptr && dynamic_cast<MenuBarStyle*>(window->menuBar()->style()) == nullptr) {
    // Owned by the bar, which outlives its use of it.
    auto* style = new MenuBarStyle;
    style->setParent(window->menuBar());
    window->menuBar()->setStyle(style);
  }
  view.window = window;
  view.app = app;
  view.rebuildQueued = false;
  SetMenuBarObserverKW(&ModelChanged);
  Rebuild();
}

void DetachMenuBarKW() {
  SetMenuBarObserverKW(nullptr);
  MenuBarView& view = View();
  view.window = nullptr;
  view.app = nullptr;
  view.actions.clear();
  view.menus.clear();
  view.rebuildQueued = false;
}
