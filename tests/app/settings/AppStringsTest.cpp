/*
 * Tests the placeholder replacement of app::AppStrings, on plain strings and on a window's
 * controls, along with its path-name cleaning and two small helpers. The version placeholders read
 * QCoreApplication's application version, which the first test sets before it checks them.
 */
#include <string>

#include <gtest/gtest.h>

#include "app/settings/AppStrings.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Window.h"
#include "tests/support/ShellTest.h"

namespace {

namespace AppStrings = app::AppStrings;

class AppStringsTest : public shelltest::ShellTest<> {};

TEST_F(AppStringsTest, ReplacesEachPlaceholder) {
  // With version 2.10.1, AppVersion and AppVersion_Short keep the first two parts, "2.10", and
  // AppVersion_Long adds the third in brackets, "2.10 (1)". Unknown names in braces and lone
  // braces stay as they are, and a placeholder is replaced every time it occurs.
  QCoreApplication::setApplicationVersion("2.10.1");
  const std::pair<std::string, std::string> cases[] = {
      {"AppName without braces", "AppName without braces"},
      {"About {AppName}", "About Pelmora"},
      {"{AppVersion}|{AppVersion_Short}", "2.10|2.10"},
      {"{AppVersion_Long}", "2.10 (1)"},
      {"{AppURL}", AppStrings::AppURL},
      {"mail {AppEmail}.", std::string("mail ") + AppStrings::AppEmail + "."},
      {"{AppCopyright}", AppStrings::AppCopyright()},
      {"{ {Unknown} {AppName}{AppName}", "{ {Unknown} PelmoraPelmora"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(AppStrings::ReplaceAppStrings(text), expected) << text;
  // Version 1.0.3 gives the long form "1.0 (3)", which is also the text the About box test
  // expects.
  QCoreApplication::setApplicationVersion("1.0.3");
  EXPECT_EQ(AppStrings::AppVersion_Long(), "1.0 (3)");
  EXPECT_EQ(std::string(AppStrings::AppURL).rfind("https://", 0), 0u);
}

class TextsWindow : public platform::Window {
 public:
  TextsWindow() : Window(platform::WindowLayout{.title = "{AppName} Texts"}) {
    label = addControl<platform::Label>({"label", {0, 0, 100, 20}}, "{AppName}");
    field = addControl<platform::TextField>({"field", {0, 20, 100, 20}}, "{AppName}");
    area = addControl<platform::TextArea>({"area", {0, 40, 100, 60}}, "Hi {AppName}!\r\r{AppName}");
    button = addControl<platform::PushButton>({"button", {0, 100, 100, 20}}, "{AppName}");
  }
  platform::Label* label;
  platform::TextField* field;
  platform::TextArea* area;
  platform::PushButton* button;
};

TEST_F(AppStringsTest, WindowTextsOfLabelsAndTextAreasOnly) {
  auto window = platform::Window::create<TextsWindow>();
  // The title, labels and text areas have their placeholders replaced, and the text area's CR line
  // ends come back as LF. Text fields and button captions keep theirs.
  AppStrings::ReplaceAppStrings(*window);
  EXPECT_EQ(window->title(), "Pelmora Texts");
  EXPECT_EQ(window->label->text(), "Pelmora");
  EXPECT_EQ(window->area->text(), "Hi Pelmora!\n\nPelmora");
  EXPECT_EQ(window->field->text(), "{AppName}");
  EXPECT_EQ(window->button->caption(), "{AppName}");
}

TEST(StripInvalidForPathname, RemovesTheTwelveCharactersAndSpacesOnRequest) {
  const struct {
    const char* text;
    bool keepSpaces;
    const char* expected;
  } cases[] = {
      {"Batman: Year (One)", true, "Batman Year One"},
      {"Batman: Year (One)", false, "BatmanYearOne"},
      {"a/b\\c?d%e*f:g|h<i>j(k)l\"m", true, "abcdefghijklm"},
      {" : ( ) ", false, ""},
      {"It's #1 [vol.2], {x} & y!", true, "It's #1 [vol.2], {x} & y!"},
      {" padded\t", true, " padded\t"},
      {"Ñandú", true, "Ñandú"},
      // Names that would mean the folder itself or its parent.
      {"..", true, ""},
      {"./.", true, ""},
      {"(.)", true, ""},
      {"...", true, "..."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AppStrings::StripInvalidForPathname(c.text, c.keepSpaces), c.expected) << c.text;
}

TEST(MiscHelpers, CarriageReturn) {
  EXPECT_EQ(app::MiscHelpers::CR(), std::string(1, '\r'));
  EXPECT_EQ(app::StringHelpers::Str("same"), "same");
}

}  // namespace
