#include "platform/FileManager.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <cerrno>
#include <filesystem>

#include "platform/AppleDouble.h"
#include "platform/ExtendedAttributes.h"
#include "AttributeStores.h"
#include "ScratchFolder.h"

namespace platform {
namespace {

using testing::NoAttributes;
using testing::RefusingStore;
using testing::ScratchFolder;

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
  ASSERT_EQ(fork->SetPosition(2), kNoErr);
  EXPECT_EQ(fork->Write("SO"), kNoErr);
  std::uint64_t value = 0;
  fork->GetPosition(value);
  EXPECT_EQ(value, 4u);
  // Nothing reaches the file before Flush or Close.
  EXPECT_EQ(file->ResourceForkLength(), 0u);
  ASSERT_EQ(fork->Close(), kNoErr);
  EXPECT_EQ(fork->Close(), -EBADF);
  EXPECT_EQ(file->ResourceForkLength(), 8u);
  EXPECT_EQ(ReadFork(*file), "reSOurce");
  EXPECT_EQ(scratch.ReadFile("doc"), "data fork");

  fork = ResourceFork::Open(*file, ResourceFork::Permission::ReadWrite, result);
  ASSERT_NE(fork, nullptr);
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
  EXPECT_EQ(reader->Read(100, bytes), kNoErr);
  EXPECT_EQ(bytes, "");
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
  EXPECT_EQ(fork->Write(std::string(appledouble::kMaxResourceForkSize + 1, 'x')), -E2BIG);
  EXPECT_NE(ResultText(-E2BIG).find("too large"), std::string::npos);
  EXPECT_EQ(fork->Close(), kNoErr);  // nothing was taken, nothing to store
  EXPECT_EQ(file->ResourceForkLength(), 0u);
}

// Replaces the fork of item with bytes; the result of storing them.
OSErr WriteFork(const FolderItem& item, const std::string& bytes) {
  OSErr result = 0;
  auto fork = ResourceFork::Open(item, ResourceFork::Permission::ReadWrite, result);
  if (fork == nullptr) return result;
  fork->SetEOF(0);
  fork->Write(bytes);
  return fork->Close();
}

bool HasAttribute(const FolderItem& item, const char* name) {
  return lgetxattr(item.PosixPath().c_str(), name, nullptr, 0) >= 0;
}

// ext4 keeps about 4 KB of attributes a file: a larger fork goes into the
// companion "._doc" beside it, is read back from there, and moves back into
// the attribute (the companion gone) once it fits again.
TEST(FileManagerTest, AForkTheFileSystemRefusesIsKeptBesideTheFile) {
  ScratchFolder scratch;
  const auto file = scratch.WriteFile("doc", "data fork");
  if (setxattr(file->PosixPath().c_str(), "user.probe", "x", 1, 0) != 0) {
    GTEST_SKIP() << "no user extended attributes here";
  }
  const std::string big(5000, 'R');
  ASSERT_EQ(WriteFork(*file, "small"), kNoErr);
  ASSERT_EQ(WriteFork(*file, big), kNoErr) << "refused by the attribute, kept beside the file";
  EXPECT_EQ(ReadFork(*file), big);
  EXPECT_EQ(file->ResourceForkLength(), 5000u);
  EXPECT_FALSE(HasAttribute(*file, kResourceForkAttribute)) << "no older fork shadows the new one";
  appledouble::Contents companion;
  ASSERT_TRUE(appledouble::Parse(scratch.ReadFile("._doc"), companion));
  EXPECT_EQ(companion.resourceFork, big);
  EXPECT_EQ(scratch.ReadFile("doc"), "data fork");

  FinderInfo info;
  info.SetType("TEXT");
  ASSERT_EQ(SetFinderInfo(*file, info), kNoErr);
  EXPECT_EQ(file->Type(), "TEXT");

  ASSERT_EQ(WriteFork(*file, "fits"), kNoErr);
  EXPECT_EQ(ReadFork(*file), "fits");
  EXPECT_TRUE(HasAttribute(*file, kResourceForkAttribute));
  EXPECT_FALSE(std::filesystem::exists(scratch.Path("._doc")));
  EXPECT_EQ(file->Type(), "TEXT");
}

// Renaming takes the companion along; deleting removes it; another file in
// its place is never overwritten and the refusal is reported.
TEST(FileManagerTest, TheCompanionFollowsItsFileAndNeverReplacesAnother) {
  ScratchFolder scratch;
  const auto file = scratch.WriteFile("doc", "");
  ScopedAttributeStore none(std::make_shared<NoAttributes>());
  ASSERT_EQ(WriteFork(*file, "fork"), kNoErr);
  ASSERT_TRUE(file->Rename("renamed"));
  EXPECT_FALSE(std::filesystem::exists(scratch.Path("._doc")));
  EXPECT_EQ(ReadFork(*scratch.Item("renamed")), "fork");
  ASSERT_TRUE(file->Delete());
  EXPECT_FALSE(std::filesystem::exists(scratch.Path("._renamed")));

  const auto other = scratch.WriteFile("other", "");
  scratch.WriteFile("._other", "someone's own file");
  EXPECT_EQ(WriteFork(*other, "fork"), -EEXIST);
  EXPECT_NE(ResultText(-EEXIST).find("._"), std::string::npos);
  FinderInfo info;
  info.SetCreator("PLMR");
  EXPECT_EQ(SetFinderInfo(*other, info), -EEXIST);
  EXPECT_EQ(ReadFork(*other), "");
  ASSERT_TRUE(other->Delete());
  EXPECT_EQ(scratch.ReadFile("._other"), "someone's own file");
}

TEST(FileManagerTest, FileSystemWithoutAttributesKeepsThemBesideTheFile) {
  ScratchFolder scratch;
  const auto file = scratch.WriteFile("doc", "");
  ScopedAttributeStore simulated(std::make_shared<NoAttributes>());
  EXPECT_EQ(ReadFork(*file), "");
  FinderInfo info;
  info.SetCreator("PLMR");
  ASSERT_EQ(SetFinderInfo(*file, info), kNoErr);
  ASSERT_EQ(WriteFork(*file, "fork"), kNoErr);
  EXPECT_EQ(file->Creator(), "PLMR");
  EXPECT_EQ(file->ResourceForkLength(), 4u);
  EXPECT_EQ(file->LastErrorCode(), 0);
  appledouble::Contents companion;
  ASSERT_TRUE(appledouble::Parse(scratch.ReadFile("._doc"), companion));
  EXPECT_EQ(companion.resourceFork, "fork");
  EXPECT_EQ(companion.finderInfo.substr(4, 4), "PLMR");
  ASSERT_EQ(SetFinderInfo(*file, FinderInfo()), kNoErr);
  ASSERT_EQ(WriteFork(*file, ""), kNoErr);
  EXPECT_FALSE(std::filesystem::exists(scratch.Path("._doc"))) << "nothing left to keep";
}

TEST(FileManagerTest, AFailedFlushKeepsTheOldFork) {
  ScratchFolder scratch;
  const auto file = scratch.WriteFile("doc", "");
  ASSERT_EQ(WriteFork(*file, "old"), kNoErr);
  scratch.WriteFile("._doc", "in the companion's place");
  ScopedAttributeStore small(std::make_shared<RefusingStore>([](std::string_view v) { return v.size() > 4000 ? ENOSPC : 0; }));
  OSErr result = 0;
  auto fork = ResourceFork::Open(*file, ResourceFork::Permission::ReadWrite, result);
  ASSERT_NE(fork, nullptr);
  fork->Write(std::string(5000, 'n'));
  EXPECT_EQ(fork->Flush(), -EEXIST);
  EXPECT_EQ(fork->Close(), -EEXIST);
  EXPECT_EQ(ReadFork(*file), "old");
  EXPECT_EQ(scratch.ReadFile("._doc"), "in the companion's place");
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
  EXPECT_EQ(back.bytes[8], 0x41);
  EXPECT_EQ(back.bytes[24], 0x01);
  EXPECT_EQ(file->Type(), "TEXT");
  EXPECT_EQ(file->Creator(), "ttxt");
  ASSERT_EQ(SetFinderInfo(*file, FinderInfo()), kNoErr);  // all zero removes it
  EXPECT_EQ(file->Type(), "");

  const Date when = Date::FromFields(1999, 12, 31, 23, 0, 0);
  EXPECT_EQ(SetCatalogDates(*file, nullptr, &when), kNoErr);
  EXPECT_EQ(SetCatalogDates(*file, &when, &when), -ENOTSUP);
  EXPECT_EQ(*file->ModificationDate(), when);
}

}  // namespace
}  // namespace platform
