#pragma once

#include "platform/gui/Picture.h"
#include "platform/gui/Sound.h"

namespace jobs {

// The picture and sounds shipped beside the executable. Each accessor opens
// its file on first use and keeps the object for the rest of the run; a
// caller gets the cached object, or nullptr where the file is missing.

// "20-no@2x.png", the placeholder of a page whose picture failed. A call that
// finds no picture looks for the file again.
platform::PicturePtr no2x();

// "open_book.wav", "shuffling.wav" and "zippity.wav". Each file is looked up
// once per run: a sound missing at the first call stays missing.
platform::SoundPtr open_book();
platform::SoundPtr shuffling();
platform::SoundPtr zippity();

// Plays one of these sounds once, unless the user has switched interface
// sounds off ("Play Interface Sound Effects"). A missing sound plays nothing.
void playInterfaceSound(const platform::SoundPtr& sound);

}  // namespace jobs
