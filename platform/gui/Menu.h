#pragma once

#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace platform {

// One item of a menu tree: a menu bar's children are the menus, a menu's
// children its items. A text of "-" makes the item a separator; "&" marks
// the mnemonic. Shortcuts use the notation "Cmd+O", "Cmd+Shift+O"; Cmd
// becomes Ctrl on this platform.
class MenuItem : public std::enable_shared_from_this<MenuItem> {
 public:
  enum class Role { Plain,
                    Quit,
                    Preferences,
                    About };

  explicit MenuItem(const std::string& text = {}, Role role = Role::Plain);
  virtual ~MenuItem();
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;

  Role role() const { return role_; }
  const std::string& name() const { return name_; }
  void setName(const std::string& name) { name_ = name; }
  const std::string& text() const { return text_; }
  void setText(const std::string& text);
  bool isSeparator() const { return text_ == "-"; }
  // The shortcut in the framework's notation, as set.
  const std::string& shortcut() const { return shortcut_; }
  void setShortcut(const std::string& shortcut);
  bool autoEnable() const { return autoEnable_; }
  void setAutoEnable(bool on) { autoEnable_ = on; }
  bool isEnabled() const;
  void setEnabled(bool on);
  bool isChecked() const;
  void setChecked(bool on);

  void append(std::shared_ptr<MenuItem> child);
  int count() const { return static_cast<int>(children_.size()); }
  MenuItem* item(int index) const;
  // The descendant of that name (any letter case), searched depth first;
  // nullptr when there is none.
  MenuItem* child(const std::string& name) const;
  MenuItem* parent() const { return parent_; }

  // Qt's view of the item: its action, and its menu once it has children.
  QAction* action() const { return action_; }
  QMenu* menu() const { return menu_.get(); }

 private:
  void becomeMenu();

  Role role_;
  std::string name_;
  std::string text_;
  std::string shortcut_;
  bool autoEnable_ = true;
  MenuItem* parent_ = nullptr;
  std::vector<std::shared_ptr<MenuItem>> children_;
  std::unique_ptr<QMenu> menu_;
  QAction* action_;  // owned by menu_ once it is a menu, else by actionOwner_
  std::unique_ptr<QAction> actionOwner_;
};

// The menu bar: its children are the menus. One bar may serve several
// windows at once; each window that shows it gets its own QMenuBar over the
// same actions.
class MenuBar : public MenuItem {
 public:
  MenuBar();
  ~MenuBar() override;

  // A QMenuBar over this bar's menus, owned by parent.
  QMenuBar* createWidget(QWidget* parent) const;
  // Every item of the tree that is not a menu, depth first.
  std::vector<MenuItem*> leafItems() const;
};

// Turns "Cmd+Shift+O" into Qt's portable text "Ctrl+Shift+O"; "" stays "".
std::string toQtShortcut(const std::string& shortcut);

}  // namespace platform
