#pragma once

#include <string_view>

#include "platform/gui/Color.h"

namespace jobs::ColorExtends {

// The colour of a web colour name ("DimGray", "LightGrey", ...; any letter
// case), or fallback for a name the table lacks. The light grey is spelt
// "LightGrey" only; the other grey/gray alternatives are absent as well.
platform::Color X11Colour(std::string_view name, platform::Color fallback);

}  // namespace jobs::ColorExtends
