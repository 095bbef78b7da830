/*
 * Wraps Qt widgets as controls placed from layout rows. The Control base parents each widget to
 * its window's container, converts between window content coordinates and container coordinates,
 * and keeps anchored edges at fixed margins when the container resizes. Qt signals and pointer
 * events reach the controls' hooks and Event_ methods only through EventDispatcher, so exceptions
 * from handlers never unwind into Qt. Each derived class passes a newly made widget to the base
 * constructor, then keeps a typed pointer to it taken from widget().
 */
#include "platform/gui/Controls.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/gui/EventDispatcher.h"

namespace platform {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Hands a control's pointer events to its Event_ methods. A press that
// Event_MouseDown claims is consumed, so Qt's implicit grab sends the drags
// and the release of that press to the same widget.
class MouseForwarder : public QObject {
 public:
  // Parented to the widget, so Qt deletes the forwarder with it; as an event filter it sees the
  // widget's events before the widget does.
  MouseForwarder(Control& control, QWidget* widget) : QObject(widget), control_(control) {
    widget->installEventFilter(this);
  }
  // Enter and Leave are always passed on; a press is swallowed only when Event_MouseDown claims
  // it, and moves and releases only while a claimed press lasts.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Enter:
        EventDispatcher::invoke([this] { control_.Event_MouseEnter(); });
        break;
      case QEvent::Leave:
        EventDispatcher::invoke([this] { control_.Event_MouseExit(); });
        break;
      case QEvent::MouseButtonPress: {
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        // invokeFor yields false when Event_MouseDown throws, so a failing handler never leaves a
        // press claimed.
        pressed_ = EventDispatcher::invokeFor(false, [&] { return control_.Event_MouseDown(p.x(), p.y()); });
        if (pressed_) return true;
        break;
      }
      case QEvent::MouseMove:
        // Moves with no claimed press go to the widget unchanged.
        if (pressed_) {
          const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
          EventDispatcher::invoke([&] { control_.Event_MouseDrag(p.x(), p.y()); });
          return true;
        }
        break;
      case QEvent::MouseButtonRelease:
        if (pressed_) {
          // Ends the claimed press, so later moves and releases reach the widget again.
          pressed_ = false;
          const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
          EventDispatcher::invoke([&] { control_.Event_MouseUp(p.x(), p.y()); });
          return true;
        }
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  Control& control_;
  bool pressed_ = false;
};

// Runs a control's hook through the dispatcher; an unset hook does nothing.
void fire(const std::function<void()>& hook) {
  if (hook) EventDispatcher::invoke(hook);
}

// Copies the widget's palette, changes one role and writes it back, so the other roles keep their
// values.
void setPaletteColor(QWidget* widget, QPalette::ColorRole role, const Color& color) {
  QPalette palette = widget->palette();
  palette.setColor(role, color.toQColor());
  widget->setPalette(palette);
}

// The same read-modify-write for the widget's font; change receives a QFont& to edit.
template <class Change>
void changeFont(QWidget* widget, Change change) {
  QFont f = widget->font();
  change(f);
  widget->setFont(f);
}

// Default and Left both give left alignment; only a horizontal flag is returned, and callers add
// the vertical one.
Qt::Alignment qtAlign(TextAlign align) {
  switch (align) {
    case TextAlign::Center: return Qt::AlignHCenter;
    case TextAlign::Right: return Qt::AlignRight;
    case TextAlign::Default:
    case TextAlign::Left: break;
  }
  return Qt::AlignLeft;
}

}  // namespace

// ---- Control -------------------------------------------------------------

Control::Control(Window& window, const ControlLayout& layout, QWidget* widget)
    : window_(window), name_(layout.name), parentName_(layout.parent), widget_(widget), anchors_(layout.anchors), tabIndex_(layout.tabIndex) {
  // Parenting comes first: rememberMargins measures against parentWidget(), and from here on the
  // container owns the widget.
  widget_->setParent(window.containerFor(layout.parent));
  widget_->setObjectName(qs(layout.name));
  // Layout bounds are in window coordinates, so the container's origin is subtracted; for example,
  // left 120 and top 60 in a container at origin (100, 40) place the widget at (20, 20).
  const auto [ox, oy] = window.containerOrigin(layout.parent);
  widget_->setGeometry(layout.bounds.left - ox, layout.bounds.top - oy, layout.bounds.width, layout.bounds.height);
  setFontOf(widget_, layout.font);
  widget_->setEnabled(layout.enabled);
  widget_->setVisible(layout.visible);
  // Records the right and bottom distances that the anchors preserve later.
  rememberMargins();
  new MouseForwarder(*this, widget_);
}

