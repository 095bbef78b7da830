#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/FolderItem.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Window.h"

namespace platform {
class MenuItem;
class Timer;
}  // namespace platform

namespace mainwindow {

class CustomCellListbox;

// The application's one document window: the address entry with its service
// hint, the job list, the service popup and the once-a-second scheduler that
// starts queued rows one at a time, in list order.
//
// Ownership: the window lives in the application's window list and is
// released only after control has returned to the event loop; a scheduler
// tick and the jobs it runs hold the window and their rows' jobs themselves,
// so closing the window (or quitting) while a job waits on the network
// destroys nothing under that job.
class HomeWindow : public platform::Window {
 public:
  // The one main window; a call that finds none open creates it, shows it
  // and runs its open steps.
  static std::shared_ptr<HomeWindow> instance();
  // The open main window, without creating one (nullptr when none is open).
  static std::shared_ptr<HomeWindow> existing();

  ~HomeWindow() override;

  // Controls, in layout order.
  platform::Label* txtAppInfo() const;
  platform::Label* txtAppUrl() const;
  platform::GroupBox* GroupBox2() const;
  platform::PushButton* PushButton1() const;
  platform::Label* InfoLabel() const;
  platform::Label* StaticText11() const;
  platform::TextField* URLFieldText() const;
  CustomCellListbox* comicsListbox() const { return comicsListbox_; }
  platform::Timer* Timer1() const { return timer_.get(); }
  platform::Label* StaticText111() const;
  platform::PopupMenu* PopupMenu1() const;

  // Control handlers.
  void PushButton1_Action();
  void URLFieldText_TextChange();
  void Timer1_Action();
  void PopupMenu1_Open();
  void PopupMenu1_Change();

  // The one menu item the window uses.
  platform::MenuItem* itemSelectAll() const;

  void AddMenuHandlers();
  void Event_EnableMenuItems() override;
  void Event_Open() override;
  // The window takes no drops; kept as the drop event's handler.
  void Event_DropObject() {}
  void Event_Close() override;
  bool _itemClose_Action();
  bool _itemSelectAll_Action();
  bool _itemPrint_Action();
  // Nothing calls these two; kept with the window's operations.
  void Process(const std::vector<platform::FolderItemPtr>&) {}
  void AppendToLog(const std::string&) {}

  // Queues one address as a job row, refusing one already queued in this run.
  void verifyURL(const std::string& address);

  // Every address accepted in this run, in order of acceptance.
  std::vector<std::string> urls;
  // The free band below the list's last row, measured once (0: not yet).
  std::int32_t scrollHeight = 0;
  // Whether scrollHeight has been added to the window's height.
  bool scrollAdded = false;
  std::int32_t InitTextSize = 0;  // unused; kept with the window's fields

 protected:
  HomeWindow();

 private:
  friend class platform::Window;

  void growForRow();

  CustomCellListbox* comicsListbox_ = nullptr;
  std::unique_ptr<platform::Timer> timer_;
};

}  // namespace mainwindow
