#include <gtest/gtest.h>

#include "platform/formats/RegEx.h"

using platform::RegEx;
using platform::RegExException;
using platform::RegExSearchPatternException;

namespace {

std::optional<platform::RegExMatch> search(const std::string& pattern, const std::string& text) {
  RegEx re;
  re.SearchPattern = pattern;
  return re.Search(text);
}

}  // namespace

TEST(RegEx, DefaultsIgnoreCaseAreGreedyAndStopDotAtLineEnds) {
  const std::string title = "<div class=\"publication_title\".*\">(.*)</div>";
  const struct {
    const char* text;
    const char* group;  // nullptr: no match
  } cases[] = {
      {"<div class=\"publication_title\" id=\"t\">Caf\xc3\xa9 Mag</div>", "Caf\xc3\xa9 Mag"},
      {"<DIV CLASS=\"PUBLICATION_TITLE\" ID=\"T\">Upper</DIV>", "Upper"},
      // Greedy: the group runs to the last "</div>" of the line.
      {"<div class=\"publication_title\" id=\"t\">A</div><div>B</div>", "A</div><div>B"},
      // "." stops at a line end.
      {"<div class=\"publication_title\" id=\"t\">\nA</div>", nullptr},
      {"no title here", nullptr},
  };
  for (const auto& c : cases) {
    const auto match = search(title, c.text);
    if (c.group == nullptr) {
      EXPECT_FALSE(match.has_value()) << c.text;
    } else {
      ASSERT_TRUE(match.has_value()) << c.text;
      ASSERT_EQ(match->SubExpressionCount(), 2u);
      EXPECT_EQ(match->SubExpressionString(1), c.group);
    }
  }
}

TEST(RegEx, OptionsChangeTheDefaults) {
  RegEx re;
  re.SearchPattern = "a(.*)c";
  re.Options.caseSensitive = true;
  EXPECT_FALSE(re.Search("A-b-C").has_value());
  re.Options.caseSensitive = false;
  re.Options.greedy = false;
  EXPECT_EQ(re.Search("a1c2c")->SubExpressionString(1), "1");
  re.Options.dotMatchAll = true;
  EXPECT_EQ(re.Search("a\nc")->SubExpressionString(1), "\n");
}

TEST(RegEx, GroupsThatDidNotTakePartAreEmptyAndUnknownGroupsRaise) {
  const auto match = search("(a)|(b)", "b");
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->SubExpressionString(1), "");
  EXPECT_EQ(match->SubExpressionString(2), "b");
  EXPECT_THROW(match->SubExpressionString(3), platform::OutOfBoundsException);
}

TEST(RegEx, BadPatternRaisesWithAMessage) {
  for (const char* pattern : {"(", "[a-", "a{2,1}", "*"}) {
    try {
      search(pattern, "text");
      ADD_FAILURE() << "compiled: " << pattern;
    } catch (const RegExSearchPatternException& e) {
      EXPECT_EQ(e.TypeName(), "RegExSearchPatternException");
      EXPECT_FALSE(e.Message().empty());
    }
  }
}

TEST(RegEx, RunawayBacktrackingRaisesInsteadOfHanging) {
  const std::string text = std::string(40, 'a') + "!";
  try {
    const auto match = search("(a+)+$", text);
    EXPECT_FALSE(match.has_value());  // an engine that finishes must find nothing
  } catch (const RegExException& e) {
    EXPECT_FALSE(e.Message().empty());
  }
}
