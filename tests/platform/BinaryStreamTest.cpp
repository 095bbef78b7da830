/*
 * Tests BinaryStream both as an in-memory buffer and as a file made by Create or Open on a scratch
 * folder item. The memory stream is the model that the buffered file must match under random
 * operations. The tests also cover byte order, length changes and positions past 32 bits. Failures
 * from closing, read-only access, links, folders, existing files and a refused write must show in
 * ReadError, WriteError, LastErrorCode and the result of Close.
 */
#include "platform/BinaryStream.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <random>

#include "tests/support/ScratchFolder.h"
#include "platform/Exceptions.h"

namespace platform {
namespace {

using testing::ScratchFolder;

TEST(BinaryStreamTest, IntegersFollowTheByteOrderSwitch) {
  struct Case {
    bool little;
    std::string expected;
  } cases[] = {
      {false, std::string("\x12\x34\x12\x34\x56\x78\x01\x02\x03\x04\x05\x06\x07\x08\xff\xfe", 16)},
      {true, std::string("\x34\x12\x78\x56\x34\x12\x08\x07\x06\x05\x04\x03\x02\x01\xfe\xff", 16)},
  };
  // Each case writes the same four values, and only the byte order of the stored bytes differs.
  // Reading back from position 0 must give the values again.
  for (const auto& c : cases) {
    BinaryStream stream;
    EXPECT_FALSE(stream.LittleEndian());  // big-endian unless asked
    stream.SetLittleEndian(c.little);
    stream.WriteUInt16(0x1234);
    stream.WriteUInt32(0x12345678);
    stream.WriteUInt64(0x0102030405060708ULL);
    // -2 in 16 bits is 0xFFFE, the last two expected bytes in either order.
    stream.WriteInt16(-2);
    EXPECT_EQ(stream.Contents(), c.expected) << "little=" << c.little;
    stream.SetPosition(0);
    EXPECT_EQ(stream.ReadUInt16(), 0x1234);
    EXPECT_EQ(stream.ReadUInt32(), 0x12345678u);
    EXPECT_EQ(stream.ReadUInt64(), 0x0102030405060708ULL);
    EXPECT_EQ(stream.ReadInt16(), -2);
    // All 16 written bytes have been read back, so the stream stands at its end.
    EXPECT_TRUE(stream.Eof());
    EXPECT_EQ(stream.ReadUInt32(), 0u);  // past the end: zero, not an error
    EXPECT_FALSE(stream.ReadError());
  }
}

// The file stream's buffers must never show anything but what an unbuffered
// stream would: the in-memory stream serves as the model.
TEST(BinaryStreamTest, BufferedFileBehavesLikeMemoryUnderRandomOperations) {
  ScratchFolder scratch;
  auto file = BinaryStream::Create(scratch.Item("random.bin"), false);
  ASSERT_NE(file, nullptr);
  BinaryStream model;
  // A fixed seed replays the same operations on every run, so a reported step number can be
  // reproduced.
  std::mt19937 random(42);
  // The upper bound is inclusive: pick(4) yields 0 to 4, and 4 falls to the default case, a 32-bit
  // write.
  auto pick = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n)(random); };
  for (int step = 0; step < 3000; ++step) {
    switch (pick(4)) {
      case 0: {
        // Positions up to 300000 often lie past the current length, so later writes leave gaps and
        // reads start beyond the end.
        const std::uint64_t position = pick(300000);
        file->SetPosition(position);
        model.SetPosition(position);
        break;
      }
      case 1: {
        // Sizes from header fields to more than one buffer.
        std::string data(pick(3) == 0 ? pick(140000) : pick(12), '\0');
        for (auto& c : data) c = static_cast<char>(pick(255));
        file->Write(data);
        model.Write(data);
        break;
      }
      case 2: {
        const std::int64_t count = pick(3) == 0 ? pick(150000) : pick(16);
        ASSERT_EQ(file->Read(count), model.Read(count)) << "step " << step;
        break;
      }
      case 3:
        // Only about one in eleven of these steps changes the length.
        if (pick(10) == 0) {
          const std::uint64_t length = pick(250000);
          file->SetLength(length);
          model.SetLength(length);
        }
        break;
      default:
        file->WriteUInt32(step);
        model.WriteUInt32(step);
    }
    // Position, length and end state are compared after every operation, not only after reads.
    ASSERT_EQ(file->Position(), model.Position()) << "step " << step;
    ASSERT_EQ(file->Length(), model.Length()) << "step " << step;
    ASSERT_EQ(file->Eof(), model.Eof());
  }
  EXPECT_TRUE(file->Close());
  EXPECT_FALSE(file->WriteError());
  // After Close the bytes on disk must equal the model, so nothing may stay behind in the write
  // buffer.
  EXPECT_EQ(scratch.ReadFile("random.bin"), model.Contents());
}

