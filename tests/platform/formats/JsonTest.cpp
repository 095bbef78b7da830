#include <gtest/gtest.h>

#include "platform/formats/Json.h"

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
  } cases[] = {{"s", "caf\xc3\xa9 \"q\""}, {"i", "1234567890123"}, {"f", "12.5"}, {"t", "true"},
               {"n", ""},                  {"a", R"([1,"x"])"},     {"o", R"({"k":1})"}};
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
