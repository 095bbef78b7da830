/*
 * Builds a menu tree over Qt actions. Each MenuItem starts with a QAction of its own and, on its
 * first child, turns into a QMenu whose menu action takes over. A triggered action reaches
 * Application::dispatchMenuCommand through the EventDispatcher, and a menu about to open first has
 * the application run its enabling pass. A MenuBar never turns into a menu: it builds a QMenuBar
 * per window over its menus and lists the leaf items whose shortcuts windows install.
 */
#include "platform/gui/Menu.h"

#include <algorithm>

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "platform/gui/Application.h"
#include "platform/gui/EventDispatcher.h"
#include "platform/gui/ItemNames.h"

namespace platform {
namespace {

QAction::MenuRole qtRole(MenuItem::Role role) {
  switch (role) {
    case MenuItem::Role::Quit: return QAction::QuitRole;
    case MenuItem::Role::Preferences: return QAction::PreferencesRole;
    case MenuItem::Role::About: return QAction::AboutRole;
    case MenuItem::Role::Plain: break;
  }
  return QAction::NoRole;
}

void runEnablingPass() {
  if (auto* app = Application::instance()) app->enableMenuItems();
}

}  // namespace

std::string toQtShortcut(const std::string& shortcut) {
  std::string out = shortcut;
  // Each match is replaced and the search goes on four characters later, past the inserted Ctrl:
  // "Cmd+Shift+O" finds Cmd at 0, becomes "Ctrl+Shift+O", and the search from 4 finds nothing. The
  // match is case-sensitive.
  for (std::size_t at = 0; (at = out.find("Cmd", at)) != std::string::npos; at += 4) out.replace(at, 3, "Ctrl");
  return out;
}

MenuItem::MenuItem(const std::string& text, Role role)
    : role_(role), actionOwner_(std::make_unique<QAction>()) {
  action_ = actionOwner_.get();
  action_->setMenuRole(qtRole(role));
  // A trigger hands the item itself to the application, through the dispatcher; without an
  // application object nothing happens.
  QObject::connect(action_, &QAction::triggered, [this] {
    EventDispatcher::invoke([this] {
      if (auto* app = Application::instance()) app->dispatchMenuCommand(*this);
    });
  });
  setText(text);
}

MenuItem::~MenuItem() = default;

void MenuItem::setText(const std::string& text) {
  text_ = text;
  // A separator is a line; Qt would print its "-" beside it.
  action_->setText(isSeparator() ? QString() : QString::fromStdString(text));
  action_->setSeparator(isSeparator());
  if (menu_) menu_->setTitle(QString::fromStdString(text));
}

void MenuItem::setShortcut(const std::string& shortcut) {
  shortcut_ = shortcut;
  action_->setShortcut(QKeySequence(QString::fromStdString(toQtShortcut(shortcut)), QKeySequence::PortableText));
}

bool MenuItem::isEnabled() const { return action_->isEnabled(); }
void MenuItem::setEnabled(bool on) { action_->setEnabled(on); }
bool MenuItem::isChecked() const { return action_->isChecked(); }

// Qt draws an empty box beside a checkable item that carries no mark, so an
// item is checkable only while it is checked.
void MenuItem::setChecked(bool on) {
  action_->setCheckable(on);
  action_->setChecked(on);
}

void MenuItem::append(std::shared_ptr<MenuItem> child) {
  if (!child) return;
  // A MenuBar keeps no QMenu, so its children reach Qt only through createWidget; a null child is
  // ignored.
  if (!menu_ && dynamic_cast<MenuBar*>(this) == nullptr) becomeMenu();
  child->parent_ = this;
  if (menu_) menu_->addAction(child->action());
  children_.push_back(std::move(child));
}

// An item that gets children turns into a menu: its QMenu's own action
// takes the place of the plain action, with the same settings.
void MenuItem::becomeMenu() {
  menu_ = std::make_unique<QMenu>(QString::fromStdString(text_));
  QAction* menuAction = menu_->menuAction();
  menuAction->setEnabled(action_->isEnabled());
  action_ = menuAction;
  actionOwner_.reset();
  QObject::connect(menu_.get(), &QMenu::aboutToShow, [] { EventDispatcher::invoke(runEnablingPass); });
}

MenuItem* MenuItem::item(int index) const {
  // Out-of-range indexes, negative ones included, give nullptr.
  if (index < 0 || index >= count()) return nullptr;
  return children_[static_cast<std::size_t>(index)].get();
}

MenuItem* MenuItem::child(const std::string& name) const {
  for (const auto& c : children_) {
    // Pre-order: a child is matched before its descendants, and they before the next sibling, so a
    // grandchild under the first child wins over a later direct child of the same name.
    if (sameName(c->name(), name)) return c.get();
    if (MenuItem* found = c->child(name)) return found;
  }
  return nullptr;
}

MenuBar::MenuBar() = default;
MenuBar::~MenuBar() = default;

QMenuBar* MenuBar::createWidget(QWidget* parent) const {
  auto* bar = new QMenuBar(parent);
  // The bar stays inside the window widget instead of becoming a native one.
  bar->setNativeMenuBar(false);
  for (int i = 0; i < count(); ++i) {
    MenuItem* menu = item(i);
    // Items with children join as submenus; a childless item on the bar joins as a plain action.
    if (menu->menu() != nullptr) bar->addMenu(menu->menu());
    else bar->addAction(menu->action());
  }
  return bar;
}

std::vector<MenuItem*> MenuBar::leafItems() const {
  std::vector<MenuItem*> out;
  auto walk = [&out](const MenuItem& node, const auto& self) -> void {
    for (int i = 0; i < node.count(); ++i) {
      MenuItem* c = node.item(i);
      // Every childless item is a leaf, separators and plain items on the bar included; the lambda
      // takes itself as a parameter to recurse.
      if (c->count() == 0) out.push_back(c);
      else self(*c, self);
    }
  };
  walk(*this, walk);
  return out;
}

}  // namespace platform
