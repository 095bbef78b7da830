#pragma once

#include <string>

// The process-wide settings, written by the Preferences window (which loads
// them at every start, before any job can run) and read by the jobs' output.
namespace app::PrefValues {

inline bool SaveAsCBZ = false;    // pack finished pages into a ".cbz" archive
inline bool CBZMetadata = false;  // shown and stored; nothing reads it
inline bool PlaySounds = false;   // the jobs' sounds play only while it is on
inline std::string SavePath;      // the save folder's absolute POSIX path

}  // namespace app::PrefValues