Control::~Control() = default;

// Widget positions are relative to the container; adding the container's origin gives window
// content coordinates, undoing the constructor's subtraction.
int Control::left() const { return widget_->x() + window_.containerOrigin(parentName_).first; }
int Control::top() const { return widget_->y() + window_.containerOrigin(parentName_).second; }
int Control::width() const { return widget_->width(); }
int Control::height() const { return widget_->height(); }

// Sets geometry in container coordinates, takes the new margins as the anchor baseline, then
// reports the new size to the window through relayout.
void Control::setBounds(const Rect& bounds) {
  const auto [ox, oy] = window_.containerOrigin(parentName_);
  widget_->setGeometry(bounds.left - ox, bounds.top - oy, bounds.width, bounds.height);
  rememberMargins();
  window_.relayout(name_, bounds.width, bounds.height);
}

// Each single-edge setter reads the other three current values and goes through setBounds, so the
// margins and relayout stay in step.
void Control::setLeft(int left) { setBounds({left, top(), width(), height()}); }
void Control::setTop(int top) { setBounds({left(), top, width(), height()}); }
void Control::setWidth(int width) { setBounds({left(), top(), width, height()}); }
void Control::setHeight(int height) { setBounds({left(), top(), width(), height}); }

bool Control::isEnabled() const { return widget_->isEnabled(); }
void Control::setEnabled(bool on) { widget_->setEnabled(on); }
bool Control::isVisible() const { return !widget_->isHidden(); }
void Control::setVisible(bool on) { widget_->setVisible(on); }

void Control::Event_Open() { fire(onOpen); }

// QRect::right() is left + width - 1, hence the extra -1: a 50-wide widget at x 10 in a 200-wide
// container gives right 59 and a margin of 200 - 59 - 1 = 140.
void Control::rememberMargins() {
  const QWidget* container = widget_->parentWidget();
  rightMargin_ = container->width() - widget_->geometry().right() - 1;
  bottomMargin_ = container->height() - widget_->geometry().bottom() - 1;
}

// With both horizontal anchors the width stretches; with only the right anchor the control moves;
// otherwise the x and width stay. Vertical works alike. With margin 140, x 10 and a new container
// width of 300, stretching gives width 300 - 10 - 140 = 150, and moving a 50-wide control gives x
// 300 - 140 - 50 = 110.
void Control::containerResized(int width, int height) {
  QRect g = widget_->geometry();
  if (anchors_ & AnchorRight) {
    // Clamped at 0, so a container narrower than the margins cannot give a negative width.
    if (anchors_ & AnchorLeft) g.setWidth(std::max(0, width - g.x() - rightMargin_));
    else g.moveLeft(width - rightMargin_ - g.width());
  }
  if (anchors_ & AnchorBottom) {
    if (anchors_ & AnchorTop) g.setHeight(std::max(0, height - g.y() - bottomMargin_));
    else g.moveTop(height - bottomMargin_ - g.height());
  }
  widget_->setGeometry(g);
  window_.relayout(name_, g.width(), g.height());
}

void Control::setFontOf(QWidget* widget, const Font& font) const {
  // Every attribute is set explicitly, so a control never inherits the font
  // of the group box it lies in.
  QFont f = QApplication::font();
  // An empty family and the names System and SmallSystem keep the application font's family list.
  if (!font.family.empty() && font.family != "System" && font.family != "SmallSystem") f.setFamily(qs(font.family));
  else f.setFamilies(f.families().isEmpty() ? QStringList{f.family()} : f.families());
  // A positive size is in pixels; SmallSystem without a size gets 11 pixels; otherwise the
  // application's point size is kept.
  if (font.size > 0) f.setPixelSize(font.size);
  else if (font.family == "SmallSystem") f.setPixelSize(11);
  else f.setPointSizeF(f.pointSizeF());
  f.setBold(font.bold);
  f.setItalic(font.italic);
  f.setUnderline(font.underline);
  widget->setFont(f);
}

