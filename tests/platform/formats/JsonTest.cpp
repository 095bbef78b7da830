#include <gtest/gtest.h>
#include <sys/resource.h>

#include "platform/formats/Json.h"

#include <string>

using platform::JSONException;
using platform::JSONItem;

TEST(JSONItem, ReadsTheObjectAtTheStartAndIgnoresWhatFollows) {
  const JSONItem item =
      JSONItem::Parse(R"({"loadingInfoText":"A title","documentId":"0123-ab","pages":12};var x = {};)");
  EXPECT_EQ(item.Value("loadingInfoText"), "A title");
  EXPECT_EQ(item.Value("documentId"), "0123-ab");
  EXPECT_EQ(item.Value("pages"), "12");
}

TEST(JSONItem, GivesEveryKindOfValueAsText) {
  const JSONItem item = JSONItem::Parse(
      R"(  {"s":"caf\u00e9 \"q\"","i":1234567890123,"f":12.5,"t":true,"n":null,"a":[1,"x"],"o":{"k":1}})");
  const struct {
    const char* key;
    const char* text;
  } cases[] = {{"s", "caf\xc3\xa9 \"q\""}, {"i", "1234567890123"}, {"f", "12.5"}, {"t", "true"}, {"n", ""}, {"a", R"([1,"x"])"}, {"o", R"({"k":1})"}};
  for (const auto& c : cases) EXPECT_EQ(item.Value(c.key), c.text) << c.key;
}

TEST(JSONItem, MissingKeyRaises) {
  const JSONItem item = JSONItem::Parse(R"({"a":"1"})");
  EXPECT_TRUE(item.HasKey("a"));
  EXPECT_FALSE(item.HasKey("documentId"));
  EXPECT_THROW(item.Value("documentId"), platform::KeyNotFoundException);
  EXPECT_THROW(item.Value("A"), platform::KeyNotFoundException);  // keys are exact
}

TEST(JSONItem, TextWithoutACompleteObjectAtItsStartRaises) {
  const char* cases[] = {
      "",
      ";",
      "x{\"a\":1}",
      "[1,2]",
      "\"text\"",
      // A "};" inside a string cuts the page's statement there.
      "{\"loadingInfoText\":\"a",
      "{\"a\":1",
      "{\"a\":}",
      "{\"a\":1,,}",
  };
  for (const char* text : cases) {
    try {
      JSONItem::Parse(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const JSONException& e) {
      EXPECT_EQ(e.TypeName(), "JSONException");
      EXPECT_FALSE(e.Message().empty());
    }
  }
}

TEST(JSONItem, DeepOrBrokenNestingIsAnErrorNotACrash) {
  const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_THROW(JSONItem::Parse(deep), JSONException);
  const std::string open = "{\"a\":" + std::string(100000, '{');
  EXPECT_THROW(JSONItem::Parse(open), JSONException);
}

// Memory follows the number of values, not the text's length: an object of
// more values than the bound is refused before any is read, and separators
// inside strings or behind the object are no values.
TEST(JSONItem, MoreValuesThanTheBoundAreRefusedBeforeReading) {
  const auto repeated = [](const std::string& unit, std::size_t times) {
    std::string text;
    text.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += unit;
    return text;
  };
  const std::size_t bound = JSONItem::kMaxValues;
  const struct {
    const char* why;
    std::string text;
    bool accepted;
  } cases[] = {
      {"just within", "{\"a\":[" + repeated("0,", bound - 2) + "0]}", true},
      {"one past", "{\"a\":[" + repeated("0,", bound - 1) + "0]}", false},
      {"nested arrays", "{\"a\":[" + repeated("[0],", bound) + "0]}", false},
      {"separators in a string", "{\"a\":\"" + repeated(",[{\\\"", bound) + "\"}", true},
      {"separators behind the object", "{\"a\":1};" + repeated("[0],", bound), true},
  };
  for (const auto& c : cases) {
    if (c.accepted) {
      EXPECT_NO_THROW(JSONItem::Parse(c.text)) << c.why;
    } else {
      try {
        JSONItem::Parse(c.text);
        ADD_FAILURE() << "accepted: " << c.why;
      } catch (const JSONException& e) {
        EXPECT_EQ(e.Message(), "The JSON text holds more than 100,000 values") << c.why;
      }
    }
  }
}

TEST(JSONItem, ATextOfMillionsOfTinyValuesCostsNoMoreThanItsSize) {
  std::string text = "{\"a\":[";
  text.reserve(std::size_t{32} << 20);
  while (text.size() < (std::size_t{32} << 20) - 8) text += "[0],";
  text += "0]}";
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const long before = usage.ru_maxrss / 1024;
  EXPECT_THROW(JSONItem::Parse(text), JSONException);
  getrusage(RUSAGE_SELF, &usage);
  EXPECT_LT(usage.ru_maxrss / 1024 - before, 64);  // MiB; the text itself is 32
}
