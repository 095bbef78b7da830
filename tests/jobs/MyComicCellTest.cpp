/*
 * Drives a job double through cellStart and cellClick and checks its status, its row text, which
 * fetcher ran (recorded in calls) and its picture sizes. Each test builds the job with makeJob and
 * replaces fetch with a lambda that stands in for the service's fetcher and returns its success. A
 * job left without a fetch fails. Cases are tables walked in a loop, each assertion streaming the
 * case so a failing row names itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "FakeJob.h"
#include "platform/Exceptions.h"
#include "platform/gui/Application.h"

namespace {

constexpr const char* kIssuu = "http://issuu.com/someone/docs/a-magazine";
constexpr const char* kFailedPrefix = "(ERROR: Click to restart) ";

// The GUI runtime is made sure of before the job is built, since the job creates pictures. The 430
// x 100 size splits into an 80-high thumbnail strip and a 20-high title picture, as the next test
// checks.
std::shared_ptr<FakeJob> makeJob(const std::string& address = kIssuu) {
  platform::GuiRuntime::ensure();
  return std::make_shared<FakeJob>(address, 430, 100);
}

TEST(MyComicCell, NewJobWaitsWithItsAddressAsStatusLine) {
  auto job = makeJob();
  EXPECT_EQ(job->getStatus(), "new");
  EXPECT_FALSE(job->working);
  EXPECT_EQ(job->titleText, kIssuu);
  EXPECT_EQ(job->origURL, kIssuu);
  EXPECT_EQ(job->thumbsPicture->width(), 430);
  EXPECT_EQ(job->thumbsPicture->height(), 80);
  EXPECT_EQ(job->titlePicture->height(), 20);
  EXPECT_EQ(job->compareValue(), 0);
  EXPECT_TRUE(job->calls.empty());
}

TEST(MyComicCell, DispatchesByTheFirstServiceNamedInTheAddress) {
  struct Case {
    const char* address;
    const char* service;  // nullptr: no fetcher runs
    const char* statusLine;
  };
  const Case cases[] = {
      {"http://issuu.com/a/docs/b", "issuu", "Getting ISSUU Data..."},
      {"HTTP://WWW.ISSUU.COM/A/DOCS/B", "issuu", "Getting ISSUU Data..."},
      {"http://www.youkioskex.com/x", "youkioskex", "Getting YouKioske X Data..."},
      {"http://www.youkioske.com/x", "youkioske", "Getting YouKioske Data..."},
      {"http://submanga.com/c/1", "submanga", "Getting Submanga Data..."},
      {"http://mangastream.com/r/x/1/2", "mangastream", "Getting MangaStream Data..."},
      // Two services named: the dispatch order decides.
      {"http://www.youkioske.com/issuu", "issuu", "Getting ISSUU Data..."},
      {"http://submanga.com/mangastream", "submanga", "Getting Submanga Data..."},
      // No service or no "http://": nothing is fetched and the row stays working.
      {"http://example.com/", nullptr, "Searching URL..."},
      {"https://issuu.com/a/docs/b", nullptr, "Searching URL..."},
  };
  // cellStart returns false in every case, whether or not a fetcher ran.
  for (const Case& c : cases) {
    auto job = makeJob(c.address);
    std::string statusDuringFetch;
    // Captures the row text while the fetch runs. At that moment cbzTitle still holds the whole
    // address and the status is "working".
    job->fetch = [&](FakeJob& j) {
      statusDuringFetch = j.titleText;
      EXPECT_EQ(j.cbzTitle, c.address);
      EXPECT_EQ(j.getStatus(), "working");
      return true;
    };
    EXPECT_FALSE(job->cellStart(1, 1));
    if (c.service) {
      ASSERT_EQ(job->calls.size(), 1u) << c.address;
      EXPECT_EQ(job->calls[0], c.service) << c.address;
      EXPECT_EQ(statusDuringFetch, c.statusLine) << c.address;
      EXPECT_EQ(job->getStatus(), "done") << c.address;
    } else {
      EXPECT_TRUE(job->calls.empty()) << c.address;
      EXPECT_EQ(job->titleText, c.statusLine) << c.address;
      EXPECT_EQ(job->getStatus(), "working") << c.address;
    }
  }
}

// Once done, a tick or a click at (1,1) does nothing and returns false. A click at (40,30) returns
// true, yet the fetcher still ran only once.
TEST(MyComicCell, SuccessKeepsTheLastStatusLineAndNeverRunsAgain) {
  auto job = makeJob();
  job->fetch = [](FakeJob& j) {
    j.t("Completed 12 pages", false);
    return true;
  };
  job->cellStart(1, 1);
  EXPECT_EQ(job->getStatus(), "done");
  EXPECT_TRUE(job->working);
  EXPECT_EQ(job->titleText, "Completed 12 pages");

  EXPECT_FALSE(job->cellStart(1, 1));
  EXPECT_FALSE(job->cellClick(1, 1));
  EXPECT_TRUE(job->cellClick(40, 30));
  EXPECT_EQ(job->calls.size(), 1u);
}

// With no fetch set the run fails at once, and the error prefix is put before the address.
TEST(MyComicCell, FailureShowsTheErrorTitleWithTheTitleTheFetcherLeft) {
  auto giveUpEarly = makeJob();
  giveUpEarly->cellStart(1, 1);
  EXPECT_EQ(giveUpEarly->getStatus(), "Failed");
  EXPECT_FALSE(giveUpEarly->working);
  EXPECT_EQ(giveUpEarly->titleText, std::string(kFailedPrefix) + kIssuu);

  auto giveUpLate = makeJob();
  giveUpLate->fetch = [](FakeJob& j) {
    j.cbzTitle = "A Magazine";
    return false;
  };
  giveUpLate->cellStart(1, 1);
  EXPECT_EQ(giveUpLate->titleText, std::string(kFailedPrefix) + "A Magazine");

  // A reason follows the title; a restart that fails without one shows none.
  giveUpLate->fetch = [](FakeJob& j) {
    j.cbzTitle = "A Magazine";
    return j.fail("page 3 of 9 could not be downloaded");
  };
  giveUpLate->cellClick(40, 30);
  EXPECT_EQ(giveUpLate->titleText, std::string(kFailedPrefix) + "A Magazine: page 3 of 9 could not be downloaded");
  // A restart sets cbzTitle back to the address, so a fetcher that sets no title and gives no
  // reason shows the bare address.
  giveUpLate->fetch = [](FakeJob&) { return false; };
  giveUpLate->cellClick(40, 30);
  EXPECT_EQ(giveUpLate->titleText, std::string(kFailedPrefix) + "http://issuu.com/someone/docs/a-magazine");
}

// A new row runs when clicked at x or y of 1, but not at (40,30), where the click returns true.
// Working, downloading and done rows never run. Failed rows run at any point, in any letter case,
// and return false.
TEST(MyComicCell, ClickStartsOrRestartsOnlyWhereItShould) {
  struct Case {
    const char* state;
    bool working;
    int x, y;
    bool result;
    bool runs;
  };
  const Case cases[] = {
      {"new", false, 40, 30, true, false},
      {"new", false, 1, 30, false, true},
      {"new", false, 40, 1, false, true},
      {"working", true, 40, 30, true, false},
      {"working", true, 1, 1, false, false},
      {"downloading", true, 40, 30, true, false},
      {"downloading", true, 1, 1, false, false},
      {"done", true, 40, 30, true, false},
      {"done", true, 1, 1, false, false},
      {"Failed", false, 40, 30, false, true},
      {"FAILED", false, 200, 90, false, true},
      {"failed", false, 1, 1, false, true},
  };
  for (const Case& c : cases) {
    auto job = makeJob();
    // The state and working flag are set directly, so each state is reached without running a
    // fetch.
    job->cellState = c.state;
    job->working = c.working;
    std::string stateSeenByFetcher;
    job->fetch = [&](FakeJob& j) {
      stateSeenByFetcher = j.getStatus();
      return true;
    };
    EXPECT_EQ(job->cellClick(c.x, c.y), c.result) << c.state << " " << c.x << "," << c.y;
    EXPECT_EQ(job->calls.size(), c.runs ? 1u : 0u) << c.state << " " << c.x << "," << c.y;
    if (c.runs) {
      EXPECT_EQ(stateSeenByFetcher, "working") << c.state;
    } else {
      EXPECT_EQ(job->getStatus(), c.state);
    }
  }
}

// A restart swaps the 600-wide strip for a fresh 430-wide one and zeroes oldWidth before the
// fetcher runs. The base size set before the first run is kept.
TEST(MyComicCell, RestartEmptiesTheStripAndKeepsThePlaceholderSize) {
  auto job = makeJob();
  job->baseWidth = 120;
  job->baseHeight = 80;
  job->cellStart(1, 1);
  ASSERT_EQ(job->getStatus(), "Failed");
  job->thumbsPicture = std::make_shared<jobs::ThumbStrip>(600, 80);
  job->oldWidth = 170;

  job->fetch = [](FakeJob& j) {
    EXPECT_EQ(j.thumbsPicture->width(), 430);
    EXPECT_EQ(j.oldWidth, 0);
    return true;
  };
  EXPECT_FALSE(job->cellClick(300, 50));
  EXPECT_EQ(job->getStatus(), "done");
  EXPECT_EQ(job->calls.size(), 2u);
  EXPECT_EQ(job->baseWidth, 120);
  EXPECT_EQ(job->baseHeight, 80);
}

// Calls made from inside the fetch stand for events that arrive during a network wait. Neither one
// starts a second run.
TEST(MyComicCell, ARunningJobIsNeverStartedTwice) {
  auto job = makeJob();
  job->fetch = [](FakeJob& j) {
    // A nested tick or click arriving while the job waits on the network.
    EXPECT_FALSE(j.cellStart(1, 1));
    EXPECT_FALSE(j.cellClick(1, 1));
    return true;
  };
  job->cellStart(1, 1);
  EXPECT_EQ(job->calls.size(), 1u);
}

TEST(MyComicCell, AnEscapingExceptionMarksTheRowFailedAndGoesOn) {
  auto job = makeJob();
  job->fetch = [](FakeJob& j) -> bool {
    j.cellState = "downloading";
    j.cbzTitle = "Half Done";
    throw std::runtime_error("nil object");
  };
  // The exception still leaves cellStart. Before it does, the row is marked failed and the message
  // is added to the title the fetcher left.
  EXPECT_THROW(job->cellStart(1, 1), std::runtime_error);
  EXPECT_EQ(job->getStatus(), "Failed");
  EXPECT_FALSE(job->working);
  // The row says why, as for any other failure.
  EXPECT_EQ(job->titleText, std::string(kFailedPrefix) + "Half Done: nil object");

  // An exception without a message still names its kind.
  job->fetch = [](FakeJob&) -> bool { throw platform::NilObjectException(); };
  // The restart reset cbzTitle to the address, so the address is shown here rather than "Half
  // Done". The nameless exception is described by its type.
  EXPECT_THROW(job->cellClick(50, 50), platform::NilObjectException);
  EXPECT_EQ(job->titleText,
            std::string(kFailedPrefix) + kIssuu + ": an unexpected NilObjectException stopped the job");

  // The row can be restarted by a click, like any failed row.
  job->fetch = [](FakeJob&) { return true; };
  EXPECT_FALSE(job->cellClick(50, 50));
  EXPECT_EQ(job->getStatus(), "done");
}

// The job is reached through a raw pointer because the lambda drops the only shared owner mid-run.
// The run must hold the job until it returns; the expired weak pointer afterwards shows the job
// was then freed.
TEST(MyComicCell, AJobStaysAliveForItsRunWhenItsLastOwnerLetsGo) {
  auto job = makeJob();
  std::weak_ptr<FakeJob> watch = job;
  FakeJob* raw = job.get();
  raw->fetch = [&job](FakeJob& j) {
    job.reset();  // the row goes away while the job waits
    j.t("still here", false);
    return true;
  };
  raw->cellStart(1, 1);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
