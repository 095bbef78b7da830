#include "platform/formats/Xml.h"

#include <QString>
#include <QXmlStreamReader>

namespace platform {

XMLException::XMLException(std::string message) : RuntimeException(std::move(message)) {}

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
  QXmlStreamReader reader(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  // The open elements, innermost last; the document is the outermost.
  std::vector<XmlNode*> open{&document};
  const auto append = [&open](XmlNode::Kind kind, const QStringView name, const QStringView value) {
    auto node = std::make_unique<XmlNode>();
    node->kind_ = kind;
    node->name_ = name.toString().toStdString();
    node->value_ = value.toString().toStdString();
    XmlNode* raw = node.get();
    open.back()->children_.push_back(std::move(node));
    return raw;
  };
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: {
        if (open.size() > kMaxDepth)
          throw XMLException("Elements nest deeper than " + std::to_string(kMaxDepth) + " levels");
        XmlNode* element = append(XmlNode::Kind::Element, reader.qualifiedName(), {});
        for (const QXmlStreamAttribute& attribute : reader.attributes())
          element->attributes_.emplace_back(attribute.qualifiedName().toString().toStdString(),
                                            attribute.value().toString().toStdString());
        open.push_back(element);
        break;
      }
      case QXmlStreamReader::EndElement:
        open.pop_back();
        break;
      case QXmlStreamReader::Characters:
        // White space between top-level nodes is no text of the document.
        if (open.size() > 1 || !reader.isWhitespace())
          append(XmlNode::Kind::Text, u"#text", reader.text());
        break;
      case QXmlStreamReader::Comment:
        append(XmlNode::Kind::Comment, u"#comment", reader.text());
        break;
      case QXmlStreamReader::ProcessingInstruction:
        append(XmlNode::Kind::ProcessingInstruction, reader.processingInstructionTarget(),
               reader.processingInstructionData());
        break;
      default:
        break;
    }
  }
  if (reader.hasError())
    throw XMLException(reader.errorString().toStdString() + " at line " +
                       std::to_string(reader.lineNumber()) + ", column " +
                       std::to_string(reader.columnNumber()));
  return document;
}

}  // namespace platform
