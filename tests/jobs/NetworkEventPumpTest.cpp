#include "jobs/NetworkEventPump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

#include "jobs/MyComicCell.h"
#include "platform/gui/Application.h"
#include "platform/net/HttpSocket.h"
#include "tests/jobs/DownloadScratch.h"
#include "tests/platform/net/FixtureServer.h"

namespace {

TEST(NetworkEventPump, EventsRunWhileAYieldingRequestWaitsAndOnlyThen) {
  platform::GuiRuntime::ensure();
  platform::testing::FixtureServer server;
  jobs::installNetworkEventPump();
  for (bool yield : {false, true}) {
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    platform::HttpSocket socket;
    socket.Yield = yield;
    EXPECT_EQ(socket.Get(server.Url("/slow?gap=0.2"), 5), "slow");
    EXPECT_EQ(ran, yield);
    QCoreApplication::processEvents();
  }
  platform::HttpSocket::SetEventPump(nullptr);
}

// A click that restarts a failed row while a page request waits runs that
// whole job inside the wait, here longer than the waiting request may take.
// The request counts only its own time, so it still gets its whole answer.
// The order is the test's, not the machine's: the page is held until the
// restarted job has ended, and the restarted job's chapter page until the
// waiting request's limit has passed.
TEST(NetworkEventPump, AJobRestartedInsideAWaitDoesNotCountAgainstTheWaitingRequest) {
  platform::GuiRuntime::ensure();
  DownloadScratch scratch;
  mkdir(scratch.Path("www").c_str(), 0755);
  mkdir(scratch.Path("www/submanga.com").c_str(), 0755);
  mkdir(scratch.Path("www/submanga.com/c").c_str(), 0755);
  const std::string page(std::size_t{64} << 10, 'p');
  scratch.WriteFile("www/page", page);
  scratch.WriteFile("www/page.hold", "");
  scratch.WriteFile("www/submanga.com/c/7", "a chapter page without a title");
  scratch.WriteFile("www/submanga.com/c/7.hold", "");
  platform::testing::FixtureServer server(scratch.Path("www"));
  platform::testing::ProxyThrough proxy(server);
  jobs::installNetworkEventPump();

  constexpr int kLimitSeconds = 2;
  auto failed = std::make_shared<jobs::MyComicCell>("http://submanga.com/c/7", 430, 100);
  failed->cellState = "Failed";
  QTimer::singleShot(0, [&failed, &scratch] {
    // Runs inside the restarted job's own wait.
    QTimer::singleShot((kLimitSeconds + 1) * 1000,
                       [&scratch] { std::remove(scratch.Path("www/submanga.com/c/7.hold").c_str()); });
    failed->cellClick(1, 1);
    std::remove(scratch.Path("www/page.hold").c_str());
  });
  platform::HttpSocket socket;
  socket.Yield = true;
  socket.limits.requestSeconds = kLimitSeconds;
  EXPECT_EQ(socket.Get("http://pages.example/page", 30).size(), page.size());
  EXPECT_EQ(socket.LastError(), platform::HttpSocket::Error::None) << socket.LastErrorMessage();
  // The restarted job did run inside the wait, to its end.
  EXPECT_EQ(failed->getStatus(), "Failed");
  EXPECT_EQ(failed->failReason, "the chapter page has no title");
  platform::HttpSocket::SetEventPump(nullptr);
}

}  // namespace
