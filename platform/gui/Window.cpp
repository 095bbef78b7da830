/*
 * Puts a window and its controls on a Qt top-level widget. WindowWidget lays an optional menu bar
 * above a content area, applies control anchors on each arrangement, and turns Qt's resize, close,
 * key and activation events into calls on the Window through the EventDispatcher. Window keeps the
 * content size it is given while a bar comes or goes, wires menu shortcuts and tab order in
 * openWindow, and closes in two steps: Event_CancelClose may refuse, then finishClose hides the
 * widget, ends a modal loop and tells the application.
 */
#include "platform/gui/Window.h"

#include <algorithm>

#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QWidget>

#include "platform/gui/Application.h"
#include "platform/gui/Controls.h"
#include "platform/gui/EventDispatcher.h"
#include "platform/gui/ItemNames.h"
#include "platform/gui/Menu.h"
#include "platform/gui/Screen.h"

namespace platform {
namespace {

Qt::WindowFlags flagsFor(const WindowLayout& layout) {
  Qt::WindowFlags flags;
  switch (layout.kind) {
    case WindowKind::Document: flags = Qt::Window; break;
    case WindowKind::MovableModal:
    case WindowKind::Modal: flags = Qt::Dialog; break;
    case WindowKind::Floating: flags = Qt::Tool; break;
    // A plain window returns early: no frame, no title and none of the buttons below.
    case WindowKind::Plain: return Qt::Window | Qt::FramelessWindowHint;
  }
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
  if (layout.closeButton) flags |= Qt::WindowCloseButtonHint;
  if (layout.minimizeButton) flags |= Qt::WindowMinimizeButtonHint;
  if (layout.maximizeButton && layout.resizable) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

}  // namespace

// The top-level widget: an optional menu bar above the content area.
class WindowWidget : public QWidget {
 public:
  explicit WindowWidget(Window& window) : window_(window), content_(new QWidget(this)) {}

  QWidget* content() const { return content_; }
  QMenuBar* menuBar() const { return menuBar_; }
  void setMenuBarWidget(QMenuBar* bar) {
    // The previous bar is deleted here; null removes the bar.
    delete menuBar_;
    menuBar_ = bar;
    arrange();
  }
  int menuBarHeight() const { return menuBar_ != nullptr ? menuBar_->sizeHint().height() : 0; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    arrange();
    EventDispatcher::invoke([this] { window_.Event_Resized(); });
  }

  void closeEvent(QCloseEvent* event) override {
    // A window already closed through close() lets Qt close it without asking again; otherwise
    // close() decides, and its refusal keeps the window open.
    if (window_.closed_) return event->accept();
    bool closed = false;
    EventDispatcher::invoke([this, &closed] { closed = window_.close(); });
    event->setAccepted(closed);
  }

  void keyPressEvent(QKeyEvent* event) override {
    // Return and Enter are consumed here and push the default button; other keys go on to Qt.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      EventDispatcher::invoke([this] { window_.keyReturnPressed(); });
      return event->accept();
    }
    QWidget::keyPressEvent(event);
  }

  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    // Activation changes before openWindow has run are ignored.
    if (event->type() != QEvent::ActivationChange || !window_.isOpen()) return;
    if (isActiveWindow()) {
      if (auto* app = Application::instance()) app->windowActivated(window_);
      EventDispatcher::invoke([this] { window_.Event_Activate(); });
    } else {
      EventDispatcher::invoke([this] { window_.Event_Deactivate(); });
    }
  }

 public:
  // Places the bar and the content at once; Qt holds back the resize event
  // of a hidden window, and the controls take their anchors from the content
  // size as soon as they are added.
  void arrange() {
    const int bar = menuBarHeight();
    if (menuBar_ != nullptr) menuBar_->setGeometry(0, 0, width(), bar);
    content_->setGeometry(0, bar, width(), std::max(0, height() - bar));
    // Content starts below the bar and its height never drops below zero; the root controls, whose
    // container name is empty, then get the content size.
    window_.relayout({}, content_->width(), content_->height());
  }

 private:
  Window& window_;
  QWidget* content_;
  QMenuBar* menuBar_ = nullptr;
};

