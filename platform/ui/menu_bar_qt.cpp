#include "platform/ui/menu_bar_qt.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <string>
#include <utility>
#include <vector>

#include "platform/kw/event.h"
#include "platform/kw/key_section.h"
#include "platform/kw/menu.h"
#include "platform/ui/application.h"

namespace {

// Main thread only. The actions point into the model; they are trusted only while the model's
// structure is the one they were built from.
struct MenuBarView {
  QPointer<QMainWindow> window;
  KWCApplication* app = nullptr;
  uint64_t builtGeneration = 0;
  bool rebuildQueued = false;
  std::vector<std::pair<QPointer<QAction>, const KWMenu*>> actions;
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

QString ItemText(const KWMenu& item) {
  QString text = QString::fromStdString(item.text);
  if (item.section == nullptr)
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

void SyncStates() {
  MenuBarView& view = View();
  if (view.builtGeneration != GetMenuBarGenerationKW())
    return;
  for (const auto& [action, item] : view.actions) {
    if (action.isNull())
      continue;
    action->setEnabled(item->enabled);
    if (!item->isMenu) {
      action->setCheckable(item->checked || action->isCheckable());
      action->setChecked(item->checked);
    }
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

void Fill(QMenu* qtMenu, KWMenu* menu, uint64_t generation) {
  MenuBarView& view = View();
  QObject::connect(qtMenu, &QMenu::aboutToShow,
                   [menu, generation] { MenuAboutToShow(menu, generation); });
  for (const std::unique_ptr<KWMenu>& child : menu->items) {
    KWMenu* item = child.get();
    if (item->separator) {
      qtMenu->addSeparator();
      continue;
    }
    if (item->isMenu) {
      QMenu* sub = qtMenu->addMenu(QString::fromStdString(item->text));
      view.actions.emplace_back(sub->menuAction(), item);
      Fill(sub, item, generation);
      continue;
    }
    QAction* action = qtMenu->addAction(ItemText(*item));
    view.actions.emplace_back(action, item);
    const uint32_t command = item->command;
    QObject::connect(action, &QAction::triggered, [item, generation, command] {
      if (StillValid(item, generation, command))
        ChooseMenuItemKW(item);
    });
  }
}

void Rebuild() {
  MenuBarView& view = View();
  view.rebuildQueued = false;
  if (!Attached())
    return;
  QMenuBar* bar = view.window->menuBar();
  bar->clear();
  // A menu may be on screen right now (the model changed while it was opening): it goes
  // when the event loop next runs, not under its own feet.
  for (QPointer<QMenu>& menu : view.menus) {
    if (!menu.isNull())
      menu->deleteLater();
  }
  view.menus.clear();
  view.actions.clear();
  const uint64_t generation = GetMenuBarGenerationKW();
  view.builtGeneration = generation;
  for (const std::unique_ptr<KWMenu>& top : GetMenuBarKW()) {
    auto* qtMenu = new QMenu(QString::fromStdString(top->text), bar);
    bar->addMenu(qtMenu);
    view.menus.emplace_back(qtMenu);
    view.actions.emplace_back(qtMenu->menuAction(), top.get());
    Fill(qtMenu, top.get(), generation);
  }
  SyncStates();
}

void ModelChanged() {
  MenuBarView& view = View();
  if (!Attached())
    return;
  if (view.builtGeneration == GetMenuBarGenerationKW()) {
    SyncStates();
    return;
  }
  if (view.rebuildQueued)
    return;
  view.rebuildQueued = true;
  QTimer::singleShot(0, view.window.data(), [] { Rebuild(); });
}

}  // namespace

void AttachMenuBarKW(QMainWindow* window, KWCApplication* app) {
  MenuBarView& view = View();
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
