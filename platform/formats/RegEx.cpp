/*
 * Search compiles SearchPattern again on each call, mapping the three RegExOptions onto Qt pattern
 * flags. Qt's result becomes one of the two exception types, an empty optional for a plain miss,
 * or a RegExMatch holding copies of the group strings. SubExpressionString then checks each index
 * against those copies.
 */
#include "platform/formats/RegEx.h"

#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QString>

namespace platform {

RegExException::RegExException(std::string message) : RuntimeException(std::move(message)) {}
RegExSearchPatternException::RegExSearchPatternException(std::string message)
    : RegExException(std::move(message)) {}

const std::string& RegExMatch::SubExpressionString(std::size_t index) const {
  if (index >= groups_.size())
    throw OutOfBoundsException("No sub-expression " + std::to_string(index) + " in the match");
  return groups_[index];
}

namespace {

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QRegularExpression::PatternOptions patternOptions(const RegExOptions& options) {
  QRegularExpression::PatternOptions flags = QRegularExpression::NoPatternOption;
  if (!options.caseSensitive) flags |= QRegularExpression::CaseInsensitiveOption;
  // This inverts the greediness of every quantifier, so a* becomes lazy and a*? becomes greedy.
  if (!options.greedy) flags |= QRegularExpression::InvertedGreedinessOption;
  if (options.dotMatchAll) flags |= QRegularExpression::DotMatchesEverythingOption;
  return flags;
}

}  // namespace

std::optional<RegExMatch> RegEx::Search(std::string_view text) const {
  const QRegularExpression expression(fromUtf8(SearchPattern), patternOptions(Options));
  if (!expression.isValid())
    throw RegExSearchPatternException(expression.errorString().toStdString() + " at offset " +
                                      std::to_string(expression.patternErrorOffset()));
  const QString subject = fromUtf8(text);
  const QRegularExpressionMatch match = expression.match(subject);
  // A search the engine abandons (its backtracking limit) is not "no match".
  if (!match.isValid()) throw RegExException("The search could not be completed");
  if (!match.hasMatch()) return std::nullopt;
  std::vector<std::string> groups;
  // captureCount leaves out group 0, hence the <= test: the pattern (a)(b) gives three strings,
  // the whole match and two groups.
  for (int i = 0; i <= expression.captureCount(); ++i) groups.push_back(match.captured(i).toStdString());
  return RegExMatch(std::move(groups));
}

}  // namespace platform
