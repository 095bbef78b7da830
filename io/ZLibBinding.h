#pragma once

// Internal to io: how the zlib wrapper reaches zlib's functions. Only the
// record types come from <zlib.h>; no zlib function is linked, each is looked
// up in the library by name when it is called.

#include <zlib.h>

#include "io/ZLibStream.h"
#include "platform/DynamicLibrary.h"

namespace io::zlib_binding {

using VersionFn = const char* (*)();
using Crc32Fn = uLong (*)(uLong, const Bytef*, uInt);
using DeflateInitFn = int (*)(z_streamp, int, const char*, int);
using InflateInitFn = int (*)(z_streamp, const char*, int);
using StepFn = int (*)(z_streamp, int);
using StreamFn = int (*)(z_streamp);

// Raises platform::FunctionNotFoundException naming the symbol and library.
template <typename Fn>
Fn Lookup(const char* symbol) {
    return reinterpret_cast<Fn>(platform::LoadFunction(platform::kZLibLibrary, symbol));
}

} // namespace io::zlib_binding
