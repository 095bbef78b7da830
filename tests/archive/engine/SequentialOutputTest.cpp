// A member that fails on a sequential output cannot be taken back: its
// header has gone out. The output must still read to its end in a streaming
// reader (bsdtar from a pipe), which learns where each member ends only from
// the stream itself.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "archive/engine/ZipArchive.h"
#include "archive/entries/ZipProgressNotifier.h"
#include "io/SeqDataInputStream.h"
#include "tests/archive/engine/EngineTestSupport.h"

namespace {

using namespace enginetest;

// Gives `gives` bytes of its data and then nothing, or throws there; may
// refuse to open.
class FailingSource : public io::SeqDataInputStream {
 public:
  // Builds a source whose data is the whole member, of which only the first `gives` bytes are ever
  // handed out; `opens` is what Open returns and `throws` turns a read past the limit into an
  // exception, e.g. data of 300000 bytes with gives 100000 runs dry a third of the way in.
  FailingSource(std::string data, std::size_t gives, bool opens, bool throws)
      : data_(std::move(data)), gives_(gives), opens_(opens), throws_(throws) {}
  void ClearError() override {}
  void Close() override {}
  // End of input is reached at the `gives` limit, not at the end of the data, so the source looks
  // finished early.
  bool Eof() override { return at_ >= gives_; }
  void GetErrorDescription(std::int32_t& code, std::string& message) override {
    code = 0;
    message.clear();
  }
  bool HadError() override { return false; }
  bool Open() override { return opens_; }
  // Once the limit is reached a read throws if asked to, and otherwise returns an empty string on
  // every later call.
  std::string Read(std::int32_t count) override {
    if (at_ >= gives_ && throws_) throw std::runtime_error("source gave out");
    // Clamps the read to what is left before the limit: at 99990 with a count of 64, only 10 bytes
    // come back.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), gives_ - at_);
    std::string out = data_.substr(at_, n);
    at_ += n;
    return out;
  }
  // Skipping is always refused, so a writer has to read the bytes it wants.
  bool Skip(std::uint64_t) override { return false; }

 private:
  std::string data_;
  std::size_t gives_;
  bool opens_;
  bool throws_;
  std::size_t at_ = 0;
};

// Asks for a stop at every progress call, so the member being written is halted at its first
// report.
class StopAtOnce : public archive::ZipProgressNotifier {
 public:
  void NotifyError(std::shared_ptr<platform::FolderItem>, std::int32_t, const std::string&,
                   bool&) override {}
  void NotifyAdding(std::shared_ptr<io::KrolsFolderItem>, bool&) override {}
  void NotifyProgress(archive::ZipEntry*, std::int64_t, std::int64_t, bool& stop) override {
    stop = true;
  }
};

// A fixed seed makes each call give the same lowercase letters, so an extracted member can be
// compared byte for byte with the text that went in.
std::string Pseudorandom(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>('a' + (x >> 16) % 26);
  }
  return s;
}

class SequentialOutputTest : public EngineTest {};

