/*
 * Installs a callback that HttpSocket runs while a request waits: it handles pending application
 * events, then tells the wait whether to continue.
 */
#include "jobs/NetworkEventPump.h"

#include <QCoreApplication>

#include "platform/gui/Application.h"
#include "platform/net/HttpSocket.h"

namespace jobs {

void installNetworkEventPump() {
  platform::HttpSocket::SetEventPump([] {
    // Handles events for at most 20 milliseconds per call, so control returns to the waiting
    // request often.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const auto* application = platform::Application::instance();
    // With no application object the wait goes on; once the application is quitting, it ends.
    return application == nullptr || !application->isQuitting();
  });
}

}  // namespace jobs
