/*
 * Parse first counts the arrays, objects and commas of the leading value with valuesUpTo, without
 * tokenizing, and refuses the text past kMaxValues before Qt builds anything. It then lets Qt
 * parse, and parses again up to the reported offset when Qt finds text after the value. The object
 * is kept behind Data, so the header names no Qt type. HasKey and Value convert keys from UTF-8,
 * and Value turns each JSON type into text.
 */
#include "platform/formats/Json.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocale>

#include <cmath>

#include "platform/QuantityText.h"

namespace platform {

JSONException::JSONException(std::string message) : RuntimeException(std::move(message)) {}

namespace {

// Whole numbers (ids, counts) read as integers, never in exponent form.
std::string numberText(double number) {
  // A double holds every integer of smaller magnitude exactly, so the cast loses nothing: 1e6
  // prints as "1000000", not "1e+06", while 1.5 or 1e300 fall through to Qt's shortest form.
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (std::trunc(number) == number && std::fabs(number) < kExact)
    return std::to_string(static_cast<long long>(number));
  return QString::number(number, 'g', QLocale::FloatingPointShortest).toStdString();
}

// The values of the first complete value in text, at least: every array,
// object and separator outside strings, up to where that value ends. Stops
// counting past limit.
std::size_t valuesUpTo(std::string_view text, std::size_t limit) {
  std::size_t values = 0;
  std::size_t depth = 0;
  bool inString = false;
  // The values <= limit test ends the scan once the count passes limit, so the caller sees limit +
  // 1 without the rest being read.
  for (std::size_t i = 0; i < text.size() && values <= limit; ++i) {
    const char c = text[i];
    if (inString) {
      // A backslash skips the next character, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        ++depth;
        ++values;
        break;
      case ']':
      case '}':
        // Example: "[1,2],[3]" counts the '[' and one comma, then returns 2 at the first ']', when
        // depth falls back to zero. The depth == 0 case is a closer with no opener.
        if (depth == 0 || --depth == 0) return values;
        break;
      case ',':
        ++values;
        break;
      default:
        break;
    }
  }
  return values;
}

}  // namespace

struct JSONItem::Data {
  QJsonObject object;
};

JSONItem::JSONItem(std::unique_ptr<Data> data) : data_(std::move(data)) {}
JSONItem::~JSONItem() = default;
JSONItem::JSONItem(JSONItem&&) noexcept = default;
JSONItem& JSONItem::operator=(JSONItem&&) noexcept = default;

JSONItem JSONItem::Parse(std::string_view text) {
  if (valuesUpTo(text, kMaxValues) > kMaxValues)
    throw JSONException("The JSON text holds more than " + GroupedDigits(kMaxValues) + " values");
  QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
  QJsonParseError error{};
  QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  // Qt reads whole documents only: when it stops at text behind a complete
  // value, that value ends where the text it refused begins.
  if (error.error == QJsonParseError::GarbageAtEnd && error.offset > 0) {
    bytes.truncate(error.offset);
    document = QJsonDocument::fromJson(bytes, &error);
  }
  if (error.error != QJsonParseError::NoError)
    throw JSONException("Invalid JSON at offset " + std::to_string(error.offset) + ": " +
                        error.errorString().toStdString());
  if (!document.isObject()) throw JSONException("The JSON text is not an object");
  return JSONItem(std::make_unique<Data>(Data{document.object()}));
}

bool JSONItem::HasKey(std::string_view key) const {
  return data_->object.contains(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
}

std::string JSONItem::Value(std::string_view key) const {
  const QJsonValue value =
      data_->object.value(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
  switch (value.type()) {
    case QJsonValue::Undefined:
      // Qt answers Undefined for a missing key, so a key present with null gives "" rather than
      // throwing.
      throw KeyNotFoundException(std::string(key));
    case QJsonValue::Null:
      return {};
    case QJsonValue::Bool:
      return value.toBool() ? "true" : "false";
    case QJsonValue::Double:
      return numberText(value.toDouble());
    case QJsonValue::String:
      return value.toString().toStdString();
    case QJsonValue::Array:
      return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).toStdString();
    case QJsonValue::Object:
      return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString();
  }
  // Reached only for a type outside the cases above, each of which returns.
  return {};
}

}  // namespace platform