Window::Window(const WindowLayout& layout) : layout_(layout), widget_(std::make_unique<WindowWidget>(*this)) {
  widget_->setWindowFlags(flagsFor(layout));
  widget_->setWindowTitle(QString::fromStdString(layout.title));
  if (layout.kind == WindowKind::Modal || layout.kind == WindowKind::MovableModal)
    widget_->setWindowModality(Qt::ApplicationModal);
  if (layout.background) {
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::Window, layout.background->toQColor());
    widget_->setPalette(palette);
    widget_->setAutoFillBackground(true);
  }
  applySize(layout.width, layout.height);
  // Default placement: centred across, a third of the way down the screen.
  const Rect screen = Screen::available(0);
  // With an available area of 0, 0, 1920, 1080 and an 800 x 600 layout the window goes to 560,
  // 160; a window larger than the screen keeps to its left or top edge.
  widget_->move(screen.left + std::max(0, (screen.width - layout.width) / 2),
                screen.top + std::max(0, (screen.height - layout.height) / 3));
}

Window::~Window() {
  // The widgets go first, so no Qt event reaches a control being destroyed.
  widget_.reset();
  controls_.clear();
}

std::string Window::title() const { return widget_->windowTitle().toStdString(); }
void Window::setTitle(const std::string& title) { widget_->setWindowTitle(QString::fromStdString(title)); }

// The position is the frame's, which reads back as it was set before and
// after the window manager has added its frame.
int Window::left() const { return widget_->pos().x(); }
int Window::top() const { return widget_->pos().y(); }
int Window::width() const { return widget_->width(); }
// Height here and in setHeight is the content's, without the menu bar.
int Window::height() const { return widget_->height() - widget_->menuBarHeight(); }

void Window::setLeft(int left) { setBounds({left, top(), width(), height()}); }
void Window::setTop(int top) { setBounds({left(), top, width(), height()}); }
void Window::setWidth(int width) { setBounds({left(), top(), width, height()}); }
void Window::setHeight(int height) { setBounds({left(), top(), width(), height}); }

void Window::setBounds(const Rect& bounds) {
  applySize(bounds.width, bounds.height);
  widget_->move(bounds.left, bounds.top);
}

void Window::applySize(int width, int height) {
  const int bar = widget_->menuBarHeight();
  // The bar's height is added so the content area keeps the height asked for; a fixed-size window
  // ignores the layout's limits.
  if (!layout_.resizable) {
    widget_->setFixedSize(width, height + bar);
    widget_->arrange();
    return;
  }
  widget_->setMinimumSize(layout_.minWidth, layout_.minHeight + bar);
  widget_->setMaximumSize(layout_.maxWidth, layout_.maxHeight + bar);
  widget_->resize(width, height + bar);
  widget_->arrange();
}

void Window::openWindow() {
  if (auto* app = Application::instance()) {
    app->windowOpened(shared_from_this());
    // A window without a bar of its own takes the application's shared bar when its layout shows
    // one.
    if (!menuBar_ && layout_.menuBarVisible) setMenuBar(app->sharedMenuBar());
    // The application's commands answer their shortcuts in every window,
    // also in one that shows no menu bar.
    else if (!menuBar_ && app->menuBar() != nullptr) addShortcuts(*app->menuBar());
  }
  // Set before the events, so activation changes from here on reach the application.
  open_ = true;
  const std::vector<Control*> order = focusOrder({});
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1]->widget(), order[i]->widget());
  // Controls get Event_Open before the window itself.
  for (auto& c : controls_) EventDispatcher::invoke([&c] { c->Event_Open(); });
  EventDispatcher::invoke([this] { Event_Open(); });
  // An Event_Open handler may have closed the window, which then is never shown.
  if (layout_.visible && !closed_) show();
}

// The controls of one container by tab index (those without one last, in
// creation order), each group box followed by its own controls.
std::vector<Control*> Window::focusOrder(const std::string& container) const {
  std::vector<Control*> members;
  for (const auto& c : controls_)
    if (c->parentName() == container) members.push_back(c.get());
  std::stable_sort(members.begin(), members.end(), [](const Control* a, const Control* b) {
    // The unsigned cast puts negative tab indexes after all others: indexes 2, -1, 0 sort to 0, 2,
    // -1, and equal ones keep creation order.
    return static_cast<unsigned>(a->tabIndex()) < static_cast<unsigned>(b->tabIndex());
  });
  std::vector<Control*> order;
  for (Control* c : members) {
    order.push_back(c);
    if (dynamic_cast<GroupBox*>(c) != nullptr) {
      // A group box's own controls follow it directly, ordered the same way.
      const auto inner = focusOrder(c->name());
      order.insert(order.end(), inner.begin(), inner.end());
    }
  }
  return order;
}