TEST(BinaryStreamTest, LengthPadsWithZerosAndCuts) {
  ScratchFolder scratch;
  auto file = BinaryStream::Create(scratch.Item("pad.bin"), false);
  ASSERT_NE(file, nullptr);
  BinaryStream memory;
  // The same steps run on the file and on the memory stream, and both must give the same bytes.
  for (BinaryStream* stream : {file.get(), &memory}) {
    stream->Write("abc");
    stream->SetLength(6);
    EXPECT_EQ(stream->Length(), 6u);
    stream->SetPosition(0);
    EXPECT_EQ(stream->Read(100), std::string("abc\0\0\0", 6));
    stream->SetLength(2);
    stream->SetPosition(0);
    EXPECT_EQ(stream->Read(100), "ab");
    // A write past the end fills the gap with zeros.
    stream->SetPosition(4);
    stream->Write("z");
    stream->SetPosition(0);
    EXPECT_EQ(stream->Read(100), std::string("ab\0\0z", 5));
  }
  ASSERT_TRUE(file->Close());
  EXPECT_EQ(scratch.ReadFile("pad.bin"), std::string("ab\0\0z", 5));
}

TEST(BinaryStreamTest, PositionsBeyondFourGigabytes) {
  ScratchFolder scratch;
  auto stream = BinaryStream::Create(scratch.Item("large.bin"), false);
  ASSERT_NE(stream, nullptr);
  // 5 << 30 plus 7 is 5368709127, above 4294967296, so a 32-bit position would wrap.
  const std::uint64_t far = (5ULL << 30) + 7;  // a sparse file: no disk space used
  stream->SetPosition(far);
  stream->WriteUInt32(0xCAFEBABE);
  EXPECT_EQ(stream->Length(), far + 4);
  ASSERT_TRUE(stream->Close());
  // The length is read again from the file system after closing, not from the stream.
  EXPECT_EQ(scratch.Item("large.bin")->Length(), far + 4);

  auto reader = BinaryStream::Open(scratch.Item("large.bin"), false);
  ASSERT_NE(reader, nullptr);
  reader->SetPosition(far);
  EXPECT_EQ(reader->ReadUInt32(), 0xCAFEBABEu);
  EXPECT_TRUE(reader->Eof());
}

TEST(BinaryStreamTest, ClosedStreamRefusesReadsAndWrites) {
  ScratchFolder scratch;
  auto stream = BinaryStream::Create(scratch.Item("closed.bin"), false);
  ASSERT_NE(stream, nullptr);
  stream->Write("data");
  EXPECT_TRUE(stream->Close());
  EXPECT_TRUE(stream->Close());  // twice: same outcome, nothing more
  EXPECT_TRUE(stream->Eof());
  EXPECT_EQ(stream->Read(4), "");
  // After closing, reads set ReadError and writes set WriteError with EBADF, while the file keeps
  // what was written before Close.
  EXPECT_TRUE(stream->ReadError());
  stream->Write("more");
  EXPECT_TRUE(stream->WriteError());
  EXPECT_EQ(stream->LastErrorCode(), EBADF);
  EXPECT_FALSE(stream->LastErrorText().empty());
  EXPECT_EQ(scratch.ReadFile("closed.bin"), "data");
}

