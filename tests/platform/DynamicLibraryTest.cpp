/*
 * Tests symbol lookup through LoadFunction and LoadFunctionAs, which throw
 * FunctionNotFoundException on a miss. It also tests how a ScopedLibraryLoader puts a replacement
 * LibraryLoader in use for its lifetime. A static CachedFunction must drop an address it found
 * through a loader that is no longer in use.
 */
#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/Exceptions.h"

namespace platform {
namespace {

TEST(DynamicLibraryTest, FindsZlibAndTheSystemLibrary) {
  using Version = const char*();
  auto zlibVersion = LoadFunctionAs<Version>(kZLibLibrary, "zlibVersion");
  ASSERT_NE(zlibVersion, nullptr);
  EXPECT_NE(std::strlen(zlibVersion()), 0u);
  using Length = std::size_t(const char*);
  EXPECT_EQ(LoadFunctionAs<Length>(kSystemLibrary, "strlen")("four"), 4u);
  // A .dylib path is mapped to the Linux file name of the library.
  EXPECT_EQ(LibraryFileName("/usr/lib/libz.dylib"), "libz.so.1");
}

TEST(DynamicLibraryTest, MissingFunctionsRaise) {
  EXPECT_THROW(LoadFunction(kSystemLibrary, "no_such_function_here"), FunctionNotFoundException);
  // A library that cannot be loaded raises the same exception as a missing symbol.
  EXPECT_THROW(LoadFunction("libdoes-not-exist.so.9", "f"), FunctionNotFoundException);
}

class MissingLibraries : public LibraryLoader {
 public:
  void* Find(const std::string& library, const std::string&) override {
    asked = library;
    return nullptr;
  }
  std::string asked;
};

TEST(DynamicLibraryTest, ReplacedLoaderSimulatesAMissingLibrary) {
  auto missing = std::make_shared<MissingLibraries>();
  {
    ScopedLibraryLoader scope(missing);
    try {
      LoadFunction(kZLibLibrary, "deflate");
      FAIL() << "no exception";
    } catch (const FunctionNotFoundException& e) {
      // The message names the file the loader was asked for, then the symbol.
      EXPECT_EQ(e.Message(), "libz.so.1: deflate");
      EXPECT_EQ(e.TypeName(), "FunctionNotFoundException");
    }
    EXPECT_EQ(missing->asked, "libz.so.1");
  }
  EXPECT_NO_THROW(LoadFunction(kZLibLibrary, "deflate"));  // the system loader is back
}

// A loader that hands out one address for every symbol and counts the asks.
class CountingLoader : public LibraryLoader {
 public:
  explicit CountingLoader(void* address) : address_(address) {}
  void* Find(const std::string&, const std::string&) override {
    ++asks;
    return address_;
  }
  int asks = 0;

 private:
  void* address_;
};

TEST(DynamicLibraryTest, AKeptFunctionFollowsTheLoaderInUse) {
  // Static, so it outlives the scoped loaders below and must notice each change of the loader in
  // use.
  static CachedFunction strlenFunction(kSystemLibrary, "strlen");
  void* const real = strlenFunction.Address();
  EXPECT_EQ(real, LoadFunction(kSystemLibrary, "strlen"));
  int marker = 0;
  auto counting = std::make_shared<CountingLoader>(&marker);
  {
    ScopedLibraryLoader scope(counting);
    EXPECT_EQ(strlenFunction.Address(), &marker) << "an address from the loader before is not kept";
    EXPECT_EQ(strlenFunction.Address(), &marker);
    EXPECT_EQ(counting->asks, 1) << "found once, then kept";
    // A second scope nested inside the first; leaving the block brings back the system loader, as
    // the last check shows.
    ScopedLibraryLoader missing(std::make_shared<MissingLibraries>());
    EXPECT_THROW(strlenFunction.Address(), FunctionNotFoundException);
    EXPECT_THROW(strlenFunction.Address(), FunctionNotFoundException) << "a miss is not kept as found";
  }
  EXPECT_EQ(strlenFunction.Address(), real) << "the system loader is back";
}

}  // namespace
}  // namespace platform
