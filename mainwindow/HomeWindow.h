#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

namespace mainwindow {

class CustomCellListbox;

// The application's one document window: the address entry, the job list and
// the once-a-second scheduler that starts queued rows in list order.
//
// Ownership: the window is held through shared pointers and destroyed only
// after control has returned to the event loop, so closing it (or quitting)
// while a job waits on the network inside one of its events never destroys
// the window, its list or the job under that job.
class HomeWindow : public QWidget {
  Q_OBJECT

public:
  // The one main window; the first call creates it, shows it and runs its
  // open steps.
  static std::shared_ptr<HomeWindow> instance();
  // The main window when one exists, without creating it (nullptr otherwise).
  static std::shared_ptr<HomeWindow> existing();

  ~HomeWindow() override;

  // The job list.
  CustomCellListbox* comicsListbox() const;

  // Queues one address as a job row, refusing one already queued in this run.
  void verifyURL(const std::string& address);

  // Every address accepted in this run, in order of acceptance.
  const std::vector<std::string>& urls() const { return urls_; }

protected:
  explicit HomeWindow(QWidget* parent = nullptr);

private:
  std::vector<std::string> urls_;
  std::int32_t scrollHeight_ = 0;
  bool scrollAdded_ = false;
};

}  // namespace mainwindow
