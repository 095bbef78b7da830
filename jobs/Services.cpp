#include "jobs/Services.h"

#include <algorithm>

#include "app/settings/AppStrings.h"
#include "jobs/PageDownloadLoop.h"

namespace jobs::services {

std::string cutToBytes(std::string text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  // The first byte dropped must begin a character, or its whole character goes.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::string fileNameFrom(std::string_view text) {
  std::string name = app::AppStrings::StripInvalidForPathname(std::string(text), true);
  name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
  name = cutToBytes(std::move(name), kMaxTitleBytes);
  return isSafeItemName(name) ? name : std::string();
}

std::string safeTitle(const std::string& title, const std::string& fallback) {
  const std::string cleaned = fileNameFrom(title);
  return cleaned.empty() ? fileNameFrom(fallback) : cleaned;
}

platform::FolderItemPtr childOf(const platform::FolderItemPtr& folder, const std::string& name) {
  return folder ? folder->Child(name) : nullptr;
}

}  // namespace jobs::services
