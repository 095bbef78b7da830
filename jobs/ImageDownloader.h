#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace jobs::ImageDownloader {

// Seconds without data before a picture request gives up. Tests shorten it.
inline std::int32_t timeoutSeconds = 20;

// Appended to a picture file's name while its body arrives.
inline constexpr std::string_view kCompanionSuffix = ".part";

}  // namespace jobs::ImageDownloader
