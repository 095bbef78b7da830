#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/Color.h"
#include "platform/gui/Geometry.h"
#include "platform/gui/ItemNames.h"

class QWidget;

namespace platform {

class Control;
class MenuBar;
class PushButton;
class WindowWidget;

// A font as a layout names it. Sizes are in pixels; 0 keeps the default size.
// "Verdana" and "Helvetica" resolve to an installed sans-serif face; an empty
// family, "System" or "SmallSystem" is the platform's interface font.
struct Font {
  std::string family{};
  int size = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

enum class WindowKind { Document,
                        MovableModal,
                        Modal,
                        Floating,
                        Plain };

// A window's own settings, the first half of its layout table.
struct WindowLayout {
  std::string title{};
  int width = 300;  // content size in pixels
  int height = 200;
  WindowKind kind = WindowKind::Document;
  bool resizable = true;
  bool closeButton = true;
  bool minimizeButton = true;
  bool maximizeButton = true;
  std::optional<Color> background{};
  int minWidth = 64;
  int minHeight = 64;
  int maxWidth = 32000;
  int maxHeight = 32000;
  bool menuBarVisible = false;  // shows the menu bar given by setMenuBar
  bool visible = true;          // shown when created
};

// One control's row of a layout table. Bounds are window content
// coordinates, also for a control that lies inside a group box (parent).
struct ControlLayout {
  std::string name{};
  Rect bounds{};
  unsigned anchors = AnchorLeft | AnchorTop;
  std::string parent{};  // the group box holding the control, or empty
  Font font{};
  int tabIndex = -1;  // focus order within its container; -1: after the others
  bool enabled = true;
  bool visible = true;
};

// A top-level window built from a layout table: the derived class's
// constructor adds its controls in layout order and binds their events to
// its handlers (control_event); Window::create then runs the controls' open
// events, the window's Event_Open, and shows it.
//
// A window lives in the application's window list from creation until it
// closes; the list's reference is dropped only after control has returned to
// the event loop, so a handler never sees its own window destroyed under it.
// A derived class with a non-public constructor declares
// `friend class platform::Window;`.
class Window : public std::enable_shared_from_this<Window> {
 public:
  template <class W, class... Args>
  static std::shared_ptr<W> create(Args&&... args) {
    std::shared_ptr<W> window(new W(std::forward<Args>(args)...));
    window->openWindow();
    return window;
  }

  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Framework events.
  virtual void Event_Open() {}
  // Asked before the window closes; true refuses the close.
  virtual bool Event_CancelClose() { return false; }
  virtual void Event_Close() {}
  virtual void Event_Activate() {}
  virtual void Event_Deactivate() {}
  virtual void Event_EnableMenuItems() {}
  virtual void Event_Resized() {}

  std::string title() const;
  void setTitle(const std::string& title);

  // The window on screen: the position of its frame, the size of its content
  // area (below the menu bar, when it shows one).
  int left() const;
  int top() const;
  int width() const;
  int height() const;
  Rect bounds() const { return {left(), top(), width(), height()}; }
  void setLeft(int left);
  void setTop(int top);
  void setWidth(int width);
  void setHeight(int height);
  void setBounds(const Rect& bounds);
  bool isResizable() const { return layout_.resizable; }
  WindowKind kind() const { return layout_.kind; }

  // Shows the window and brings it to the front.
  void show();
  // Shows the window modally; returns once it has closed.
  void showModal();
  // Asks the window to close: Event_CancelClose may refuse (false), else
  // Event_Close runs and the window goes (true). Closing a closed window
  // answers true.
  bool close();
  bool isOpen() const { return open_ && !closed_; }
  bool isVisible() const;

  // The menu bar the window shows (when its layout shows one) and whose
  // shortcuts work while it is active.
  void setMenuBar(std::shared_ptr<MenuBar> menuBar);
  MenuBar* menuBar() const { return menuBar_.get(); }
  // Binds a handler to a menu item's name (any letter case); true = handled.
  void addMenuHandler(const std::string& itemName, std::function<bool()> handler);
  // Offers a command to this window's handlers.
  bool handleMenuCommand(const std::string& itemName);

  // The button that Return presses while it is enabled.
  void setDefaultButton(PushButton* button) { defaultButton_ = button; }
  PushButton* defaultButton() const { return defaultButton_; }

  int controlCount() const { return static_cast<int>(controls_.size()); }
  Control* controlAt(int index) const;
  Control* control(const std::string& name) const;
  template <class T>
  T* controlAs(const std::string& name) const {
    return dynamic_cast<T*>(control(name));
  }

  // Creates a control of class T from its layout row; T's constructor takes
  // (Window&, const ControlLayout&, args...).
  template <class T, class... Args>
  T* addControl(const ControlLayout& layout, Args&&... args) {
    auto control = std::make_unique<T>(*this, layout, std::forward<Args>(args)...);
    T* raw = control.get();
    adoptControl(std::move(control));
    return raw;
  }

  // The widget a control of this layout row lives in: the content area, or
  // the named group box's widget; and that container's origin in window
  // content coordinates.
  QWidget* containerFor(const std::string& parentName) const;
  std::pair<int, int> containerOrigin(const std::string& parentName) const;

  // Keeps the controls of a container (empty: the content area) at their
  // anchored distances after it took the given size.
  void relayout(const std::string& container, int width, int height);

  QWidget* widget() const;         // the top-level widget
  QWidget* contentWidget() const;  // the area the controls live in

 protected:
  explicit Window(const WindowLayout& layout);

 private:
  friend class WindowWidget;
  void openWindow();
  void adoptControl(std::unique_ptr<Control> control);
  std::vector<Control*> focusOrder(const std::string& container) const;
  void finishClose();
  void addShortcuts(const MenuBar& menuBar);
  void keyReturnPressed();
  void applySize(int width, int height);

  WindowLayout layout_;
  std::unique_ptr<WindowWidget> widget_;
  std::vector<std::unique_ptr<Control>> controls_;
  std::shared_ptr<MenuBar> menuBar_;
  MenuHandlers handlers_;
  PushButton* defaultButton_ = nullptr;
  bool open_ = false;
  bool closed_ = false;
  bool closing_ = false;
  std::function<void()> endModal_;
};

}  // namespace platform
