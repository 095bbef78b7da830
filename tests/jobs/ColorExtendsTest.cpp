#include <gtest/gtest.h>

#include "jobs/ColorExtends.h"

namespace {

using jobs::ColorExtends::X11Colour;
using platform::Color;

constexpr Color kDefault{1, 2, 3};

TEST(ColorExtends, LooksNamesUpInAnyCaseAndFallsBackOtherwise) {
  struct Case {
    const char* name;
    Color expected;
  };
  const Case cases[] = {
      {"DimGray", {105, 105, 105}},
      {"dimgray", {105, 105, 105}},
      {"DIMGRAY", {105, 105, 105}},
      {"LightGrey", {211, 211, 211}},
      {"Aqua", {0, 255, 255}},
      {"Cyan", {0, 255, 255}},
      {"Fuchsia", {255, 0, 255}},
      {"Magenta", {255, 0, 255}},
      {"AliceBlue", {240, 248, 255}},
      {"Black", {0, 0, 0}},
      {"White", {255, 255, 255}},
      // Only one spelling of each grey/gray pair is in the table.
      {"LightGray", kDefault},
      {"Grey", kDefault},
      {"DarkGrey", kDefault},
      {"DimGrey", kDefault},
      {"SlateGrey", kDefault},
      {"", kDefault},
      {"Dim Gray", kDefault},
  };
  for (const Case& c : cases) EXPECT_EQ(X11Colour(c.name, kDefault), c.expected) << c.name;
}

}  // namespace
