#include "platform/formats/Xml.h"

#include <QString>
#include <QXmlStreamReader>

namespace platform {

XMLException::XMLException(std::string message) : RuntimeException(std::move(message)) {}

namespace {

// Qt's reader compares each attribute of an element with the others, and
// looks a namespace prefix up through every declaration still open: its
// time grows with the square of the attributes of one element, and with the
// declarations times the prefixed names. One pass over the markup bounds
// both before Qt reads anything; a document type with declarations of its
// own, which the services never send, is refused too rather than told apart
// from the markup. The pass only counts: Qt still checks the document whole.
void checkShape(std::string_view text) {
  std::size_t namespaces = 0;
  const auto skipPast = [&text](std::size_t from, std::string_view end) {
    const std::size_t at = text.find(end, from);
    return at == std::string_view::npos ? text.size() : at + end.size();
  };
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at)) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--")) {
      at = skipPast(at + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      at = skipPast(at + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      at = skipPast(at + 2, "?>");
    } else if (rest.starts_with("</")) {
      at = skipPast(at + 2, ">");
    } else {
      // A start tag (or a declaration such as the document type): quoted
      // values may hold any of '=', '>' and '['.
      const bool declaration = rest.starts_with("<!");
      std::size_t attributes = 0;
      char quote = 0;
      for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        } else if (declaration && c == '[') {
          throw XMLException("A document type with declarations of its own is not read");
        } else if (!declaration && c == '=') {
          if (++attributes > XmlDocument::kMaxAttributes)
            throw XMLException("An element has more than " + std::to_string(XmlDocument::kMaxAttributes) +
                               " attributes");
        } else if (!declaration && (c == ' ' || c == '\t' || c == '\r' || c == '\n') &&
                   text.substr(at + 1).starts_with("xmlns") && ++namespaces > XmlDocument::kMaxNamespaces) {
          throw XMLException("The document declares more than " + std::to_string(XmlDocument::kMaxNamespaces) +
                             " namespaces");
        }
      }
    }
  }
}

}  // namespace

std::string XmlNode::GetAttribute(std::string_view name) const {
  for (const auto& [key, value] : attributes_)
    if (key == name) return value;
  return {};
}

const XmlNode& XmlNode::Child(std::size_t index) const {
  if (index >= children_.size())
    throw OutOfBoundsException("No child " + std::to_string(index) + " of \"" + name_ + "\"");
  return *children_[index];
}

XmlDocument XmlDocument::Parse(std::string_view text) {
  XmlDocument document;
  document.name_ = "#document";
  Read(text, &document, {});
  return document;
}

void XmlDocument::VisitTopLevel(std::string_view text, const std::function<void(const XmlNode&)>& visit) {
  Read(text, nullptr, visit);
}

void XmlDocument::Read(std::string_view text, XmlDocument* document,
                       const std::function<void(const XmlNode&)>& visit) {
  checkShape(text);
  QXmlStreamReader reader(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  // The open elements, innermost last; the document is the outermost. Only
  // their number is known while nodes are merely visited.
  std::vector<XmlNode*> open{document};
  XmlNode visited;
  const auto append = [&](XmlNode::Kind kind, const QStringView name, const QStringView value) -> XmlNode* {
    XmlNode* node = &visited;
    std::unique_ptr<XmlNode> made;
    if (document) {
      made = std::make_unique<XmlNode>();
      node = made.get();
    } else if (open.size() > 1) {
      return nullptr;  // below the top level: not kept
    }
    node->kind_ = kind;
    node->name_ = name.toString().toStdString();
    node->value_ = value.toString().toStdString();
    node->attributes_.clear();
    if (made) open.back()->children_.push_back(std::move(made));
    return node;
  };
  const auto visitTopLevel = [&](XmlNode* node) {
    if (!document && node) visit(*node);
  };
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: {
        if (open.size() > kMaxDepth)
          throw XMLException("Elements nest deeper than " + std::to_string(kMaxDepth) + " levels");
        XmlNode* element = append(XmlNode::Kind::Element, reader.qualifiedName(), {});
        if (element)
          for (const QXmlStreamAttribute& attribute : reader.attributes())
            element->attributes_.emplace_back(attribute.qualifiedName().toString().toStdString(),
                                              attribute.value().toString().toStdString());
        visitTopLevel(element);
        open.push_back(element);
        break;
      }
      case QXmlStreamReader::EndElement:
        open.pop_back();
        break;
      case QXmlStreamReader::Characters:
        // White space between top-level nodes is no text of the document.
        if (open.size() > 1 || !reader.isWhitespace())
          visitTopLevel(append(XmlNode::Kind::Text, u"#text", reader.text()));
        break;
      case QXmlStreamReader::Comment:
        visitTopLevel(append(XmlNode::Kind::Comment, u"#comment", reader.text()));
        break;
      case QXmlStreamReader::ProcessingInstruction:
        visitTopLevel(append(XmlNode::Kind::ProcessingInstruction, reader.processingInstructionTarget(),
                             reader.processingInstructionData()));
        break;
      default:
        break;
    }
  }
  if (reader.hasError())
    throw XMLException(reader.errorString().toStdString() + " at line " +
                       std::to_string(reader.lineNumber()) + ", column " +
                       std::to_string(reader.columnNumber()));
}

}  // namespace platform