TEST(BinaryStreamTest, ReadOnlyStreamRefusesWrites) {
  ScratchFolder scratch;
  auto stream = BinaryStream::Open(scratch.WriteFile("ro.bin", "keep"), false);
  ASSERT_NE(stream, nullptr);
  stream->Write("x");
  // The write and the length change are both refused on this stream, and Close then reports
  // failure.
  stream->SetLength(0);
  EXPECT_TRUE(stream->WriteError());
  EXPECT_TRUE(stream->Close() == false);
  EXPECT_EQ(scratch.ReadFile("ro.bin"), "keep");
}

TEST(BinaryStreamTest, OpeningRefusesLinksFoldersAndExistingFiles) {
  ScratchFolder scratch;
  scratch.WriteFile("target.bin", "precious");
  scratch.Link("target.bin", "link.bin");
  const auto link = scratch.Item("link.bin");

  // With true as the second argument, both Open and Create refuse the link and report ELOOP on the
  // link item. The target's content stays unchanged.
  EXPECT_EQ(BinaryStream::Open(link, true), nullptr);
  EXPECT_EQ(link->LastErrorCode(), ELOOP);
  EXPECT_NE(link->LastErrorText().find("symbolic link"), std::string::npos);
  EXPECT_EQ(BinaryStream::Create(link, true), nullptr);
  EXPECT_EQ(scratch.ReadFile("target.bin"), "precious");
  // Reading through a link is harmless and allowed.
  auto reader = BinaryStream::Open(link, false);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->Read(100), "precious");

  const auto existing = scratch.Item("target.bin");
  // Create with false refuses an existing file with EEXIST; with true, at the end of the test, it
  // replaces the file with an empty one.
  EXPECT_EQ(BinaryStream::Create(existing, false), nullptr);
  EXPECT_EQ(existing->LastErrorCode(), EEXIST);
  EXPECT_EQ(scratch.ReadFile("target.bin"), "precious");

  // The reason for a failed open is kept on the item passed in, here the folder itself.
  EXPECT_EQ(BinaryStream::Open(scratch.Folder(), false), nullptr);
  EXPECT_EQ(scratch.Folder()->LastErrorCode(), EISDIR);
  const auto missing = scratch.Item("missing.bin");
  EXPECT_EQ(BinaryStream::Open(missing, false), nullptr);
  EXPECT_EQ(missing->LastErrorCode(), ENOENT);
  EXPECT_THROW(BinaryStream::Open(nullptr, false), NilObjectException);

  auto replaced = BinaryStream::Create(existing, true);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->Length(), 0u);
}

// A write the file system refuses (here: beyond the file size limit) must
// surface as an error and a failed close, never as success.
TEST(BinaryStreamTest, RefusedWriteFailsTheClose) {
  ScratchFolder scratch;
  auto stream = BinaryStream::Create(scratch.Item("limited.bin"), false);
  ASSERT_NE(stream, nullptr);
  // Going over RLIMIT_FSIZE sends SIGXFSZ, whose default action ends the process; with the signal
  // ignored, the write fails with EFBIG instead.
  const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit limited = previous;
  // Only the soft limit drops, to 4096 bytes, well below the 10000 bytes written next.
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  stream->Write(std::string(10000, 'x'));
  const bool closed = stream->Close();
  // The limit and the handler are restored right after Close and before any expectation, so later
  // tests run with the previous settings.
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previousHandler);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(stream->WriteError());
  EXPECT_EQ(stream->LastErrorCode(), EFBIG);
}

}  // namespace
}  // namespace platform
