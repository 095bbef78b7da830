/*
 * Tests the in-memory streams. StringWriter collects written bytes in a memory block that it grows
 * in steps while open and trims to the written length at Close. StringReader hands out a string's
 * bytes in order. Each must be opened before use, and the tests cover reopening, use while closed,
 * size limits and error reporting.
 */
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "io/StringReader.h"
#include "io/StringWriter.h"
#include "platform/Exceptions.h"
#include "platform/MemoryBlock.h"

namespace io {
namespace {

std::string contents(const StringWriter& writer) {
  return writer.WrittenData()->ToString();
}

TEST(StringWriter, CollectsTheBytesAndTrimsAtClose) {
  StringWriter writer;
  EXPECT_EQ(writer.WrittenData()->Size(), 0);
  ASSERT_TRUE(writer.Open());
  EXPECT_TRUE(writer.Write("abc"));
  // The block grows ahead of the data while open, so its size says nothing about what was written
  // until Close trims it.
  EXPECT_EQ(writer.WrittenData()->Size(), 65636) << "the first growth step";
  EXPECT_TRUE(writer.Flush());
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(contents(writer), "abc");
  // A second Close is accepted and keeps the trimmed 3 bytes.
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(contents(writer), "abc");
  std::int32_t code = 5;
  std::string message = "stale";
  // Values passed in are overwritten with 0 and an empty message when no error occurred.
  writer.GetErrorDescription(code, message);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(message, "");
}

TEST(StringWriter, SizesAfterClose) {
  const struct {
    const char* name;
    std::uint64_t preAllocate;
    std::size_t write;
    std::uint64_t skip;
    std::int32_t size;
  } cases[] = {
      {"PreAllocatedMore", 100, 40, 0, 40},
      {"OneLargeWrite", 0, 200000, 0, 200000},
      {"WriteAndSkip", 0, 10, 70000, 70010},
      // A size from an archive header that is far off costs no memory.
      {"HugeAnnouncement", std::uint64_t{1} << 40, 5, 0, 5},
  };
  // After Close the size is the highest offset reached, written or skipped: 100 pre-allocated
  // trims to 40, and 10 written plus 70000 skipped gives 70010. Pre-allocation keeps the block at
  // most 64 MiB, even when 2^40 is asked for.
  for (const auto& c : cases) {
    StringWriter writer;
    ASSERT_TRUE(writer.Open());
    writer.PreAllocate(c.preAllocate);
    EXPECT_LE(writer.WrittenData()->Size(), 64 << 20) << c.name;
    const std::string data = testing::RandomBytes(c.write);
    EXPECT_TRUE(writer.Write(data));
    EXPECT_TRUE(writer.Skip(c.skip));
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(writer.WrittenData()->Size(), c.size) << c.name;
    EXPECT_TRUE(writer.WrittenData()->StringValue(0, static_cast<std::int32_t>(c.write)) == data)
        << c.name;
  }
}

TEST(StringWriter, ReopenStartsAgainAtOffsetZero) {
  StringWriter writer;
  writer.Open();
  writer.Write("first run");
  writer.Close();
  writer.Open();
  writer.Write("2nd");
  // Open on a writer that is already open also restarts at 0, so the final contents are only the 1
  // byte written since, trimmed at Close.
  EXPECT_TRUE(writer.Open()) << "Open while open restarts too";
  writer.Write("3");
  writer.Close();
  EXPECT_EQ(contents(writer), "3");
}

TEST(StringWriter, ClosedWriterRaisesButPreAllocates) {
  StringWriter writer;
  // Before Open, Write and Skip raise, while PreAllocate and Flush still work on the block.
  EXPECT_THROW(writer.Write("x"), platform::RuntimeException);
  EXPECT_THROW(writer.Skip(1), platform::RuntimeException);
  writer.PreAllocate(500);
  EXPECT_EQ(writer.WrittenData()->Size(), 500);
  EXPECT_TRUE(writer.Flush());
}

TEST(StringWriter, MoreThanABlockCanHoldIsRefused) {
  StringWriter writer;
  writer.Open();
  writer.Write("keep");
  try {
    // Skipping 2^31 bytes exceeds the 2,147,483,647 a block can hold, so OutOfMemoryException is
    // raised, and the 4 bytes already written survive Close.
    writer.Skip(std::uint64_t{1} << 31);
    ADD_FAILURE() << "a writer past its block's limit";
  } catch (const platform::OutOfMemoryException& e) {
    EXPECT_EQ(e.Message(), "A memory block holds at most 2,147,483,647 bytes");
  }
  writer.Close();
  EXPECT_EQ(contents(writer), "keep");
}

TEST(StringReader, ReadsTheStringInOrder) {
  StringReader reader(std::string("hello"));
  EXPECT_TRUE(reader.Open());
  EXPECT_EQ(reader.Read(3), "hel");
  EXPECT_FALSE(reader.Eof());
  // A read past the end returns the 2 bytes left and sets Eof; later reads return empty.
  EXPECT_EQ(reader.Read(10), "lo");
  EXPECT_TRUE(reader.Eof());
  EXPECT_EQ(reader.Read(10), "");
}

TEST(StringReader, EmptyStringSkipAndClose) {
  StringReader empty(std::string{});
  EXPECT_TRUE(empty.Eof());
  EXPECT_EQ(empty.Read(5), "");

  StringReader reader(std::string("0123456789"));
  // Skipping past the end fails without setting the error flag, and the following Skip(10) from
  // the start still lands exactly on the end.
  EXPECT_FALSE(reader.Skip(11));
  EXPECT_TRUE(reader.Skip(10));
  EXPECT_TRUE(reader.Eof());
  EXPECT_FALSE(reader.HadError());
  reader.Close();
  // After Close, reads raise RuntimeException and Open raises NilObjectException.
  EXPECT_THROW(reader.Read(1), platform::RuntimeException);
  EXPECT_THROW(reader.Open(), platform::NilObjectException);
}

}  // namespace
}  // namespace io
