/*
 * Tests RsrcForkReader and RsrcForkWriter, which keep a file's resource fork in the extended
 * attribute named by platform::kResourceForkAttribute, and ZipSeqOutputStream, which hands each
 * write to an Event_Write handler and counts what it accepts. The fixture sets and reads that
 * attribute directly with setxattr and getxattr, so fork contents are checked independently of the
 * streams. Fork tests cover replacement, reading back, skips, missing files, and refusals by size,
 * by the file system and through links; the old fork must survive whenever storing fails. A
 * substitute AttributeStore installed for one scope models a file system without user attributes.
 */
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "io/RsrcForkReader.h"
#include "io/RsrcForkWriter.h"
#include "io/ZipSeqOutputStream.h"
#include "platform/Exceptions.h"
#include "platform/ExtendedAttributes.h"

namespace io {
namespace {

class ResourceForks : public ::testing::Test {
 protected:
  testing::ScratchFolder scratch;

  void setFork(const std::string& name, const std::string& bytes) {
    ASSERT_EQ(setxattr(scratch.Path(name).c_str(), platform::kResourceForkAttribute, bytes.data(),
                       bytes.size(), 0),
              0);
  }
  std::string fork(const std::string& name) {
    // Up to 70000 bytes are read; when getxattr fails and returns a negative value, the result is
    // empty, so a file with no fork reads as "".
    std::string value(70000, '\0');
    const ssize_t n = getxattr(scratch.Path(name).c_str(), platform::kResourceForkAttribute,
                               value.data(), value.size());
    value.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return value;
  }
  template <typename Stream>
  static std::pair<std::int32_t, std::string> error(Stream& s) {
    // These are primed with values no stream reports, so an untouched output is caught.
    std::pair<std::int32_t, std::string> e{99, "stale"};
    s.GetErrorDescription(e.first, e.second);
    return e;
  }
};

TEST_F(ResourceForks, WriterReplacesTheForkAndReaderReadsItBack) {
  scratch.WriteFile("f", "data fork");
  setFork("f", "an old fork of some length");
  RsrcForkWriter writer(scratch.Item("f"));
  // Closing a writer that was never opened succeeds.
  EXPECT_TRUE(writer.Close()) << "closing a writer never opened";
  ASSERT_TRUE(writer.Open());
  // The reservation does not lengthen the fork: it ends up holding only "abc".
  writer.PreAllocate(1 << 20);
  EXPECT_TRUE(writer.Write(""));
  EXPECT_TRUE(writer.Write("abc"));
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(fork("f"), "abc");
  // The data fork is left as it was.
  EXPECT_EQ(scratch.ReadFile("f"), "data fork");

  RsrcForkReader reader(scratch.Item("f"));
  EXPECT_TRUE(reader.Eof());
  EXPECT_THROW(reader.Read(1), platform::RuntimeException);
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(reader.Read(0), "");
  // A negative count reads nothing, like a count of 0.
  EXPECT_EQ(reader.Read(-3), "");
  EXPECT_EQ(reader.Read(2), "ab");
  EXPECT_EQ(reader.Read(10), "c");
  EXPECT_EQ(reader.Read(10), "");
  EXPECT_TRUE(reader.Eof());
  EXPECT_FALSE(reader.HadError());
  reader.Close();
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(reader.Read(10), "abc") << "reopening starts over";

  ASSERT_TRUE(writer.Open());
  EXPECT_TRUE(writer.Close());
  // Open followed by Close with no writes leaves an empty fork, not the previous one.
  EXPECT_EQ(fork("f"), "") << "a second Open empties the fork again";
}

TEST_F(ResourceForks, EmptyForkAndSkipPastTheEnd) {
  scratch.WriteFile("f", "x");
  RsrcForkReader empty(scratch.Item("f"));
  ASSERT_TRUE(empty.Open());
  // A file with no fork opens as an empty stream without an error.
  EXPECT_TRUE(empty.Eof());
  EXPECT_EQ(empty.Read(10), "");
  EXPECT_FALSE(empty.HadError());

  setFork("f", "0123456789");
  RsrcForkReader reader(scratch.Item("f"));
  ASSERT_TRUE(reader.Open());
  EXPECT_TRUE(reader.Skip(4));
  EXPECT_EQ(reader.Read(2), "45");
  // Unlike FileReader, a failed Skip here leaves the reader at the end: the 4 bytes still unread
  // are not returned by the next Read.
  EXPECT_FALSE(reader.Skip(100));
  EXPECT_FALSE(reader.HadError());
  EXPECT_EQ(reader.Read(1), "");
  EXPECT_TRUE(reader.Eof());
}

TEST_F(ResourceForks, MissingFileHasNoReferenceAndHoldsNoError) {
  RsrcForkReader reader(scratch.Item("missing"));
  EXPECT_FALSE(reader.Open());
  // A missing file makes Open fail without holding an error, and the writer's code stays 0 as
  // well.
  EXPECT_FALSE(reader.HadError());
  RsrcForkWriter writer(scratch.Item("missing"));
  EXPECT_FALSE(writer.Open());
  EXPECT_EQ(error(writer).first, 0);
  EXPECT_THROW(writer.Write("x"), platform::RuntimeException);
  EXPECT_THROW(writer.Flush(), platform::RuntimeException);
}

// Where the file system refuses, the stream says so and the fork the file
// had is neither cut short nor lost.
TEST_F(ResourceForks, RefusedForksAreReportedAndNothingIsHalfWritten) {
  scratch.WriteFile("f", "x");
  setFork("f", "original");
  RsrcForkWriter writer(scratch.Item("f"));
  ASSERT_TRUE(writer.Open());
  // These bytes fit; the next 200 go 100 past kMaxResourceForkSize.
  EXPECT_TRUE(writer.Write(std::string(platform::kMaxResourceForkSize - 100, 'a')));
  EXPECT_FALSE(writer.Write(std::string(200, 'b'))) << "past what a fork may hold";
  EXPECT_FALSE(writer.Write("c")) << "the error is sticky";
  EXPECT_FALSE(writer.Flush());
  EXPECT_TRUE(writer.HadError());
  // The code is the negated errno.
  EXPECT_EQ(error(writer), std::make_pair(-E2BIG, std::string("open or write error")));
  EXPECT_FALSE(writer.Close());
  // The attribute was never touched, so after the failed Close the old value remains.
  EXPECT_EQ(fork("f"), "original");

  // What this file system's attributes cannot hold (ext4 keeps about 4 KB a
  // file, no Linux file system more than 64 KiB one value) is refused only
  // once every byte was taken, and no "._f" or other file appears for it.
  struct Case {
    std::size_t size;
    std::vector<int> refusals;
  };
  // A 5000-byte fork may be refused as ENOSPC or E2BIG depending on the file system, while 70000
  // bytes is too much for any single value and can only give E2BIG.
  for (const Case& c : {Case{5000, {ENOSPC, E2BIG}}, Case{70000, {E2BIG}}}) {
    ASSERT_TRUE(writer.Open());
    EXPECT_TRUE(writer.Write(std::string(c.size, 'r'))) << c.size;
    const bool stored = writer.Close();
    if (stored) {
      EXPECT_EQ(fork("f").size(), c.size) << "this file system keeps it";
      // When the fork was stored, the original is put back so the next case starts from the same
      // state.
      setFork("f", "original");
      continue;
    }
    EXPECT_NE(std::find(c.refusals.begin(), c.refusals.end(), -error(writer).first), c.refusals.end())
        << c.size << ": " << writer.SystemErrorText();
    EXPECT_EQ(fork("f"), "original") << c.size;
  }
  // No side file was created for a refused fork.
  EXPECT_EQ(scratch.Folder()->ChildNames(), (std::vector<std::string>{"f"}));

  scratch.Link("f", "link");
  RsrcForkWriter throughLink(scratch.Item("link", false));
  EXPECT_FALSE(throughLink.Open());
  // Opening through a symbolic link is refused with -EPERM, and the target's fork stays unchanged.
  EXPECT_EQ(error(throughLink).first, -EPERM);
  EXPECT_FALSE(throughLink.Close());
  EXPECT_EQ(fork("f"), "original");
}

// A file system without user attributes refuses at the store.
TEST_F(ResourceForks, FileSystemWithoutAttributes) {
  // Reads report an empty value and removal and sizing succeed, but every Set returns ENOTSUP, so
  // Open and Write go through and only Close fails.
  struct NoAttributes : platform::AttributeStore {
    int Get(const std::string&, const char*, std::string& value) override {
      value.clear();
      return 0;
    }
    int Set(const std::string&, const char*, std::string_view) override { return ENOTSUP; }
    int Remove(const std::string&, const char*) override { return 0; }
    int Size(const std::string&, const char*, std::size_t& size) override {
      size = 0;
      return 0;
    }
  };
  scratch.WriteFile("f", "x");
  platform::ScopedAttributeStore store(std::make_shared<NoAttributes>());
  RsrcForkWriter writer(scratch.Item("f"));
  ASSERT_TRUE(writer.Open());
  EXPECT_TRUE(writer.Write("fork"));
  EXPECT_FALSE(writer.Close());
  EXPECT_EQ(error(writer).first, -ENOTSUP);
  EXPECT_NE(writer.SystemErrorText(), "");
  EXPECT_EQ(scratch.Folder()->ChildNames(), (std::vector<std::string>{"f"})) << "nothing is kept beside the file";
}

TEST_F(ResourceForks, ReaderErrorMessageCarriesTheCodeAndTheSystemsReason) {
  mkdir(scratch.Path("dir").c_str(), 0700);
  RsrcForkReader reader(scratch.Item("dir"));
  EXPECT_FALSE(reader.Open());
  EXPECT_TRUE(reader.HadError());
  // The reader's message, unlike the writer's, carries the code in parentheses before the system's
  // reason.
  EXPECT_EQ(error(reader),
            std::make_pair(-EISDIR, "open or read error (" + std::to_string(-EISDIR) +
                                        "): " + platform::SystemErrorText(EISDIR)));
  // With an error held, Read returns "" and Skip returns false, where the closed reader above
  // raised an exception.
  EXPECT_EQ(reader.Read(1), "") << "an error held answers before the closed state raises";
  EXPECT_FALSE(reader.Skip(1));
  reader.ClearError();
  EXPECT_EQ(error(reader), std::make_pair(0, std::string()));
}

// A sequential output that records what its owner's handlers see.
class RecordingOutput : public ZipSeqOutputStream {
 public:
  std::vector<std::string> blocks;
  int closes = 0;
  // -1 refuses no block.
  int refuse = -1;  // index of the block to refuse
  bool raise = false;

