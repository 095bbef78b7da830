#include "jobs/NetworkEventPump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "platform/gui/Application.h"
#include "platform/net/HttpSocket.h"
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

}  // namespace
