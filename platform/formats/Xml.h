#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"

namespace platform {

// Text that is not a well-formed XML document.
class XMLException : public RuntimeException {
 public:
  explicit XMLException(std::string message = {});
  std::string_view TypeName() const noexcept override { return "XMLException"; }
};

// A node of a parsed document: an element, a text run, a comment or a
// processing instruction. Names follow the DOM: elements by their tag,
// "#text", "#comment", and a processing instruction by its target.
class XmlNode {
 public:
  enum class Kind { Element,
                    Text,
                    Comment,
                    ProcessingInstruction };

  Kind NodeKind() const noexcept { return kind_; }
  const std::string& Name() const noexcept { return name_; }
  // The text of a text run, comment or processing instruction.
  const std::string& Value() const noexcept { return value_; }
  // An element's attribute by its exact name; empty when it has none.
  std::string GetAttribute(std::string_view name) const;

  std::size_t ChildCount() const noexcept { return children_.size(); }
  // Throws OutOfBoundsException for an index past the last child.
  const XmlNode& Child(std::size_t index) const;

 private:
  friend class XmlDocument;
  Kind kind_ = Kind::Element;
  std::string name_;
  std::string value_;
  std::vector<std::pair<std::string, std::string>> attributes_;
  std::vector<std::unique_ptr<XmlNode>> children_;
};

// A parsed XML document; its children are the top-level nodes (comments and
// processing instructions before the root element included).
class XmlDocument : public XmlNode {
 public:
  // Throws XMLException when the text is not well-formed, nests deeper
  // than kMaxDepth elements, has an element of more than kMaxAttributes
  // attributes, declares more than kMaxNamespaces namespaces or has a
  // document type with declarations of its own (so no entities but XML's
  // own). Time grows in step with the text's length.
  static XmlDocument Parse(std::string_view text);

  // Reads the text as Parse does, with the same checks and exceptions, but
  // keeps nothing: each top-level node is handed to visit as it is read, an
  // element with its attributes and without children. The memory it takes
  // does not grow with the document, however many nodes it holds. A
  // document that turns out malformed after some visits still throws.
  static void VisitTopLevel(std::string_view text, const std::function<void(const XmlNode&)>& visit);

  static constexpr std::size_t kMaxDepth = 256;
  static constexpr std::size_t kMaxAttributes = 256;
  static constexpr std::size_t kMaxNamespaces = 64;

 private:
  // Builds the tree into document, or, without one, hands the top-level
  // nodes to visit.
  static void Read(std::string_view text, XmlDocument* document,
                   const std::function<void(const XmlNode&)>& visit);
};

}  // namespace platform