 protected:
  void Event_Write(platform::MemoryBlock& data, bool& failed) override {
    if (raise) {
      throw platform::IOException(EPIPE, "peer went away");
    }
    // A refused block is still recorded; only the failed flag tells the stream not to count it.
    failed = static_cast<int>(blocks.size()) == refuse;
    blocks.push_back(data.ToString());
  }
  void Event_Close() override { ++closes; }
};

class PlainOutput : public ZipSeqOutputStream {};

TEST(ZipSeqOutputStream, CountsWhatTheHandlerAccepts) {
  PlainOutput plain;
  plain.Write("abc");
  // With no handler, the bytes are dropped and still counted.
  EXPECT_EQ(plain.SeqStreamLength(), 3u) << "without a handler bytes are dropped and counted";
  EXPECT_FALSE(plain.SeqStreamHadError());

  RecordingOutput out;
  out.refuse = 1;
  out.WriteUInt32(1);
  out.WriteUInt32(2);
  out.WriteUInt32(3);
  // Three 4-byte writes with the second refused leave 8 counted and the error flag set.
  EXPECT_EQ(out.SeqStreamLength(), 8u);
  EXPECT_TRUE(out.SeqStreamHadError());
  out.Write("");
  // An empty write still reaches the handler as an empty block, adds nothing to the length and
  // leaves the error set.
  EXPECT_EQ(out.blocks.size(), 4u);
  EXPECT_EQ(out.blocks.back(), "");
  EXPECT_EQ(out.SeqStreamLength(), 8u);
}

TEST(ZipSeqOutputStream, IntegersAreAlwaysLittleEndian) {
  RecordingOutput out;
  // The big-endian setting is ignored by WriteUInt16 and WriteUInt32.
  out.SetLittleEndian(false);
  out.WriteUInt16(0x1234);
  out.WriteUInt32(0x06054B50);
  ASSERT_EQ(out.blocks.size(), 2u);
  // 0x1234 goes out low byte first.
  EXPECT_EQ(out.blocks[0], "\x34\x12");
  EXPECT_EQ(out.blocks[1], "\x50\x4B\x05\x06");
}

// Every byte written reaches the handler: an integer write the stream does
// not handle itself goes through its Write in the stream's byte order.
TEST(ZipSeqOutputStream, NoWriteIsSwallowed) {
  RecordingOutput out;
  out.SetLittleEndian(true);
  out.WriteUInt8(7);
  out.WriteInt32(-2);
  // 1 byte plus 4 bytes gives 5, and -2 in little-endian two's complement is FE FF FF FF.
  EXPECT_EQ(out.SeqStreamLength(), 5u);
  ASSERT_EQ(out.blocks.size(), 2u);
  EXPECT_EQ(out.blocks[1], "\xFE\xFF\xFF\xFF");
}

TEST(ZipSeqOutputStream, CloseAndLengthSendNoBytes) {
  RecordingOutput out;
  out.Write("data");
  out.SetLength(1u << 30);
  // Length stays 0 whatever SetLength was given.
  EXPECT_EQ(out.Length(), 0u) << "there is no file behind the stream";
  EXPECT_TRUE(out.Close());
  EXPECT_TRUE(out.Close());
  // Each Close calls Event_Close and sends no bytes to the handler.
  EXPECT_EQ(out.closes, 2);
  EXPECT_EQ(out.blocks.size(), 1u);
  out.Write("after");
  // The 4 bytes of "data" plus the 5 of "after" give 9.
  EXPECT_EQ(out.SeqStreamLength(), 9u) << "writes after Close still reach the handler";
}

TEST(ZipSeqOutputStream, HandlerExceptionPassesOutUncounted) {
  RecordingOutput out;
  out.raise = true;
  EXPECT_THROW(out.Write("lost"), platform::IOException);
  // A write whose handler throws is neither counted nor marked as an error.
  EXPECT_EQ(out.SeqStreamLength(), 0u);
  EXPECT_FALSE(out.SeqStreamHadError());
}

}  // namespace
}  // namespace io