void Window::adoptControl(std::unique_ptr<Control> control) { controls_.push_back(std::move(control)); }

// Anchors are applied here, not on Qt's resize events, which a hidden window
// receives only once it is shown: the controls stand right at once.
void Window::relayout(const std::string& container, int width, int height) {
  for (const auto& c : controls_)
    if (c->parentName() == container) c->containerResized(width, height);
}

bool Window::isVisible() const { return widget_->isVisible(); }

void Window::show() {
  if (closed_) return;
  widget_->show();
  if (QGuiApplication::platformName() != "offscreen") widget_->raise();  // it has no stacking
  widget_->activateWindow();
  // The application hears of the activation at once, without waiting for Qt's activation event.
  if (auto* app = Application::instance()) app->windowActivated(*this);
}

void Window::showModal() {
  if (closed_) return;
  widget_->setWindowModality(Qt::ApplicationModal);
  show();
  QEventLoop loop;
  // The loop lives in this call; finishClose calls endModal_ to quit it, and it is cleared after
  // exec returns, so a later close finds nothing to end.
  endModal_ = [&loop] { loop.quit(); };
  loop.exec();
  endModal_ = nullptr;
}

bool Window::close() {
  if (closed_) return true;
  // A close asked for while Event_CancelClose or Event_Close is still running is refused.
  if (closing_) return false;
  closing_ = true;
  const bool refused = EventDispatcher::invokeFor(false, [this] { return Event_CancelClose(); });
  if (refused) {
    // Clearing closing_ lets a later close ask again.
    closing_ = false;
    return false;
  }
  EventDispatcher::invoke([this] { Event_Close(); });
  finishClose();
  return true;
}

void Window::finishClose() {
  closed_ = true;
  closing_ = false;
  widget_->hide();
  if (endModal_) endModal_();
  if (auto* app = Application::instance()) app->windowClosed(*this);
}

void Window::setMenuBar(std::shared_ptr<MenuBar> menuBar) {
  menuBar_ = std::move(menuBar);
  // Read before the bar changes, so the window grows or shrinks by the bar's height while the
  // content area keeps its own.
  const int contentHeight = height();
  if (!menuBar_) {
    widget_->setMenuBarWidget(nullptr);
  } else {
    // Shortcuts are installed even when the layout hides the bar.
    addShortcuts(*menuBar_);
    if (layout_.menuBarVisible) widget_->setMenuBarWidget(menuBar_->createWidget(widget_.get()));
  }
  applySize(width(), contentHeight);
}

// Shortcuts answer while this window is active, with or without a bar.
void Window::addShortcuts(const MenuBar& menuBar) {
  for (MenuItem* item : menuBar.leafItems()) widget_->addAction(item->action());
}

void Window::addMenuHandler(const std::string& itemName, std::function<bool()> handler) {
  handlers_.add(itemName, std::move(handler));
}

bool Window::handleMenuCommand(const std::string& itemName) { return handlers_.handle(itemName); }

void Window::keyReturnPressed() {
  // A disabled or hidden default button ignores Return.
  if (defaultButton_ != nullptr && defaultButton_->isEnabled() && defaultButton_->isVisible()) defaultButton_->push();
}

Control* Window::controlAt(int index) const {
  if (index < 0 || index >= controlCount()) return nullptr;
  return controls_[static_cast<std::size_t>(index)].get();
}

Control* Window::control(const std::string& name) const {
  for (const auto& c : controls_)
    if (sameName(c->name(), name)) return c.get();
  return nullptr;
}

QWidget* Window::containerFor(const std::string& parentName) const {
  if (!parentName.empty())
    if (auto* box = controlAs<GroupBox>(parentName)) return box->box();
  return widget_->content();
}

std::pair<int, int> Window::containerOrigin(const std::string& parentName) const {
  if (!parentName.empty())
    if (auto* box = controlAs<GroupBox>(parentName)) return {box->left(), box->top()};
  return {0, 0};
}

QWidget* Window::widget() const { return widget_.get(); }
QWidget* Window::contentWidget() const { return widget_->content(); }

}  // namespace platform
