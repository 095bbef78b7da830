#include <sys/resource.h>

#include <chrono>
#include <filesystem>

#include "ServiceFixture.h"

namespace {

// Peak resident memory of this process so far, in MiB.
long peakMebibytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

using ResponseBounds = ServiceFixture;

TEST_F(ResponseBounds, AnEndlessPageFailsTheFetchWithMemoryBounded) {
  const std::string address = "http://www.youkioske.com/endless";
  auto j = job(address);
  const long peakBefore = peakMebibytes();
  EXPECT_FALSE(j->getYouKioske(address));
  EXPECT_LT(peakMebibytes() - peakBefore, 100);
  EXPECT_EQ(j->outputCalls, 0);
}

TEST_F(ResponseBounds, AnEndlessPictureEndsAtItsLimitAndLeavesNoFile) {
  auto j = job("http://submanga.com/naruto/1/0123");
  const std::string path = scratch.Path("page.jpg");
  const long peakBefore = peakMebibytes();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(j->getPictFromURL(platform::FolderItem::FromPath(path), "http://img.submanga.com/endless?type=image/jpeg",
                              true),
            nullptr);
  // The window waits without events for a picture, but not for ever.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_LT(peakMebibytes() - peakBefore, 100);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
