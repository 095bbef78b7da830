/*
 * Keeps named settings in items_, one text per name with its fields joined by the separator, and
 * reads and writes them as a text file of one line per name. Read clears the store and parses a
 * file line by line. The Set overloads encode values of several kinds as fields, check that
 * neither name nor fields could break the line format, and treat an empty value as removal. The
 * Get overloads decode the stored text and return false when the name is missing. Save writes
 * every entry through a temporary file that is renamed over the target, and remembers the file for
 * later saves; window positions use the same store under a suffixed name.
 */
#include "app/settings/NamedStrings.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AsciiText.h"
#include "platform/Base64.h"
#include "platform/Exceptions.h"
#include "platform/FileManager.h"
#include "platform/WholeBuffer.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/System.h"
#include "platform/gui/Window.h"

namespace app {
namespace {

// Appended to a window's name: "AboutBox" is stored as "AboutBox_LeftTopWidthHeight".
constexpr const char* kPositionSuffix = "_LeftTopWidthHeight";

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

[[noreturn]] void refuse(const std::string& what, const std::string& name) {
  // For example: NamedStrings.Set: CR found in "Title" string.
  throw platform::RuntimeException("NamedStrings.Set: " + what + " found in " + quoted(name) + " string");
}

// A field must stay on its line and in its column.
void checkField(const std::string& name, const std::string& field) {
  if (field.find(NamedStrings::Separator()) != std::string::npos) refuse("Separator", name);
  if (field.find('\r') != std::string::npos) refuse("CR", name);
  if (field.find('\n') != std::string::npos) refuse("LF", name);
}

// The name ends at the first TAB of its line, so it may hold neither a TAB
// nor a line end.
void checkName(const std::string& name) {
  if (name.find(NamedStrings::Separator()) != std::string::npos)
    throw platform::RuntimeException("NamedStrings.Set: Separator found in the name " + quoted(name));
  if (name.find_first_of("\r\n") != std::string::npos)
    throw platform::RuntimeException("NamedStrings.Set: Line end found in the name " + quoted(name));
}

// Splits at every separator and keeps empty fields. "a", separator, separator, "b" gives "a", ""
// and "b", and an empty text gives one empty field.
std::vector<std::string> splitFields(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  constexpr char kSeparator = NamedStrings::Separator();
  for (std::size_t tab; (tab = text.find(kSeparator, start)) != std::string::npos; start = tab + 1)
    fields.push_back(text.substr(start, tab - start));
  fields.push_back(text.substr(start));
  return fields;
}

// Rounds toward zero and clamps to the int32 range. For example, 3.9 gives 3, -3.9 gives -3, 1e12
// gives the int32 maximum, and NaN gives 0.
std::int32_t toInt32(double value) {
  if (std::isnan(value)) return 0;
  const double whole = std::trunc(value);
  if (whole <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (whole >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(whole);
}

// The folder the preferences file lives in may not exist for a new user.
void makeFolderFor(const platform::FolderItem& file) {
  if (auto parent = file.Parent(); parent && !parent->Exists()) {
    // Missing ancestors are made first, from the outermost inward, so each mkdir has a parent that
    // exists.
    makeFolderFor(*parent);
    // A folder that cannot be made fails the save, whose file cannot then be
    // created; that failure is the one the user is shown.
    ::mkdir(parent->PosixPath().c_str(), 0700);
  }
}

// The new text goes to a file of its own, reaches the disk, and only then
// takes the old file's place: a crash at any moment leaves one whole file.
bool writeReplacing(const std::string& path, const std::string& content) {
  // A short name of its own, so that a file name of the longest length
  // still has room for its companion.
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  // The process id keeps two processes that save into the same folder from sharing one temporary
  // name.
  const std::string temporary = folder + ".NamedStrings-" + std::to_string(::getpid()) + ".new";
  // O_NOFOLLOW refuses a symbolic link in the temporary's place, and O_TRUNC drops anything left
  // by an earlier failed attempt with the same id.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = platform::WriteWhole(fd, content) == 0;
  // Syncing before the rename means the file under the final name has its contents on disk.
  ok = ok && ::fsync(fd) == 0;
  // close runs even after a failed write, and its own result still counts toward success.
  ok = ::close(fd) == 0 && ok;
  ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
  // On any failure the original file is left untouched and the temporary is removed.
  if (!ok) std::remove(temporary.c_str());
  return ok;
}

void markAsText(const platform::FolderItem& file) {
  platform::FinderInfo info;
  platform::GetFinderInfo(file, info);
  info.SetType("TEXT");
  info.SetCreator("!Rch");
  platform::SetFinderInfo(file, info);  // only where the file system keeps it
}

}  // namespace

NamedStrings::NamedStrings(const platform::FolderItemPtr& file) { Read(file); }

void NamedStrings::Read(const platform::FolderItemPtr& file) {
  // Reading replaces everything. A null or unreadable file leaves the store empty but remembered,
  // so a later Save() with no argument creates it.
  Clear();
  lastFileUsed_ = file;
  if (!file) return;
  std::ifstream in(file->PosixPath(), std::ios::binary);
  if (!in) return;
  std::ostringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();

  std::size_t start = 0;
  while (start < text.size()) {
    // A line may end with CR, LF or CRLF.
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // CRLF counts as one line end. For example, "a", CR, LF, "b" gives the lines "a" and "b" with
    // no empty line between them.
    start = end + ((end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ? 2 : 1);

    const std::size_t tab = line.find(Separator());
    const std::string key = line.substr(0, tab);
    // Empty lines, and lines that begin with the separator, are skipped.
    if (key.empty()) continue;
    // Lines go through Set, so a name with no separator, or with one empty field, is dropped and
    // not stored.
    Set(key, tab == std::string::npos ? std::vector<std::string>{} : splitFields(line.substr(tab + 1)));
  }
}

void NamedStrings::Save(const platform::FolderItemPtr& file) {
  // A file that is given becomes the default for later saves.
  if (file) lastFileUsed_ = file;
  if (!lastFileUsed_) return;
  std::string content;
  // Every entry ends with LF, whatever line ends the file was read with, and entries follow the
  // iteration order of items_.
  for (const auto& [key, value] : items_) content += key + Separator() + value + "\n";
  makeFolderFor(*lastFileUsed_);
  // On failure the user hears a beep and sees the path, and the store keeps its contents.
  if (!writeReplacing(lastFileUsed_->PosixPath(), content)) {
    platform::System::beep();
    platform::MessageBox::show("Can't create the text file " + quoted(lastFileUsed_->PosixPath()));
  }
  markAsText(*lastFileUsed_);
}

void NamedStrings::Clear() { items_.Clear(); }

// Clearing a name means setting no fields, which removes it.
void NamedStrings::Clear(const std::string& name) { Set(name, std::vector<std::string>{}); }

std::string NamedStrings::Value(const std::string& name) const { return items_.Lookup(name, std::string()); }

void NamedStrings::Set(const std::string& name, const std::vector<std::string>& fields) {
  // No fields and a single empty field both mean absent, so Set(name, "") removes the name. The
  // checks come after this, so removing a name never raises, even when the name holds a line end.
  if (fields.empty() || (fields.size() == 1 && fields[0].empty())) {
    if (items_.HasKey(name)) items_.Remove(name);
    return;
  }
  checkName(name);
  std::string joined;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    checkField(name, fields[i]);
    if (i > 0) joined += Separator();
    joined += fields[i];
  }
  items_.Add(name, joined);
}

void NamedStrings::Set(const std::string& name, const std::string& value) {
  Set(name, std::vector<std::string>{value});
}

// Stored as "true" or "false". Get takes "true" in any letter case as true and anything else as
// false.
void NamedStrings::Set(const std::string& name, bool value) { Set(name, std::string(value ? "true" : "false")); }

void NamedStrings::Set(const std::string& name, double value) { Set(name, NumberText(value)); }

void NamedStrings::Set(const std::string& name, const platform::Color& value) {
  std::string text;
  // Each channel is written by AsciiHexByte. Get reads back only a text of six characters.
  for (const std::uint8_t channel : {value.red, value.green, value.blue}) {
    text += platform::AsciiHexByte(channel);
  }
  Set(name, text);
}

void NamedStrings::Set(const std::string& name, const platform::FolderItemPtr& value) {
  // Where the Mac keeps an alias record, the absolute path is the item's
  // persistent description here.
  Set(name, value ? platform::EncodeBase64(value->PosixPath()) : std::string());
}

void NamedStrings::Set(const std::string& name, const std::vector<double>& values) {
  std::vector<std::string> fields;
  for (double v : values) fields.push_back(NumberText(v));
  Set(name, fields);
}

void NamedStrings::Set(const std::string& name, const std::vector<std::int32_t>& values) {
  // Every int32 converts to double exactly, and NumberText prints whole numbers without a point,
  // so 42 is stored as "42".
  Set(name, std::vector<double>(values.begin(), values.end()));
}

void NamedStrings::Set(const std::string& name, const std::vector<float>& values) {
  Set(name, std::vector<double>(values.begin(), values.end()));
}

bool NamedStrings::Get(const std::string& name, std::string& value) const {
  const std::string* stored = items_.Find(name);
  if (stored == nullptr) return false;
  value = *stored;
  return true;
}

bool NamedStrings::Get(const std::string& name, std::vector<std::string>& fields) const {
  const std::string* stored = items_.Find(name);
  if (stored == nullptr) return false;
  fields = splitFields(*stored);
  return true;
}

bool NamedStrings::Get(const std::string& name, bool& value) const {
  std::string text;
  if (!Get(name, text)) return false;
  value = platform::AsciiEqualsIgnoringCase(text, "true");
  return true;
}

bool NamedStrings::Get(const std::string& name, double& value) const {
  std::string text;
  if (!Get(name, text)) return false;
  value = ReadNumber(text);
  return true;
}

bool NamedStrings::Get(const std::string& name, std::int32_t& value) const {
  double number = 0;
  if (!Get(name, number)) return false;
  value = toInt32(number);
  return true;
}

bool NamedStrings::Get(const std::string& name, platform::Color& value) const {
  std::string text;
  // A missing name, or a text whose length is not six, returns false and leaves value unchanged.
  if (!Get(name, text) || text.size() != 6) return false;
  // Base 16 takes the digits in either case and, for an unsigned number,
  // no sign: all six characters must be read.
  std::uint32_t rgb = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, rgb, 16);
  if (error != std::errc() || stop != end) return false;
  // The top byte is red. For example, "FF8000" gives 0xFF8000, which is red 255, green 128, blue
  // 0.
  value = {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb)};
  return true;
}

bool NamedStrings::Get(const std::string& name, platform::FolderItemPtr& value) const {
  std::string text;
  if (!Get(name, text)) return false;
  // The name is present, so the result is true even when the text does not decode, is empty, or
  // names an item that no longer exists; in those cases value is null.
  value = nullptr;
  if (auto path = platform::DecodeBase64(text); path && !path->empty()) {
    auto item = platform::FolderItem::FromPath(*path);
    if (item->Exists()) value = item;
  }
  return true;
}

bool NamedStrings::Get(const std::string& name, std::vector<double>& values) const {
  std::vector<std::string> fields;
  if (!Get(name, fields) || fields.empty()) return false;
  // values is cleared only once the name is found, so a missing name leaves it as it was.
  values.clear();
  for (const auto& f : fields) values.push_back(ReadNumber(f));
  return true;
}

bool NamedStrings::Get(const std::string& name, std::vector<std::int32_t>& values) const {
  std::vector<double> numbers;
  if (!Get(name, numbers)) return false;
  values.clear();
  for (double n : numbers) values.push_back(toInt32(n));
  return true;
}

void NamedStrings::SetWindowPos(const std::string& name, const platform::Window* window) {
  if (window == nullptr) return;
  Set(name + kPositionSuffix, std::vector<std::int32_t>{window->left(), window->top(), window->width(), window->height()});
}

void NamedStrings::GetWindowPos(const std::string& name, platform::Window* window) const {
  if (window == nullptr) return;
  std::vector<std::int32_t> v;
  Get(name + kPositionSuffix, v);
  platform::Rect r = window->bounds();
  // Missing entries keep the window's current bounds. For example, a stored "100", separator, "50"
  // moves the window to left 100, top 50 and keeps its size.
  if (v.size() >= 1) r.left = v[0];
  if (v.size() >= 2) r.top = v[1];
  // A window that cannot be resized keeps its size, even when a size was saved.
  if (window->isResizable()) {
    if (v.size() >= 3) r.width = v[2];
    if (v.size() >= 4) r.height = v[3];
  }
  // With no stored entry, setBounds is not called at all.
  if (!v.empty()) window->setBounds(r);
}

std::string NamedStrings::NumberText(double value) {
  // Whole numbers below 9e18 in magnitude fit in long long and print with no point or exponent, so
  // 3.0 gives "3". Other values use to_chars' shortest form: 0.1 gives "0.1", 1e20 gives "1e+20",
  // and NaN gives "nan", which ReadNumber reads as 0.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e18) {
    return std::to_string(static_cast<long long>(value));
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

double NamedStrings::ReadNumber(const std::string& text) {
  // A number begins with a sign, a digit or a point before a digit; "inf" and
  // "nan" are words, not numbers.
  std::size_t at = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  // A leading "-" stays in the text for from_chars. "+-5" fails this test, because the character
  // after the sign is not a digit.
  const bool digitFollows = at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) ||
                                                 (text[at] == '.' && at + 1 < text.size() &&
                                                  std::isdigit(static_cast<unsigned char>(text[at + 1]))));
  // For example, "", "inf", "abc" and "-.x" all read as 0.
  if (!digitFollows) return 0;
  double value = 0;
  // from_chars accepts "-" but not "+", so a leading "+" is skipped here.
  const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
  // Parsing stops at the first character that is not part of the number, so "12abc" gives 12. An
  // out-of-range text such as "1e999" leaves value at 0.
  std::from_chars(begin, text.data() + text.size(), value);
  return value;
}

}  // namespace app
