#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/Color.h"
#include "platform/gui/Geometry.h"
#include "platform/gui/Window.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace platform {

enum class TextAlign { Default,
                       Left,
                       Center,
                       Right };

// The base of every control: a named widget placed in its window from a
// layout row, kept at its anchored distances when its container resizes.
// Positions read and set here are window content coordinates.
//
// A control's events reach the system through the dispatcher. Derived
// classes override the Event_ methods; windows bind the std::function hooks
// to their handlers named control_event.
class Control {
 public:
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& name() const { return name_; }
  // The group box the control lies in, or empty for the window itself.
  const std::string& parentName() const { return parentName_; }
  Window& window() const { return window_; }
  QWidget* widget() const { return widget_; }

  int left() const;
  int top() const;
  int width() const;
  int height() const;
  void setLeft(int left);
  void setTop(int top);
  void setWidth(int width);
  void setHeight(int height);
  void setBounds(const Rect& bounds);
  unsigned anchors() const { return anchors_; }
  // Place in the keyboard focus order within its container; -1 for none.
  int tabIndex() const { return tabIndex_; }

  bool isEnabled() const;
  void setEnabled(bool on);
  bool isVisible() const;
  void setVisible(bool on);

  // Runs once, after the window has built every control and before the
  // window's own open event. The default raises onOpen.
  virtual void Event_Open();
  std::function<void()> onOpen;

  // Pointer events in the control's coordinates. Event_MouseDown returning
  // true claims the press: its drags and release then come here.
  virtual void Event_MouseEnter() {}
  virtual void Event_MouseExit() {}
  virtual bool Event_MouseDown(int /*x*/, int /*y*/) { return false; }
  virtual void Event_MouseDrag(int /*x*/, int /*y*/) {}
  virtual void Event_MouseUp(int /*x*/, int /*y*/) {}

  // Re-applies the anchors after the container changed size.
  void containerResized(int width, int height);

 protected:
  // widget: the control's widget, not yet parented; the control places it
  // in its container and owns it through the container.
  Control(Window& window, const ControlLayout& layout, QWidget* widget);

  void setFontOf(QWidget* widget, const Font& font) const;

 private:
  void rememberMargins();

  Window& window_;
  std::string name_;
  std::string parentName_;
  QWidget* widget_;
  unsigned anchors_;
  int tabIndex_;
  int rightMargin_ = 0;
  int bottomMargin_ = 0;
};

class PushButton : public Control {
 public:
  PushButton(Window& window, const ControlLayout& layout, const std::string& caption = {});
  std::string caption() const;
  void setCaption(const std::string& caption);
  // The default button: Return presses it while it is enabled.
  void setDefault(bool on);
  bool isDefault() const;
  // Runs onAction, as a press does.
  void push();
  std::function<void()> onAction;

 private:
  QPushButton* button_;
};

// A bevel button: a flat push button that carries a caption and does not
// take the keyboard focus.
class BevelButton : public Control {
 public:
  BevelButton(Window& window, const ControlLayout& layout, const std::string& caption = {});
  std::string caption() const;
  void setCaption(const std::string& caption);
  void push();
  std::function<void()> onAction;

 private:
  QPushButton* button_;
};

// A label (static text).
class Label : public Control {
 public:
  Label(Window& window, const ControlLayout& layout, const std::string& text = {});
  std::string text() const;
  void setText(const std::string& text);
  Color textColor() const { return textColor_; }
  void setTextColor(const Color& color);
  bool isBold() const;
  void setBold(bool on);
  bool isUnderline() const;
  void setUnderline(bool on);
  void setAlignment(TextAlign align);
  void setMultiline(bool on);
  bool isMultiline() const;

 private:
  QLabel* label_;
  Color textColor_;
};

// A single-line text field. onTextChange runs on every change of the text,
// typed, pasted or set by the program.
class TextField : public Control {
 public:
  TextField(Window& window, const ControlLayout& layout, const std::string& text = {});
  std::string text() const;
  void setText(const std::string& text);
  void selectAll();
  std::string selectedText() const;
  void setReadOnly(bool on);
  std::function<void()> onTextChange;

 private:
  QLineEdit* edit_;
};

// A multi-line text area. Line ends of any kind (CR, LF, CR LF) are shown as
// line breaks; text() gives them back as LF.
class TextArea : public Control {
 public:
  TextArea(Window& window, const ControlLayout& layout, const std::string& text = {});
  std::string text() const;
  void setText(const std::string& text);
  void setReadOnly(bool on);
  bool isReadOnly() const;
  void setBorder(bool on);
  // Without tabs, Tab moves the focus on instead of typing a tab.
  void setAcceptTabs(bool on);
  // Each bar shows when the text needs it; a bar switched off never shows.
  void setScrollBars(bool horizontal, bool vertical);
  void setTextColor(const Color& color);
  void setBackgroundColor(const Color& color);
  std::function<void()> onTextChange;

 private:
  QPlainTextEdit* edit_;
};

// A group box: a captioned frame whose child controls lie inside it.
class GroupBox : public Control {
 public:
  GroupBox(Window& window, const ControlLayout& layout, const std::string& caption = {});
  std::string caption() const;
  void setCaption(const std::string& caption);
  QGroupBox* box() const { return box_; }

 private:
  QGroupBox* box_;
};

// A popup menu: rows of text, each with an optional text tag. onChange runs
// whenever the selected row changes, also when the program selects one.
class PopupMenu : public Control {
 public:
  PopupMenu(Window& window, const ControlLayout& layout);
  void addRow(const std::string& text, const std::string& tag = {});
  int rowCount() const;
  std::string rowTag(int row) const;
  void setRowTag(int row, const std::string& tag);
  // The selected row, or -1.
  int listIndex() const;
  void setListIndex(int row);
  std::function<void()> onChange;

 private:
  QComboBox* combo_;
};

// A check box. onAction runs whenever its value changes, also when the
// program sets it.
class CheckBox : public Control {
 public:
  CheckBox(Window& window, const ControlLayout& layout, const std::string& caption = {});
  std::string caption() const;
  void setCaption(const std::string& caption);
  bool value() const;
  void setValue(bool checked);
  std::function<void()> onAction;

 private:
  QCheckBox* box_;
};

// A horizontal (wider than tall) or vertical separator line.
class Separator : public Control {
 public:
  Separator(Window& window, const ControlLayout& layout);
};

}  // namespace platform
