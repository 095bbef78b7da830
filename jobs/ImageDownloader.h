#pragma once

#include <cstdint>

namespace jobs::ImageDownloader {

// Seconds without data before a picture request gives up. Tests shorten it.
inline std::int32_t timeoutSeconds = 20;

}  // namespace jobs::ImageDownloader
