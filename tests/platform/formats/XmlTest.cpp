#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/formats/Xml.h"

using platform::XmlDocument;
using platform::XMLException;
using platform::XmlNode;

TEST(XmlDocument, ListsTopLevelNodesWithTheirNamesAndAttributes) {
  const XmlDocument doc = XmlDocument::Parse(
      "<?xml version=\"1.0\"?>\n<!-- a description -->\n<?style sheet?>\n"
      "<document pageCount=\"12\" title=\"A &amp; B\"><page n=\"1\"/>text</document>\n");
  ASSERT_EQ(doc.ChildCount(), 3u);
  EXPECT_EQ(doc.Child(0).Name(), "#comment");
  EXPECT_EQ(doc.Child(0).NodeKind(), XmlNode::Kind::Comment);
  EXPECT_EQ(doc.Child(1).Name(), "style");
  EXPECT_EQ(doc.Child(1).NodeKind(), XmlNode::Kind::ProcessingInstruction);
  const XmlNode& root = doc.Child(2);
  EXPECT_EQ(root.Name(), "document");
  EXPECT_EQ(root.GetAttribute("pageCount"), "12");
  EXPECT_EQ(root.GetAttribute("title"), "A & B");
  EXPECT_EQ(root.GetAttribute("pagecount"), "");  // attribute names are exact
  EXPECT_EQ(root.GetAttribute("missing"), "");
  ASSERT_EQ(root.ChildCount(), 2u);
  EXPECT_EQ(root.Child(0).GetAttribute("n"), "1");
  EXPECT_EQ(root.Child(1).Name(), "#text");
  EXPECT_EQ(root.Child(1).Value(), "text");
  EXPECT_THROW(root.Child(2), platform::OutOfBoundsException);
}

TEST(XmlDocument, MalformedTextRaises) {
  const char* cases[] = {
      "",
      "not xml",
      "<document pageCount=\"12\">",
      "<a></b>",
      "<a x=1/>",
      "<a/><b/>",
      "<a>&undefined;</a>",
  };
  for (const char* text : cases) {
    try {
      XmlDocument::Parse(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const XMLException& e) {
      EXPECT_EQ(e.TypeName(), "XMLException");
      EXPECT_FALSE(e.Message().empty());
    }
    // Visiting checks the text just as well, also after nodes were visited.
    EXPECT_THROW(XmlDocument::VisitTopLevel(text, [](const XmlNode&) {}), XMLException) << text;
  }
}

TEST(XmlDocument, VisitingHandsOnTheTopLevelNodesWithoutTheirContent) {
  const char* text =
      "<?xml version=\"1.0\"?>\n<!-- a description -->\n<?style sheet?>\n"
      "<document pageCount=\"12\" title=\"A &amp; B\"><page n=\"1\"><!-- inner --></page>text</document>\n"
      "<!-- after -->";
  const XmlDocument doc = XmlDocument::Parse(text);
  std::vector<std::string> visited;
  XmlDocument::VisitTopLevel(text, [&](const XmlNode& node) {
    visited.push_back(node.Name() + "|" + node.Value() + "|" + node.GetAttribute("pageCount") + "|" +
                      node.GetAttribute("title") + "|" + std::to_string(node.ChildCount()));
  });
  std::vector<std::string> parsed;
  for (std::size_t i = 0; i < doc.ChildCount(); ++i) {
    const XmlNode& node = doc.Child(i);
    parsed.push_back(node.Name() + "|" + node.Value() + "|" + node.GetAttribute("pageCount") + "|" +
                     node.GetAttribute("title") + "|0");
  }
  EXPECT_EQ(visited, parsed);
  EXPECT_EQ(visited, (std::vector<std::string>{"#comment| a description |||0", "style|sheet|||0",
                                               "document||12|A & B|0", "#comment| after |||0"}));
}

// Reading time grows with the square of one element's attributes and with
// the namespaces declared times the prefixed names: both are refused past
// their bound before they are read, with the reason. Quoted values may hold
// any markup character without counting.
TEST(XmlDocument, ShapesThatWouldCostMoreThanTheirSizeAreRefused) {
  const auto element = [](std::size_t attributes, const std::string& name) {
    std::string text = "<d";
    for (std::size_t i = 0; i < attributes; ++i) text += " " + name + std::to_string(i) + "=\"=>[\"";
    return text + " q='\"'/>";
  };
  const std::size_t most = XmlDocument::kMaxAttributes;
  const std::size_t namespaces = XmlDocument::kMaxNamespaces;
  const struct {
    std::string text;
    std::string refusal;  // empty: read
  } cases[] = {
      {element(most - 1, "a"), ""},
      {element(most, "a"), "An element has more than 256 attributes"},
      {"<r>" + element(most - 1, "a") + element(most - 1, "a") + "<!-- a=1 b=2 --></r>", ""},
      {"<r><![CDATA[" + element(most, "a") + "]]></r>", ""},
      {element(namespaces, "xmlns:p"), ""},
      {"<r>" + element(namespaces / 2, "xmlns:p") + element(namespaces / 2 + 1, "xmlns:q") + "</r>",
       "The document declares more than 64 namespaces"},
      {"<!DOCTYPE d SYSTEM \"a[b].dtd\"><d/>", ""},
      {"<!DOCTYPE d [<!ATTLIST d a CDATA \"x\">]><d/>", "A document type with declarations of its own is not read"},
  };
  for (const auto& c : cases) {
    for (const bool visit : {false, true}) {
      try {
        if (visit) XmlDocument::VisitTopLevel(c.text, [](const XmlNode&) {});
        else XmlDocument::Parse(c.text);
        EXPECT_EQ(c.refusal, "") << c.text.substr(0, 80);
      } catch (const XMLException& e) {
        EXPECT_EQ(e.Message(), c.refusal) << c.text.substr(0, 80);
      }
    }
  }
}

TEST(XmlDocument, HostileDocumentsAreRefusedNotFollowed) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  EXPECT_THROW(XmlDocument::Parse(deep), XMLException);
  std::string closedDeep = deep;
  for (int i = 0; i < 100000; ++i) closedDeep += "</a>";
  EXPECT_THROW(XmlDocument::Parse(closedDeep), XMLException);
  // Entity expansion without end, and a file that must never be read.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
      "<d>&g;</d>";
  EXPECT_THROW(XmlDocument::Parse(laughs), XMLException);
  try {
    const XmlDocument doc = XmlDocument::Parse(
        "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><d>&x;</d>");
    ASSERT_EQ(doc.ChildCount(), 1u);
    for (std::size_t i = 0; i < doc.Child(0).ChildCount(); ++i)
      EXPECT_EQ(doc.Child(0).Child(i).Value().find("root:"), std::string::npos);
  } catch (const XMLException&) {
    // Refusing the document is as good as not reading the file.
  }
}
