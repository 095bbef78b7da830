/*
 * Checks that texts containing tag-like markup and ampersands are shown exactly as given, by a
 * message box and by a bevel button caption, with no rich-text formatting and no keyboard
 * mnemonic. Each test gets a fresh Application from the fixture.
 */
#include <string>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include "platform/gui/Application.h"
#include "platform/gui/Controls.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/Window.h"

namespace {

using namespace platform;

// Texts that come from outside (a pasted address, a chosen folder's name)
// must show as written: no markup, no mnemonic.
const char* const kTexts[] = {
    "http://issuu.com/a<b>bold</b> already being processed.",
    "http://issuu.com/<a href=\"http://example.org/\">x</a> already being processed.",
    "Comics & Manga",
    "A&&B",
};

class LiteralText : public ::testing::Test {
 protected:
  void SetUp() override { app = std::make_unique<Application>(); }
  std::unique_ptr<Application> app;
};

TEST_F(LiteralText, MessageBoxShowsItsTextAsPlainText) {
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    Qt::TextFormat format = Qt::RichText;
    QString shown;
    // MessageBox::show runs a modal loop, so a zero-delay timer fires inside that loop, reads the
    // active box's format and text, and accepts the box to end the loop.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      format = box->textFormat();
      shown = box->text();
      box->accept();
    });
    MessageBox::show(text);
    EXPECT_EQ(format, Qt::PlainText);
    // The shown text must match byte for byte, so tags are not stripped and doubled ampersands are
    // not collapsed.
    EXPECT_EQ(shown.toStdString(), text);
  }
}

class ButtonWindow : public Window {
 public:
  ButtonWindow() : Window(WindowLayout{.width = 300, .height = 60, .visible = false}) {
    button = addControl<BevelButton>({"bevel", {10, 10, 280, 22}}, "Desktop");
  }
  BevelButton* button;
};

TEST_F(LiteralText, BevelButtonCaptionHasNoMnemonic) {
  auto window = Window::create<ButtonWindow>();
  auto* widget = qobject_cast<QAbstractButton*>(window->button->widget());
  ASSERT_NE(widget, nullptr);
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    window->button->setCaption(text);
    EXPECT_EQ(window->button->caption(), text);
    // An empty shortcut shows that no ampersand was turned into a mnemonic.
    EXPECT_TRUE(widget->shortcut().isEmpty());
  }
  window->close();
}

}  // namespace