// ---- Buttons -------------------------------------------------------------

PushButton::PushButton(Window& window, const ControlLayout& layout, const std::string& caption)
    : Control(window, layout, new QPushButton(qs(caption))) {
  button_ = static_cast<QPushButton*>(widget());
  // With auto-default off, a button with the focus does not become the Return target; only
  // setDefault chooses that.
  button_->setAutoDefault(false);
  QObject::connect(button_, &QPushButton::clicked, [this] { fire(onAction); });
}

std::string PushButton::caption() const { return button_->text().toStdString(); }
void PushButton::setCaption(const std::string& caption) { button_->setText(qs(caption)); }

// Qt's default flag and the window's record change together; switching off clears the record only
// when it names this button, so turning off another button leaves the current default in place.
void PushButton::setDefault(bool on) {
  button_->setDefault(on);
  if (on) window().setDefaultButton(this);
  else if (window().defaultButton() == this) window().setDefaultButton(nullptr);
}

// Answers from the window's record, not from Qt's flag.
bool PushButton::isDefault() const { return window().defaultButton() == this; }
void PushButton::push() { fire(onAction); }

BevelButton::BevelButton(Window& window, const ControlLayout& layout, const std::string& caption)
    : Control(window, layout, new QPushButton()) {
  button_ = static_cast<QPushButton*>(widget());
  // setCaption doubles the ampersands, so the caption is set here rather than passed to
  // QPushButton.
  setCaption(caption);
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setAutoDefault(false);
  QObject::connect(button_, &QPushButton::clicked, [this] { fire(onAction); });
}

// A caption may be a folder's name: an ampersand in it is a character, not
// the mark of a mnemonic.
std::string BevelButton::caption() const { return button_->text().replace("&&", "&").toStdString(); }
// "A&B" is stored as "A&&B", which Qt shows literally, and caption() reads it back as "A&B".
void BevelButton::setCaption(const std::string& caption) { button_->setText(qs(caption).replace('&', "&&")); }
void BevelButton::push() { fire(onAction); }

// ---- Label ---------------------------------------------------------------

Label::Label(Window& window, const ControlLayout& layout, const std::string& text)
    : Control(window, layout, new QLabel(qs(text))) {
  label_ = static_cast<QLabel*>(widget());
  // Plain text format shows markup-like text literally.
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Applies the default colour of textColor_ (all channels 0), so the palette matches textColor()
  // from the start.
  setTextColor(textColor_);
}

std::string Label::text() const { return label_->text().toStdString(); }
void Label::setText(const std::string& text) { label_->setText(qs(text)); }

void Label::setTextColor(const Color& color) {
  textColor_ = color;
  setPaletteColor(label_, QPalette::WindowText, color);
}

bool Label::isBold() const { return label_->font().bold(); }

void Label::setBold(bool on) {
  changeFont(label_, [on](QFont& f) { f.setBold(on); });
}

bool Label::isUnderline() const { return label_->font().underline(); }

void Label::setUnderline(bool on) {
  changeFont(label_, [on](QFont& f) { f.setUnderline(on); });
}

// The vertical alignment stays at the top whatever horizontal alignment is chosen.
void Label::setAlignment(TextAlign align) { label_->setAlignment(qtAlign(align) | Qt::AlignTop); }
void Label::setMultiline(bool on) { label_->setWordWrap(on); }
bool Label::isMultiline() const { return label_->wordWrap(); }

// ---- Text entry ----------------------------------------------------------

TextField::TextField(Window& window, const ControlLayout& layout, const std::string& text)
    : Control(window, layout, new QLineEdit(qs(text))) {
  edit_ = static_cast<QLineEdit*>(widget());
  QObject::connect(edit_, &QLineEdit::textChanged, [this] { fire(onTextChange); });
}

std::string TextField::text() const { return edit_->text().toStdString(); }
void TextField::setText(const std::string& text) { edit_->setText(qs(text)); }
void TextField::selectAll() { edit_->selectAll(); }
std::string TextField::selectedText() const { return edit_->selectedText().toStdString(); }
void TextField::setReadOnly(bool on) { edit_->setReadOnly(on); }

