// The directory reader over a peer's regression archives: every archive
// opens or is refused with a message, never a crash. The table holds this
// engine's own verdict for each (libzip's stricter checks are not ours):
// archives that need a newer format version (ZIP64, AES, LZMA, ...) or
// several disks are refused, damaged directories are refused with the
// corrupted flag, and a directory that holds more records than its end
// record counts opens read-only.

#include <set>

#include "EngineTestSupport.h"

using namespace enginetest;

namespace {

constexpr const char* kOpened = "";
constexpr const char* kNotZip = "File does not appear to be a Zip file ('PK' header missing)";
constexpr const char* kNoDirectory = "Central Directory not found; probably a damaged Zip file";
constexpr const char* kCorrupted = "Central Directory is corrupted";
constexpr const char* kTooSmall = "Central Directory is corrupted.";
constexpr const char* kNewer =
    "Archive was written in a newer format than what this software supports (it supports up to "
    "v2.0 archives)";
// Why an archive whose end record follows a ZIP64 end locator takes no edit.
constexpr const char* kZip64Locator =
    "A ZIP64 end locator stands before the archive's end record, so that readers that go by it "
    "may list other members than the end record does, or refuse the archive";
constexpr const char* kMultiDisk =
    "This is part of a multi-segment archive, which is not supported by the ZipArchive class";

struct Verdict {
  const char* file;
  const char* message;  // kOpened when it opens without a remark
  int entries;          // -1 when refused
  bool corrupted;
};

void ExpectVerdict(const std::filesystem::path& path, const Verdict& v) {
  archive::ZipArchive zar;
  const bool opened = zar.Open(platform::FolderItem::FromPath(path.string()), false);
  EXPECT_EQ(opened, v.entries >= 0) << v.file;
  EXPECT_EQ(zar.ErrorMessage(), v.message) << v.file;
  EXPECT_EQ(zar.IsCorrupted(), v.corrupted) << v.file;
  if (opened) {
    EXPECT_EQ(zar.EntryCount(), v.entries) << v.file;
    EXPECT_FALSE(zar.IsWritable()) << v.file;
    EXPECT_TRUE(zar.Close()) << v.file;
  }
}

}  // namespace

