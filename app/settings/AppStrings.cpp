#include "app/settings/AppStrings.h"

#include <utility>

#include "platform/gui/Application.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Window.h"

namespace app::AppStrings {
namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  // Searching resumes after the inserted value, so a value that holds its own placeholder is not
  // replaced again. For example, replacing "{A}" by "{A}x" in "{A}" gives "{A}x".
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

void removeAll(std::string& text, char c) { std::erase(text, c); }

int versionNumber(int (platform::Application::*part)() const) {
  const platform::Application* app = platform::Application::instance();
  // With no application object each part is 0, so AppVersion_Long gives "0.0 (0)".
  return app != nullptr ? (app->*part)() : 0;
}

}  // namespace

std::string AppVersion_Short() {
  return std::to_string(versionNumber(&platform::Application::majorVersion)) + "." +
         std::to_string(versionNumber(&platform::Application::minorVersion));
}

std::string AppVersion_Long() {
  return AppVersion_Short() + " (" + std::to_string(versionNumber(&platform::Application::stageCode)) + ")";
}

std::string AppCopyright() { return "\xC2\xA9 2009-2026 Pelmora Software"; }

std::string ReplaceAppStrings(const std::string& text) {
  if (text.find('{') == std::string::npos) return text;
  // "{AppVersion}" is replaced before "{AppVersion_Short}" without touching it, because it needs
  // "}" right after "Version".
  const std::pair<const char*, std::string> placeholders[] = {
      {"{AppName}", AppName},
      {"{AppVersion}", AppVersion_Short()},
      {"{AppVersion_Short}", AppVersion_Short()},
      {"{AppVersion_Long}", AppVersion_Long()},
      {"{AppCopyright}", AppCopyright()},
      {"{AppURL}", AppURL},
      {"{AppEmail}", AppEmail},
  };
  std::string out = text;
  for (const auto& [placeholder, value] : placeholders) replaceAll(out, placeholder, value);
  return out;
}

void ReplaceAppStrings(platform::Window& window) {
  window.setTitle(ReplaceAppStrings(window.title()));
  for (int i = 0; i < window.controlCount(); ++i) {
    platform::Control* control = window.controlAt(i);
    if (auto* label = dynamic_cast<platform::Label*>(control)) label->setText(ReplaceAppStrings(label->text()));
    if (auto* area = dynamic_cast<platform::TextArea*>(control)) area->setText(ReplaceAppStrings(area->text()));
  }
}

std::string StripInvalidForPathname(const std::string& text, bool keepSpaces) {
  std::string out = text;
  if (!keepSpaces) removeAll(out, ' ');
  for (const char c : {'/', '\\', '?', '%', '*', ':', '|', '<', '>', '(', ')', '"'}) removeAll(out, c);
  // The check runs after removal, so "(..)" first becomes ".." and is then cleared.
  if (out == "." || out == "..") out.clear();
  return out;
}

}  // namespace app::AppStrings
