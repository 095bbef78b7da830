/*
 * Exercises FileReader and FileWriter on files in a scratch folder. The reader tests cover reading
 * to the end, reading past the size listed at Open, skipping, and the error text of a failed Open.
 * The writer tests cover truncation, size bookkeeping with pre-allocation and skips, refusal of
 * links and non-regular items, and exceptions when a stream is used while closed. FileSizeLimit
 * lowers RLIMIT_FSIZE for one scope, so the system refuses bytes as a full disk would. Errors are
 * read through GetErrorDescription, which returns a code and a message.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <utility>
#include <sys/resource.h>

#include "TestSupport.h"
#include "io/FileReader.h"
#include "io/FileWriter.h"
#include "platform/Exceptions.h"

namespace io {
namespace {

class FileStreams : public ::testing::Test {
 protected:
  testing::ScratchFolder scratch;

  template <typename Stream>
  static void expectError(Stream& s, std::int32_t code, const std::string& text) {
    // These are primed with values no stream reports, so a GetErrorDescription that leaves its
    // outputs untouched fails, even when 0 and "" are expected.
    std::int32_t c = 99;
    std::string m = "stale";
    s.GetErrorDescription(c, m);
    EXPECT_EQ(c, code);
    EXPECT_EQ(m, text);
  }
};

TEST_F(FileStreams, ReaderReadsToTheEndAndStops) {
  FileReader reader(scratch.WriteFile("a.bin", "0123456789"));
  // Eof is already true before Open.
  EXPECT_TRUE(reader.Eof()) << "a closed reader is at its end";
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(reader.Read(4), "0123");
  // The position stays at 4, as the next Read continuing at "4" shows.
  EXPECT_TRUE(reader.Open()) << "a second Open changes nothing";
  EXPECT_EQ(reader.Read(100), "456789");
  EXPECT_TRUE(reader.Eof());
  // Reading at the end returns nothing and holds no error, as the next check confirms.
  EXPECT_EQ(reader.Read(100), "");
  expectError(reader, 0, "");
  reader.Close();
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(reader.Read(3), "012") << "reopening starts again at the first byte";
}

// What the file gives is read whole, also past the size it listed at the
// open: a file that grew since, and one under /proc that lists 0 bytes.
TEST_F(FileStreams, ReaderReadsPastTheListedSizeToTheContentsEnd) {
  const auto grown = scratch.WriteFile("grown", "abc");
  FileReader reader(grown);
  ASSERT_TRUE(reader.Open());
  {
    std::ofstream more(grown->PosixPath(), std::ios::app | std::ios::binary);
    more << std::string(100000, 'd');
  }
  // The request is larger than needed, and all 100003 bytes come back, not the 3 listed at Open.
  EXPECT_EQ(reader.Read(200000), "abc" + std::string(100000, 'd'));
  EXPECT_EQ(reader.Read(10), "");
  EXPECT_FALSE(reader.HadError());

  // A /proc file lists size 0 yet still yields its contents.
  FileReader status(platform::FolderItem::FromPath("/proc/self/status"));
  ASSERT_TRUE(status.Open());
  EXPECT_EQ(status.Read(5), "Name:");
}

TEST_F(FileStreams, ReaderOnAnEmptyFile) {
  FileReader reader(scratch.WriteFile("empty", ""));
  ASSERT_TRUE(reader.Open());
  EXPECT_TRUE(reader.Eof());
  EXPECT_EQ(reader.Read(100), "");
}

TEST_F(FileStreams, ReaderSkipStopsAtTheEnd) {
  FileReader reader(scratch.WriteFile("a.bin", "0123456789"));
  ASSERT_TRUE(reader.Open());
  EXPECT_TRUE(reader.Skip(2));
  // From position 2, skipping 9 would pass the 10-byte end; the later Read of "234" shows that a
  // failed Skip leaves the position where it was.
  EXPECT_FALSE(reader.Skip(9));
  // Adding UINT64_MAX to the position would wrap round to a small value.
  EXPECT_FALSE(reader.Skip(UINT64_MAX)) << "a huge count must not wrap round";
  EXPECT_FALSE(reader.HadError());
  EXPECT_EQ(reader.Read(3), "234");
  // From 5, a skip of 5 lands exactly on the end, which counts as success.
  EXPECT_TRUE(reader.Skip(5));
  EXPECT_TRUE(reader.Eof());
}

TEST_F(FileStreams, ReaderOpenFailuresHoldAnError) {
  // The system's reason follows, so that a failed store can say why.
  for (const auto& [name, cause] : {std::pair{"missing", ENOENT}, std::pair{"", EISDIR}}) {
    // An empty name stands for the scratch folder itself, which fails with EISDIR.
    FileReader reader(name[0] ? scratch.Item(name) : scratch.Item("."));
    EXPECT_FALSE(reader.Open()) << name;
    EXPECT_TRUE(reader.HadError());
    expectError(reader, -1, "open or read error: " + platform::SystemErrorText(cause));
    reader.ClearError();
    EXPECT_FALSE(reader.HadError());
  }
  // A null item raises an exception instead of returning false.
  EXPECT_THROW(FileReader(nullptr).Open(), platform::NilObjectException);
}

TEST_F(FileStreams, ClosedStreamsRaiseOnUse) {
  FileReader reader(scratch.WriteFile("a.bin", "x"));
  try {
    reader.Read(1);
    FAIL();
  } catch (const platform::RuntimeException& e) {
    // The closed-state exception carries an empty message.
    EXPECT_EQ(e.Message(), "");
  }
  EXPECT_THROW(reader.Skip(1), platform::RuntimeException);

  FileWriter writer(scratch.Item("out.bin"));
  EXPECT_THROW(writer.Write("x"), platform::RuntimeException);
  EXPECT_THROW(writer.Skip(1), platform::RuntimeException);
  EXPECT_THROW(writer.Flush(), platform::RuntimeException);
  EXPECT_THROW(writer.PreAllocate(1), platform::RuntimeException);
  // Closing a writer that was never opened succeeds and creates no file.
  EXPECT_TRUE(writer.Close());
  EXPECT_FALSE(scratch.Item("out.bin")->Exists());
}

// The writer's size bookkeeping: what the file holds after Close.
TEST_F(FileStreams, WriterLeavesExactlyTheBytesWritten) {
  // The cases cover reserving more than is written (800 for 600), reserving less (100 for 150), a
  // 10-byte skip that leaves zeros, and no writes; in every case the file ends at the last byte
  // written.
  const struct {
    const char* name;
    std::uint64_t preAllocate;  // 0: none
    std::vector<std::string> writes;
    std::uint64_t skipAfterFirst;
    std::string expected;
  } cases[] = {
      {"PlainWrites", 0, {"abc", "de"}, 0, "abcde"},
      {"PreAllocatedMore", 800, {std::string(600, 'p')}, 0, std::string(600, 'p')},
      {"PreAllocatedLess", 100, {std::string(150, 'q')}, 0, std::string(150, 'q')},
      {"SkipLeavesZeros", 0, {"12345", "678"}, 10, "12345" + std::string(10, '\0') + "678"},
      {"Nothing", 0, {}, 0, ""},
  };
  for (const auto& c : cases) {
    // The file starts with 500 bytes, so the check after Open shows that Open truncates.
    scratch.WriteFile("out.bin", std::string(500, 'o'));
    FileWriter writer(scratch.Item("out.bin"));
    ASSERT_TRUE(writer.Open()) << c.name;
    EXPECT_EQ(scratch.ReadFile("out.bin"), "") << c.name << ": Open empties the file";
    if (c.preAllocate) {
      writer.PreAllocate(c.preAllocate);
    }
    for (std::size_t i = 0; i < c.writes.size(); ++i) {
      EXPECT_TRUE(writer.Write(c.writes[i]));
      if (i == 0 && c.skipAfterFirst) {
        EXPECT_TRUE(writer.Skip(c.skipAfterFirst));
      }
    }
    EXPECT_TRUE(writer.Flush()) << c.name;
    EXPECT_TRUE(writer.Close()) << c.name;
    EXPECT_TRUE(scratch.ReadFile("out.bin") == c.expected) << c.name;
    EXPECT_TRUE(writer.Close()) << c.name << ": a second Close changes nothing";
  }
}

TEST_F(FileStreams, WriterReopenEmptiesTheFileAgain) {
  FileWriter writer(scratch.Item("new.bin"));
  ASSERT_TRUE(writer.Open());
  writer.Write("first run");
  ASSERT_TRUE(writer.Close());
  ASSERT_TRUE(writer.Open());
  writer.Write("2nd");
  ASSERT_TRUE(writer.Close());
  // Only the second run's bytes remain, because each Open empties the file.
  EXPECT_EQ(scratch.ReadFile("new.bin"), "2nd");
}

TEST_F(FileStreams, WriterDestructorCutsToTheBytesWritten) {
  {
    FileWriter writer(scratch.Item("out.bin"));
    ASSERT_TRUE(writer.Open());
    writer.PreAllocate(4096);
    writer.Write("kept");
  }
  // Destroying the writer without Close still cuts the 4096-byte reservation down to the 4 bytes
  // written.
  EXPECT_EQ(scratch.ReadFile("out.bin"), "kept");
}

TEST_F(FileStreams, WriterRefusesHugePreAllocation) {
  FileWriter writer(scratch.Item("out.bin"));
  ASSERT_TRUE(writer.Open());
  // A reservation of 2^63 bytes raises an exception.
  EXPECT_THROW(writer.PreAllocate(std::uint64_t{1} << 63), platform::RuntimeException);
}

// Extraction must not write through a link or into something that is not a
// plain file: the link's target and the folder stay as they were.
TEST_F(FileStreams, WriterRefusesLinksAndNonRegularItems) {
  scratch.WriteFile("target.txt", "precious");
  scratch.Link(scratch.Path("target.txt"), "link.txt");
  scratch.Link(scratch.Path("nowhere"), "dangling");
  for (const char* name : {"link.txt", "dangling", "."}) {
    FileWriter writer(scratch.Item(name, false));
    EXPECT_FALSE(writer.Open()) << name;
    // The writer's message holds no system text, unlike the reader's; the reason comes from
    // SystemErrorText instead.
    expectError(writer, -1, "open or write error");
    EXPECT_FALSE(writer.SystemErrorText().empty()) << name;
    EXPECT_TRUE(writer.HadError());
  }
  EXPECT_EQ(scratch.ReadFile("target.txt"), "precious");
  // The dangling link's target is not created.
  EXPECT_FALSE(scratch.Item("nowhere")->Exists());
}

TEST_F(FileStreams, WriterInAMissingFolderFails) {
  FileWriter writer(scratch.Item("no/such/file"));
  EXPECT_FALSE(writer.Open());
  expectError(writer, -1, "open or write error");
  writer.ClearError();
  expectError(writer, 0, "");
}

// A file size limit makes the system refuse bytes past it (EFBIG), as a
// full disk would.
struct FileSizeLimit {
  rlimit old{};
  explicit FileSizeLimit(rlim_t bytes) {
    // SIGXFSZ is ignored so that passing the limit makes the write fail instead of killing the
    // process.
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limited = old;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  // The old limit comes back when the scope ends, so later tests are unaffected.
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

// No success may be reported for bytes that did not land.
TEST_F(FileStreams, WriterReportsBytesThatDidNotLand) {
  const std::string chunk(100000, 'z');
  for (const bool bigWrite : {false, true}) {
    FileWriter writer(scratch.Item("limited.bin"));
    ASSERT_TRUE(writer.Open());
    bool allWritesLanded = true;
    bool closed = true;
    {
      FileSizeLimit limit(10000);
      // Both sizes pass the 10000-byte limit, and the refusal may surface at Write or only at
      // Close.
      allWritesLanded = writer.Write(bigWrite ? chunk : chunk.substr(0, 20000));
      closed = writer.Close();
    }
    EXPECT_FALSE(allWritesLanded && closed) << bigWrite;
    // Whichever of the two saw it, Close must report the failure.
    EXPECT_FALSE(closed) << bigWrite;
    std::int32_t code = 0;
    std::string message;
    writer.GetErrorDescription(code, message);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(message, "open or write error");
    EXPECT_NE(writer.SystemErrorText(), "");
  }
}

// Buffered bytes refused while the file is grown for a reservation stay an
// error: later writes that fill the reserved length must not make the file,
// with a hole of zeros where the lost bytes belonged, look whole.
TEST_F(FileStreams, RefusedReservationDoesNotHideLostBytes) {
  FileWriter writer(scratch.Item("reserved.bin"));
  ASSERT_TRUE(writer.Open());
  {
    FileSizeLimit limit(10000);
    // Of these 20000 bytes only 10000 fit under the limit, and the reservation grows the file
    // while the limit still applies.
    writer.Write(std::string(20000, 'a'));
    writer.PreAllocate(100000);
  }
  // With the limit lifted, these bytes bring the total to 100000, the reserved length, yet Close
  // must still report the earlier loss.
  writer.Write(std::string(80000, 'b'));
  EXPECT_FALSE(writer.Close());
  expectError(writer, -1, "open or write error");
}

}  // namespace
}  // namespace io