TEST(CorpusTest, EveryArchiveOpensOrIsRefusedWithAMessage) {
  const std::filesystem::path corpus =
      std::filesystem::path(PELMORA_SHARED_DATA_DIR) / "zip-corpus/libzip";
  const Verdict table[] = {
      {"aaaaaaaa-stored.zip", kOpened, 1, false},
      {"bigzero-zip.zip", kOpened, 1, false},
      {"bogus.zip", kNotZip, -1, false},
      {"broken.zip", kOpened, 6, false},
      {"changing-size-muchl.zip", kOpened, 3, false},
      {"changing-size-muchlo.zip", kOpened, 3, false},
      {"changing-size-muchlonger.zip", kOpened, 3, false},
      {"changing-size.zip", kOpened, 2, false},
      {"cm-default.zip", kOpened, 4, false},
      {"empty-pkware.zip", kOpened, 1, false},
      {"encrypt-1234.zip", kOpened, 1, false},
      {"encrypt-aes128-noentropy.zip", kNewer, -1, false},
      {"encrypt-aes128.zip", kOpened, 2, false},
      {"encrypt-aes192-noentropy.zip", kNewer, -1, false},
      {"encrypt-aes192.zip", kOpened, 2, false},
      {"encrypt-aes256-noentropy.zip", kNewer, -1, false},
      {"encrypt-aes256.zip", kOpened, 2, false},
      {"encrypt-none.zip", kOpened, 2, false},
      {"encrypt-pkware-noentropy-2.zip", kOpened, 2, false},
      {"encrypt-pkware-noentropy.zip", kOpened, 2, false},
      {"encrypt.zip", kOpened, 2, false},
      {"encrypt_plus_extra.zip", kOpened, 2, false},
      {"encrypt_plus_extra_modified_c.zip", kOpened, 2, false},
      {"encrypt_plus_extra_modified_l.zip", kOpened, 2, false},
      {"extra_field_align_1-0.zip", kOpened, 1, false},
      {"extra_field_align_1-ef_00.zip", kOpened, 1, false},
      {"extra_field_align_1-ef_ff.zip", kOpened, 1, false},
      {"extra_field_align_1-ff.zip", kOpened, 1, false},
      {"extra_field_align_2-0.zip", kOpened, 1, false},
      {"extra_field_align_2-ef_00.zip", kOpened, 1, false},
      {"extra_field_align_2-ef_ff.zip", kOpened, 1, false},
      {"extra_field_align_2-ff.zip", kOpened, 1, false},
      {"extra_field_align_3-0.zip", kOpened, 1, false},
      {"extra_field_align_3-ef_00.zip", kOpened, 1, false},
      {"extra_field_align_3-ef_ff.zip", kOpened, 1, false},
      {"extra_field_align_3-ff.zip", kOpened, 1, false},
      {"extra_field_align_4-ff.zip", kOpened, 1, false},
      {"filename_duplicate.zip", kOpened, 2, false},
      {"filename_duplicate_empty.zip", kOpened, 2, false},
      {"filename_empty.zip", kOpened, 1, false},
      {"fileorder.zip", kOpened, 2, false},
      {"firstsecond-split-deflated.zip", kOpened, 2, false},
      {"firstsecond-split-stored.zip", kOpened, 2, false},
      {"firstsecond.zip", kOpened, 2, false},
      {"foo-stored.zip", kOpened, 1, false},
      {"gap-add.zip", kOpened, 4, false},
      {"gap-delete.zip", kOpened, 2, false},
      {"gap-replace.zip", kOpened, 3, false},
      {"gap.zip", kOpened, 3, false},
      {"hmac-error.zip", kNewer, -1, false},
      {"incons-archive-comment-longer.zip", kOpened, 1, false},
      {"incons-archive-comment-shorter.zip", kOpened, 1, false},
      {"incons-cdoffset.zip", kCorrupted, -1, true},
      {"incons-cdsize-large.zip", kCorrupted, -1, true},
      {"incons-cdsize-small.zip", kOpened, 1, false},
      {"incons-central-compression-method.zip", kOpened, 1, false},
      {"incons-central-compsize-larger-toolarge.zip", kOpened, 1, false},
      {"incons-central-compsize-larger.zip", kOpened, 1, false},
      {"incons-central-compsize-smaller.zip", kOpened, 1, false},
      {"incons-central-crc.zip", kOpened, 1, false},
      {"incons-central-date.zip", kOpened, 1, false},
      {"incons-central-file-comment-longer.zip", kOpened, 1, false},
      {"incons-central-file-comment-shorter.zip", kCorrupted, -1, true},
      {"incons-central-file-comment-utf8-ascii.zip", kOpened, 1, false},
      {"incons-central-magic-bad.zip", kCorrupted, -1, true},
      {"incons-central-magic-bad2.zip", kCorrupted, -1, true},
      {"incons-central-size-larger.zip", kOpened, 1, false},
      {"incons-data.zip", kOpened, 1, false},
      {"incons-ef-central-size-wrong.zip", kOpened, 1, false},
      {"incons-ef-local-dupe-utf8comment.zip", kOpened, 1, false},
      {"incons-ef-local-dupe-utf8name.zip", kOpened, 1, false},
      {"incons-ef-local-dupe-zip64-v1.zip", kNewer, -1, false},
      {"incons-ef-local-dupe-zip64-v2.zip", kNewer, -1, false},
      {"incons-ef-local-id-size.zip", kOpened, 1, false},
      {"incons-ef-local-id.zip", kOpened, 1, false},
      {"incons-ef-local-size.zip", kOpened, 1, false},
      {"incons-ef-local-utf8name-ascii.zip", kOpened, 1, false},
      {"incons-eocd-magic-bad.zip", kNoDirectory, -1, true},
      {"incons-eocd64-gap.zip", kNewer, -1, false},
      {"incons-eocd64.zip", kCorrupted, -1, true},
      {"incons-file-count-high.zip", kTooSmall, -1, true},
      {"incons-file-count-low.zip", kOpened, 3, true},
      {"incons-file-count-overflow.zip", kNewer, -1, false},
      {"incons-filename-nul-byte.zip", kOpened, 1, false},
      {"incons-gap-before-cd.zip", kOpened, 1, false},
      {"incons-gap-before-eocd.zip", kOpened, 1, false},
      {"incons-gap-before-local.zip", kOpened, 2, false},
      {"incons-local-compression-method.zip", kOpened, 1, false},
      {"incons-local-compsize-larger.zip", kOpened, 1, false},
      {"incons-local-compsize-smaller.zip", kOpened, 1, false},
      {"incons-local-crc.zip", kOpened, 1, false},
      {"incons-local-filename-long.zip", kOpened, 1, false},
      {"incons-local-filename-missing.zip", kOpened, 1, false},
      {"incons-local-filename-short.zip", kOpened, 1, false},
      {"incons-local-filename.zip", kOpened, 1, false},
      {"incons-local-magic-bad.zip", kNotZip, -1, false},
      {"incons-local-size-larger.zip", kOpened, 1, false},
      {"incons-stored-size.zip", kOpened, 1, false},
      {"incons-streamed-2.zip", kNewer, -1, false},
      {"incons-streamed.zip", kNewer, -1, false},
      {"incons-trailing-garbage.zip", kOpened, 1, false},
      {"incons-zip64-checkcons-overflow.zip", kNewer, -1, false},
      {"junk-at-end.zip", kOpened, 3, false},
      {"junk-at-start.zip", kNotZip, -1, false},
      {"lzma-no-eos.zip", kNewer, -1, false},
      {"manyfiles-zip.zip", kOpened, 7, false},
      {"mtime-default.zip", kOpened, 1, false},
      {"mtime-dstpoint-deflated.zip", kOpened, 1, false},
      {"mtime-dstpoint.zip", kOpened, 1, false},
      {"mtime-post-dstpoint-deflated.zip", kOpened, 1, false},
      {"mtime-post-dstpoint.zip", kOpened, 1, false},
      {"mtime-pre-dstpoint-deflated.zip", kOpened, 1, false},
      {"mtime-pre-dstpoint.zip", kOpened, 1, false},
      {"multidisk.zip", kMultiDisk, -1, false},
      {"rename_ok.zip", kOpened, 4, false},
      {"stored-no-eos.zip", kOpened, 1, false},
      {"streamed-zip64.zip", kNewer, -1, false},
      {"streamed.zip", kNewer, -1, false},
      {"test-cp437-comment-utf-8.zip", kOpened, 16, false},
      {"test-cp437-fc-utf-8-filename.zip", kOpened, 1, false},
      {"test-cp437-fc.zip", kOpened, 1, false},
      {"test-cp437.zip", kOpened, 16, false},
      {"test-utf8-unmarked.zip", kOpened, 1, false},
      {"test-utf8.zip", kOpened, 1, false},
      {"test.zip", kOpened, 3, false},
      {"test2.zip", kOpened, 1, false},
      {"test_open_multiple.zip", kNewer, -1, false},
      {"testbuffer.zip", kOpened, 1, false},
      {"testbuffer_reopen.zip", kOpened, 2, false},
      {"testbzip2.zip", kOpened, 1, false},
      {"testbzip2broken.zip", kOpened, 1, false},
      {"testchanged.zip", kOpened, 4, false},
      {"testchangedlocal.zip", kOpened, 4, false},
      {"testcomment.zip", kOpened, 4, false},
      {"testcomment13.zip", kOpened, 2, false},
      {"testcommentremoved.zip", kOpened, 4, false},
      {"testdeflated.zip", kOpened, 1, false},
      {"testdeflated2.zip", kOpened, 2, false},
      {"testdir.zip", kOpened, 2, false},
      {"testempty.zip", kOpened, 0, false},
      {"testextrabytes.zip", kOpened, 1, false},
      {"testfile-UTF8.zip", kOpened, 1, false},
      {"testfile-cp437.zip", kOpened, 1, false},
      {"testfile-ef.zip", kOpened, 1, false},
      {"testfile-long-comment.zip", kOpened, 1, false},
      {"testfile-lzma.zip", kNewer, -1, false},
      {"testfile-plus-extra.zip", kOpened, 1, false},
      {"testfile-stored-dos.zip", kOpened, 1, false},
      {"testfile-torrentzip-modified.zip", kOpened, 1, false},
      {"testfile-torrentzip.zip", kOpened, 1, false},
      {"testfile-truncated.zip", kNoDirectory, -1, true},
      {"testfile-xz.zip", kOpened, 1, false},
      {"testfile-zstd.zip", kNewer, -1, false},
      {"testfile.zip", kOpened, 1, false},
      {"testfile0.zip", kOpened, 1, false},
      {"testfile2014.zip", kOpened, 1, false},
      {"teststdin.zip", kOpened, 1, false},
      {"teststored.zip", kOpened, 1, false},
      {"utf-8-standardization-input.zip", kOpened, 1, false},
      {"utf-8-standardization-output.zip", kOpened, 1, false},
      {"zip-in-archive-comment.zip", kCorrupted, -1, true},
      {"zip64-3mf.zip", kMultiDisk, -1, false},
      {"zip64-in-archive-comment.zip", kCorrupted, -1, true},
      {"zip64.zip", kNewer, -1, false},
      {"zipcmp_zip_dir.zip", kOpened, 3, false},
  };
  std::set<std::string> listed;
  for (const Verdict& v : table) {
    listed.insert(v.file);
    ExpectVerdict(corpus / v.file, v);
  }
  for (const auto& item : std::filesystem::directory_iterator(corpus)) {
    if (item.path().extension() == ".zip") {
      EXPECT_TRUE(listed.count(item.path().filename().string()))
          << "no verdict for " << item.path();
    }
  }
}

// The archive of archives holds libzip's many-member archives: 65,536 to
// 133,000 members, more than the end record's 16-bit counts can say.
TEST_F(EngineTest, CorpusArchivesWithManyMembers) {
  const auto outer =
      std::filesystem::path(PELMORA_SHARED_DATA_DIR) / "zip-corpus/libzip/manyfiles-zip.zip";
  std::string out;
  ASSERT_EQ(Shell("unzip -q -o " + Quote(outer.string()) + " -d " + Quote(dir.string()), &out), 0)
      << out;
  const Verdict table[] = {
      {"manyfiles.zip", kOpened, 70000, true},
      {"manyfiles-65536.zip", kOpened, 65536, true},
      {"manyfiles-133000.zip", kOpened, 133000, true},
      {"manyfiles-fewer.zip", kOpened, 70000, true},
      {"manyfiles-more.zip", kOpened, 70000, true},
      {"manyfiles-zip64.zip", kZip64Locator, 70000, true},
      {"manyfiles-zip64-modulo.zip", kZip64Locator, 70000, true},
  };
  for (const Verdict& v : table) ExpectVerdict(dir / v.file, v);
}