TEST_F(SequentialOutputTest, AFailedMemberLeavesAStreamThatReadsToItsEnd) {
  enum class Fault { kShort,
                     kNoOpen,
                     kStop,
                     kThrow };
  struct Case {
    const char* what;
    Fault fault;
    bool compress;
    std::int32_t result;
  };
  // Each case pairs a fault with the value z_zip is expected to return for it, for both stored and
  // deflated members.
  const Case cases[] = {
      {"short, stored", Fault::kShort, false, -2},
      {"short, deflated", Fault::kShort, true, -2},
      {"no open, stored", Fault::kNoOpen, false, -38},
      {"no open, deflated", Fault::kNoOpen, true, -38},
      {"stopped, stored", Fault::kStop, false, 0},
      {"stopped, deflated", Fault::kStop, true, 0},
      {"throws, stored", Fault::kThrow, false, -2},
      {"throws, deflated", Fault::kThrow, true, -2},
  };
  const std::string broken = Pseudorandom(300000);
  const std::string third = "the third member\n" + Pseudorandom(20000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = std::make_shared<CapturingOutput>();
    archive::ZipArchive zar;
    ASSERT_TRUE(zar.OpenForSequentialWriting(out, std::nullopt));
    // The first member must succeed, so that the failing member sits in the middle of the stream
    // with a member on each side.
    ASSERT_EQ(Add(zar, {"first.txt", "the first member\n", true}), 1);
    // The stopping monitor is set only for the broken member and is removed before third.txt, so
    // the later add is not stopped.
    if (c.fault == Fault::kStop) zar.SetProgressMonitor(std::make_shared<StopAtOnce>());
    // The member is declared at broken.size(), 300000 bytes, but the source gives only 100000 of
    // them.
    auto source = std::make_shared<FailingSource>(broken, 100000, c.fault != Fault::kNoOpen,
                                                  c.fault == Fault::kThrow);
    EXPECT_EQ(zar.z_zip(source, static_cast<std::int32_t>(broken.size()), nullptr, 0, nullptr,
                        "broken.txt", nullptr, nullptr, c.compress),
              c.result);
    zar.SetProgressMonitor(nullptr);
    // The failed member takes no index, so the third member is numbered 2.
    ASSERT_EQ(Add(zar, {"third.txt", third, c.compress}), 2) << zar.ErrorMessage();
    ASSERT_TRUE(zar.Close()) << zar.ErrorMessage();

    const auto path = dir / "seq.zip";
    WriteFile(path, out->bytes);
    std::string listing;
    // Piping through cat makes bsdtar read the output as a stream it cannot seek in.
    EXPECT_EQ(Shell("cat " + Quote(path.string()) + " | bsdtar -tf -", &listing), 0) << listing;
    EXPECT_NE(listing.find("third.txt"), std::string::npos) << listing;
    std::string extracted;
    EXPECT_EQ(Shell("cat " + Quote(path.string()) + " | bsdtar -xOf - third.txt", &extracted), 0);
    EXPECT_TRUE(extracted == third) << extracted.substr(0, 300);
    // unzip tests the same file through its directory rather than as a stream.
    EXPECT_EQ(Shell("unzip -t -qq " + Quote(path.string()) + "", &listing), 0) << listing;
  }
}

// An output that throws once, in the middle of a member, leaves bytes that
// no reader can pass over: the close must not call that archive done.
class ThrowingOnceOutput : public CapturingOutput {
 public:
  // The size of the captured output at which the next write throws once; 0 turns throwing off.
  std::size_t throwAt = 0;

 protected:
  void Event_Write(platform::MemoryBlock& data, bool& failed) override {
    if (throwAt != 0 && bytes.size() >= throwAt) {
      // Cleared before the throw, so every later write goes through and only one write fails.
      throwAt = 0;
      throw std::runtime_error("output gave out");
    }
    CapturingOutput::Event_Write(data, failed);
  }
};

TEST_F(SequentialOutputTest, AMemberLeftUnendedFailsTheClose) {
  auto out = std::make_shared<ThrowingOnceOutput>();
  archive::ZipArchive zar;
  ASSERT_TRUE(zar.OpenForSequentialWriting(out, std::nullopt));
  ASSERT_EQ(Add(zar, {"first.txt", "the first member\n", true}), 1);
  // 100 bytes past the first member, so the throw falls inside the 300000 stored bytes of the
  // second member.
  out->throwAt = out->bytes.size() + 100;
  EXPECT_EQ(Add(zar, {"broken.txt", Pseudorandom(300000), false}), -2);
  EXPECT_EQ(zar.ErrorMessage(), "An unexpected error occured while storing an item: output gave out");
  // After the failure the archive still accepts members; the half-written member is only reported
  // by Close.
  ASSERT_EQ(Add(zar, {"third.txt", "the third member\n", true}), 2) << zar.ErrorMessage();
  EXPECT_FALSE(zar.Close());
  EXPECT_EQ(zar.ErrorMessage(),
            "The output holds a member that failed half written: \"broken.txt\" (An unexpected "
            "error occured while storing an item: output gave out)");
}

}  // namespace
