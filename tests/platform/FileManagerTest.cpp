/*
 * Tests the resource fork and the Finder information of files, which FileManager keeps in extended
 * attributes through the current AttributeStore. ResourceFork holds writes until Flush or Close
 * stores them. Errors come back in OSErr as negated errno values, while the item's LastErrorCode
 * shows the positive code. ScopedAttributeStore swaps in the stores from AttributeStores.h to
 * simulate file systems with no attributes or only small ones. Some tests skip where the real file
 * system keeps no user attributes.
 */
#include "platform/FileManager.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/ExtendedAttributes.h"
#include "AttributeStores.h"
#include "tests/support/ScratchFolder.h"

namespace platform {
namespace {

using testing::NoAttributes;
using testing::RefusingStore;
using testing::ScratchFolder;

// Reads up to 1 MiB of the fork; a failed open is flagged through EXPECT and gives an empty
// string.
std::string ReadFork(const FolderItem& item) {
  OSErr result = -1;
  auto fork = ResourceFork::Open(item, ResourceFork::Permission::Read, result);
  EXPECT_EQ(result, kNoErr) << ResultText(result);
  std::string bytes;
  if (fork != nullptr) fork->Read(1 << 20, bytes);
  return bytes;
}

TEST(FileManagerTest, ResourceForkRoundTripThroughTheAttribute) {
  ScratchFolder scratch;
  const auto file = scratch.WriteFile("doc", "data fork");
  EXPECT_EQ(ReadFork(*file), "");  // no fork yet: empty, not an error

  OSErr result = -1;
  auto fork = ResourceFork::Open(*file, ResourceFork::Permission::ReadWrite, result);
  ASSERT_NE(fork, nullptr);
  EXPECT_EQ(fork->Write("resource"), kNoErr);
  // Writing "SO" at position 2 overwrites bytes 2 and 3, which turns "resource" into "reSOurce"
  // and leaves the position at 4.
  ASSERT_EQ(fork->SetPosition(2), kNoErr);
  EXPECT_EQ(fork->Write("SO"), kNoErr);
  std::uint64_t value = 0;
  fork->GetPosition(value);
  EXPECT_EQ(value, 4u);
  // Nothing reaches the file before Flush or Close.
  EXPECT_EQ(file->ResourceForkLength(), 0u);
  ASSERT_EQ(fork->Close(), kNoErr);
  // A second Close fails with -EBADF, but the first Close has already stored the fork.
  EXPECT_EQ(fork->Close(), -EBADF);
  EXPECT_EQ(file->ResourceForkLength(), 8u);
  EXPECT_EQ(ReadFork(*file), "reSOurce");
  EXPECT_EQ(scratch.ReadFile("doc"), "data fork");

  fork = ResourceFork::Open(*file, ResourceFork::Permission::ReadWrite, result);
  ASSERT_NE(fork, nullptr);
  // Cutting the fork to zero and closing leaves a fork length of 0.
  EXPECT_EQ(fork->SetEOF(0), kNoErr);
  ASSERT_EQ(fork->Close(), kNoErr);
  EXPECT_EQ(file->ResourceForkLength(), 0u);
}

TEST(FileManagerTest, ReadsStopAtTheEndAndPositionsStayInside) {
  ScratchFolder scratch;
  const auto file = scratch.WriteFile("doc", "");
  OSErr result = -1;
  auto writer = ResourceFork::Open(*file, ResourceFork::Permission::ReadWrite, result);
  ASSERT_NE(writer, nullptr);
  writer->Write("abcdef");
  ASSERT_EQ(writer->Close(), kNoErr);

  auto reader = ResourceFork::Open(*file, ResourceFork::Permission::Read, result);
  ASSERT_NE(reader, nullptr);
  std::string bytes;
  EXPECT_EQ(reader->Read(4, bytes), kNoErr);
  EXPECT_EQ(bytes, "abcd");
  EXPECT_EQ(reader->Read(100, bytes), kNoErr);
  EXPECT_EQ(bytes, "ef");
  // A read at the end gives no bytes and still returns kNoErr.
  EXPECT_EQ(reader->Read(100, bytes), kNoErr);
  EXPECT_EQ(bytes, "");
  // Position 7 lies past the six-byte fork and is refused with -EINVAL.
  EXPECT_EQ(reader->SetPosition(7), -EINVAL);
  EXPECT_EQ(reader->Write("x"), -EBADF);  // opened for reading
  std::uint64_t length = 0;
  reader->GetEOF(length);
  EXPECT_EQ(length, 6u);
}

TEST(FileManagerTest, RefusalsAreClearAndLeaveNothingHalfWritten) {
  ScratchFolder scratch;
  const auto file = scratch.WriteFile("doc", "");
  scratch.Link("doc", "link");
  OSErr result = 0;

  // A link is refused with -EPERM, for the fork and for the Finder information alike.
  EXPECT_EQ(ResourceFork::Open(*scratch.Item("link"), ResourceFork::Permission::ReadWrite, result), nullptr);
  EXPECT_EQ(result, -EPERM);
  EXPECT_NE(ResultText(result).find("symbolic link"), std::string::npos);
  FinderInfo info;
  info.SetType("TEXT");
  EXPECT_EQ(SetFinderInfo(*scratch.Item("link"), info), -EPERM);
  EXPECT_EQ(ResourceFork::Open(*scratch.Folder(), ResourceFork::Permission::Read, result), nullptr);
  EXPECT_EQ(result, -EISDIR);
  EXPECT_EQ(ResourceFork::Open(*scratch.Item("missing"), ResourceFork::Permission::Read, result), nullptr);
  EXPECT_EQ(result, -ENOENT);

  auto fork = ResourceFork::Open(*file, ResourceFork::Permission::ReadWrite, result);
  ASSERT_NE(fork, nullptr);
  // One byte over kMaxResourceForkSize is refused with -E2BIG, and none of the bytes are kept.
  EXPECT_EQ(fork->Write(std::string(kMaxResourceForkSize + 1, 'x')), -E2BIG);
  EXPECT_NE(ResultText(-E2BIG).find("too large"), std::string::npos);
  EXPECT_EQ(fork->Close(), kNoErr);  // nothing was taken, nothing to store
  EXPECT_EQ(file->ResourceForkLength(), 0u);
}

TEST(FileManagerTest, FileSystemWithoutAttributesIsReported) {
  ScratchFolder scratch;
  const auto file = scratch.WriteFile("doc", "");
  // Inside this block, every attribute call fails with ENOTSUP.
  ScopedAttributeStore simulated(std::make_shared<NoAttributes>());
  OSErr result = 0;
  EXPECT_EQ(ResourceFork::Open(*file, ResourceFork::Permission::Read, result), nullptr);
  EXPECT_EQ(result, -ENOTSUP);
  EXPECT_NE(ResultText(result).find("user attributes"), std::string::npos);
  // A writer is refused once it has handed over its bytes.
  auto fork = ResourceFork::Open(*file, ResourceFork::Permission::ReadWrite, result);
  ASSERT_NE(fork, nullptr) << ResultText(result);
  EXPECT_EQ(fork->Write("fork"), kNoErr);
  EXPECT_EQ(fork->Close(), -ENOTSUP);
  FinderInfo info;
  info.SetCreator("PLMR");
  EXPECT_EQ(SetFinderInfo(*file, info), -ENOTSUP);
  EXPECT_EQ(file->ResourceForkLength(), 0u);
  // The item's code is the positive errno, while the results carry it negated.
  EXPECT_EQ(file->LastErrorCode(), ENOTSUP);
}

TEST(FileManagerTest, RefusedFlushKeepsTheOldFork) {
  ScratchFolder scratch;
  const auto file = scratch.WriteFile("doc", "");
  OSErr result = 0;
  auto fork = ResourceFork::Open(*file, ResourceFork::Permission::ReadWrite, result);
  ASSERT_NE(fork, nullptr);
  fork->Write("old");
  ASSERT_EQ(fork->Close(), kNoErr);

  // Values over 4000 bytes fail with ENOSPC, while smaller ones reach the real store.
  ScopedAttributeStore small(std::make_shared<RefusingStore>([](std::string_view v) { return v.size() > 4000 ? ENOSPC : 0; }));
  fork = ResourceFork::Open(*file, ResourceFork::Permission::ReadWrite, result);
  ASSERT_NE(fork, nullptr);
  fork->Write(std::string(5000, 'n'));
  EXPECT_EQ(fork->Flush(), -ENOSPC);
  EXPECT_EQ(fork->Close(), -ENOSPC);
  // Both the flush and the close failed, and the earlier three-byte fork stays.
  EXPECT_EQ(ReadFork(*file), "old");
}

// Replaces the fork of item with bytes; the result of storing them.
OSErr WriteFork(const FolderItem& item, const std::string& bytes) {
  OSErr result = 0;
  auto fork = ResourceFork::Open(item, ResourceFork::Permission::ReadWrite, result);
  if (fork == nullptr) return result;
  // Cutting to zero first means a shorter write leaves no tail of the previous fork. The result is
  // that of Close, where the bytes get stored.
  fork->SetEOF(0);
  fork->Write(bytes);
  return fork->Close();
}

// An AppleDouble file as a Mac leaves it in "._name": a resource fork entry
// right behind its one descriptor.
std::string AppleDoubleHolding(const std::string& fork) {
  // Encodes a 32-bit value with the most significant byte first.
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // Two fixed words, 16 zero bytes and an entry count of one come first, then the descriptor:
  // entry 2, offset 38 and the fork's length. 4 + 4 + 16 + 2 + 12 = 38, so the fork bytes follow
  // the descriptor directly.
  return be32(0x00051607) + be32(0x00020000) + std::string(16, '\0') + std::string("\0\1", 2) + be32(2) +
         be32(38) + be32(static_cast<std::uint32_t>(fork.size())) + fork;
}

// Whether the file system at folder keeps an attribute of size bytes a file.
bool KeepsAttributeOf(const ScratchFolder& scratch, std::size_t size) {
  scratch.WriteFile("probe", "");
  const std::string value(size, 'p');
  // lsetxattr sets the attribute on the path itself without following a link. The probe is removed
  // afterwards so it never shows among the folder's children.
  const bool kept = lsetxattr(scratch.Path("probe").c_str(), "user.probe", value.data(), size, 0) == 0;
  unlink(scratch.Path("probe").c_str());
  return kept;
}

// A file's Mac data lives in its attributes and nowhere else. What the file
// system cannot hold (ext4 keeps about 4 KB a file) is refused with its
// reason, and a "._doc" beside the file, AppleDouble or not, is someone's
// ordinary file: never read as the fork, never written, never removed.
TEST(FileManagerTest, MacDataLivesOnlyInTheAttributes) {
  struct Case {
    const char* what;
    std::optional<std::string> beside;
  };
  const Case table[] = {
      {"nothing beside", std::nullopt},
      {"someone's AppleDouble file", AppleDoubleHolding(std::string(18, 'u'))},
      {"a plain file", std::string("plain text")},
  };
  for (const Case& c : table) {
    ScratchFolder scratch;
    // GTEST_SKIP ends the whole test, not only this case.
    if (!KeepsAttributeOf(scratch, 1)) GTEST_SKIP() << "no user extended attributes here";
    // Whether a 5000-byte attribute fits decides if the big fork below must be refused; where it
    // fits, the result of that write is not checked.
    const bool refusesBigForks = !KeepsAttributeOf(scratch, 5000);
    const auto file = scratch.WriteFile("doc", "data fork");
    if (c.beside) scratch.WriteFile("._doc", *c.beside);
    EXPECT_EQ(ReadFork(*file), "") << c.what << ": another file's bytes are no fork";
    EXPECT_EQ(file->ResourceForkLength(), 0u) << c.what;
    EXPECT_EQ(file->Type(), "") << c.what;
    ASSERT_EQ(WriteFork(*file, "small"), kNoErr) << c.what;
    const OSErr big = WriteFork(*file, std::string(5000, 'R'));
    if (refusesBigForks) {
      EXPECT_TRUE(big == -ENOSPC || big == -E2BIG) << c.what << ": " << ResultText(big);
      EXPECT_EQ(ReadFork(*file), "small") << c.what << ": the old fork stays";
    }
    FinderInfo info;
    info.SetType("TEXT");
    ASSERT_EQ(SetFinderInfo(*file, info), kNoErr) << c.what;
    EXPECT_EQ(file->Type(), "TEXT") << c.what;
    EXPECT_EQ(scratch.ReadFile("doc"), "data fork") << c.what;
    // Exactly these names: storing the fork and the Finder information created no other file
    // beside doc.
    const auto expected = c.beside ? std::vector<std::string>{"._doc", "doc"} : std::vector<std::string>{"doc"};
    EXPECT_EQ(scratch.Folder()->ChildNames(), expected) << c.what;
    if (c.beside) {
      EXPECT_EQ(scratch.ReadFile("._doc"), *c.beside) << c.what;
    }
  }
  EXPECT_NE(ResultText(-ENOSPC).find("extended attributes"), std::string::npos);
}

// The longest names a file system takes keep their fork and Finder information.
TEST(FileManagerTest, TheLongestNamesKeepTheirMacData) {
  // Lengths up to 255 bytes, the usual Linux name limit; the single child checked below shows that
  // no other file came with them.
  for (const std::size_t length : {246u, 247u, 254u, 255u}) {
    ScratchFolder scratch;
    if (!KeepsAttributeOf(scratch, 1)) GTEST_SKIP() << "no user extended attributes here";
    const auto file = scratch.WriteFile(std::string(length, 'n'), "data");
    ASSERT_EQ(WriteFork(*file, "ten bytes!"), kNoErr) << length;
    FinderInfo info;
    info.SetType("TEXT");
    info.SetFinderFlags(0x4000);
    ASSERT_EQ(SetFinderInfo(*file, info), kNoErr) << length;
    EXPECT_EQ(ReadFork(*file), "ten bytes!") << length;
    EXPECT_EQ(file->ResourceForkLength(), 10u) << length;
    FinderInfo back;
    ASSERT_EQ(GetFinderInfo(*file, back), kNoErr) << length;
    EXPECT_EQ(back.bytes, info.bytes) << length;
    EXPECT_EQ(scratch.Folder()->ChildNames().size(), 1u) << length;
  }
}

TEST(FileManagerTest, FinderInformationRoundTrip) {
  ScratchFolder scratch;
  const auto file = scratch.WriteFile("doc", "");
  FinderInfo info;
  EXPECT_EQ(GetFinderInfo(*file, info), kNoErr);
  EXPECT_TRUE(info.IsEmpty());
  EXPECT_EQ(file->Type(), "");
  info.SetType("TEXT");
  info.SetCreator("ttxt");
  info.SetFinderFlags(0x4123);
  info.SetExtendedFlags(0x0102);
  ASSERT_EQ(SetFinderInfo(*file, info), kNoErr);
  FinderInfo back;
  ASSERT_EQ(GetFinderInfo(*file, back), kNoErr);
  EXPECT_EQ(back.bytes, info.bytes);
  // Finder flags 0x4123 are stored high byte first at offset 8, giving 0x41; extended flags 0x0102
  // at offset 24 give 0x01.
  EXPECT_EQ(back.bytes[8], 0x41);
  EXPECT_EQ(back.bytes[24], 0x01);
  EXPECT_EQ(file->Type(), "TEXT");
  EXPECT_EQ(file->Creator(), "ttxt");
  ASSERT_EQ(SetFinderInfo(*file, FinderInfo()), kNoErr);  // all zero removes it
  EXPECT_EQ(file->Type(), "");

  const Date when = Date::FromFields(1999, 12, 31, 23, 0, 0);
  // Only a modification date can be set; asking for a creation date as well gives -ENOTSUP, and
  // the modification date still reads as when.
  EXPECT_EQ(SetCatalogDates(*file, nullptr, &when), kNoErr);
  EXPECT_EQ(SetCatalogDates(*file, &when, &when), -ENOTSUP);
  EXPECT_EQ(*file->ModificationDate(), when);
}

}  // namespace
}  // namespace platform