TextArea::TextArea(Window& window, const ControlLayout& layout, const std::string& text)
    : Control(window, layout, new QPlainTextEdit()) {
  edit_ = static_cast<QPlainTextEdit*>(widget());
  // Goes through setText so the initial text gets the same line-end conversion; it runs before the
  // connection, so it raises no onTextChange.
  setText(text);
  QObject::connect(edit_, &QPlainTextEdit::textChanged, [this] { fire(onTextChange); });
}

std::string TextArea::text() const { return edit_->toPlainText().toStdString(); }

void TextArea::setText(const std::string& text) {
  QString t = qs(text);
  // CR LF is replaced before a lone CR, or it would become two breaks: "a\r\nb" and "a\rb" both
  // give "a\nb".
  t.replace("\r\n", "\n");
  t.replace('\r', '\n');
  edit_->setPlainText(t);
}

void TextArea::setReadOnly(bool on) { edit_->setReadOnly(on); }
bool TextArea::isReadOnly() const { return edit_->isReadOnly(); }
void TextArea::setBorder(bool on) { edit_->setFrameShape(on ? QFrame::StyledPanel : QFrame::NoFrame); }

// Accepting tabs means Tab no longer moves the focus, hence the negation.
void TextArea::setAcceptTabs(bool on) { edit_->setTabChangesFocus(!on); }

void TextArea::setScrollBars(bool horizontal, bool vertical) {
  edit_->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  edit_->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TextArea::setTextColor(const Color& color) { setPaletteColor(edit_, QPalette::Text, color); }
void TextArea::setBackgroundColor(const Color& color) { setPaletteColor(edit_, QPalette::Base, color); }

// ---- Containers and choices ----------------------------------------------

GroupBox::GroupBox(Window& window, const ControlLayout& layout, const std::string& caption)
    : Control(window, layout, new QGroupBox(qs(caption))) {
  box_ = static_cast<QGroupBox*>(widget());
}

std::string GroupBox::caption() const { return box_->title().toStdString(); }
void GroupBox::setCaption(const std::string& caption) { box_->setTitle(qs(caption)); }

PopupMenu::PopupMenu(Window& window, const ControlLayout& layout) : Control(window, layout, new QComboBox()) {
  combo_ = static_cast<QComboBox*>(widget());
  // Also fires when the first row is added to an empty menu, because Qt selects that row.
  QObject::connect(combo_, &QComboBox::currentIndexChanged, [this] { fire(onChange); });
}

void PopupMenu::addRow(const std::string& text, const std::string& tag) { combo_->addItem(qs(text), qs(tag)); }
int PopupMenu::rowCount() const { return combo_->count(); }
// A row out of range gives an invalid QVariant and so an empty string.
std::string PopupMenu::rowTag(int row) const { return combo_->itemData(row).toString().toStdString(); }
void PopupMenu::setRowTag(int row, const std::string& tag) { combo_->setItemData(row, qs(tag)); }
int PopupMenu::listIndex() const { return combo_->currentIndex(); }
void PopupMenu::setListIndex(int row) { combo_->setCurrentIndex(row); }

CheckBox::CheckBox(Window& window, const ControlLayout& layout, const std::string& caption)
    : Control(window, layout, new QCheckBox(qs(caption))) {
  box_ = static_cast<QCheckBox*>(widget());
  // toggled fires only on a real change, so setValue with the current value runs no onAction.
  QObject::connect(box_, &QCheckBox::toggled, [this] { fire(onAction); });
}

std::string CheckBox::caption() const { return box_->text().toStdString(); }
void CheckBox::setCaption(const std::string& caption) { box_->setText(qs(caption)); }
bool CheckBox::value() const { return box_->isChecked(); }
void CheckBox::setValue(bool checked) { box_->setChecked(checked); }

Separator::Separator(Window& window, const ControlLayout& layout) : Control(window, layout, new QFrame()) {
  auto* line = static_cast<QFrame*>(widget());
  // The orientation is fixed at construction from the layout bounds; a square separator is
  // horizontal.
  line->setFrameShape(layout.bounds.width >= layout.bounds.height ? QFrame::HLine : QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
}

}  // namespace platform
