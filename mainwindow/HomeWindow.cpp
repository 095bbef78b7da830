/*
 * Builds the main window's named controls and wires their handlers, then drives the job queue. The
 * address field enables Go only for an http address that contains a known service word. Go hands
 * the address to verifyURL, which refuses duplicates, grows the window and appends a row holding a
 * new job. A one-second timer walks the rows, copies each job's status into its row tag and starts
 * a new job only when no earlier row is working or downloading. The popup opens a service's home
 * page, and closing saves the window position and closes every other window.
 */
#include "mainwindow/HomeWindow.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/dialogs/LinkingStaticText.h"
#include "app/settings/AppStrings.h"
#include "app/settings/Preferences.h"
#include "app/settings/PreferencesWindow.h"
#include "jobs/MainJobList.h"
#include "jobs/MyComicCell.h"
#include "jobs/Services.h"
#include "mainwindow/CustomCellListbox.h"
#include "platform/AsciiText.h"
#include "platform/Exceptions.h"
#include "platform/gui/Application.h"
#include "platform/gui/Browser.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/ListBox.h"
#include "platform/gui/Menu.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Timer.h"

namespace mainwindow {

namespace {

using platform::AnchorBottom;
using platform::AnchorLeft;
using platform::AnchorRight;
using platform::AnchorTop;

constexpr platform::Color kInfoColor{114, 114, 140};
const platform::Font kLabelFont{"Verdana", 10};
// Event_Open takes the list's height off the window, and growForRow adds this much back when the
// first job row arrives.
constexpr int kListLayoutHeight = 120;
// Gap kept between the window's bottom edge and the bottom of the screen's available area.
constexpr int kScreenMargin = 25;

// A word looked for anywhere in an address, ignoring case, and the hint shown when it is found.
struct ServiceHint {
  std::string_view word;
  std::string_view hint;
};

// "youkioskex" before "youkioske", which it contains.
constexpr std::array<ServiceHint, 5> kServiceHints{{
    {"youkioskex", "YouKioske X URL"},
    {"youkioske", "YouKioske URL"},
    {"issuu", "Issuu URL"},
    {"submanga", "Submanga URL"},
    {"mangastream", "MangaStream URL"},
}};

// A popup row tag and the host whose home page that row opens.
struct ServiceHome {
  std::string_view tag;
  std::string_view host;
};

// A service's home page is on the host its fetcher reads pages from;
// Issuu's documents and pictures come from hosts of their own.
constexpr std::array<ServiceHome, 5> kServiceHomes{{
    {"submanga", jobs::services::kSubmangaChapterHost},
    {"issuu", "issuu.com"},
    {"youkioske", jobs::services::kYouKioskeHost},
    {"mangastream", jobs::services::kMangaStreamChapterHost},
    {"youkioskex", jobs::services::kYouKioskexHost},
}};

// Starts at 430 by 258. The minimum width equals the starting width, so the window can widen but
// never narrow below it.
platform::WindowLayout windowLayout() {
  platform::WindowLayout layout;
  layout.title = "{AppName}";
  layout.width = 430;
  layout.height = 258;
  layout.kind = platform::WindowKind::Document;
  layout.resizable = true;
  layout.closeButton = true;
  layout.minimizeButton = false;
  layout.maximizeButton = false;
  layout.minWidth = 430;
  layout.minHeight = 100;
  layout.maxWidth = 32000;
  layout.maxHeight = 32000;
  layout.menuBarVisible = true;
  layout.visible = true;
  return layout;
}

platform::ControlLayout row(std::string name, platform::Rect bounds, unsigned anchors,
                            std::string parent = {}, platform::Font font = {}, int tabIndex = -1) {
  platform::ControlLayout layout;
  layout.name = std::move(name);
  layout.bounds = bounds;
  layout.anchors = anchors;
  layout.parent = std::move(parent);
  layout.font = std::move(font);
  layout.tabIndex = tabIndex;
  return layout;
}

// Holds a weak reference, so the window is never kept alive by this slot; instance and existing
// both lock it.
std::weak_ptr<HomeWindow>& theWindow() {
  static std::weak_ptr<HomeWindow> window;
  return window;
}

// Only the scheme prefix is tested, ignoring case; the rest of the text is not checked.
bool isHttpAddress(const std::string& text) {
  return platform::AsciiStartsWithIgnoringCase(text, jobs::services::kHttpScheme);
}

void styleLabel(platform::Label* label, platform::TextAlign align,
                platform::Color color = {0, 0, 0}) {
  label->setAlignment(align);
  label->setTextColor(color);
}

}  // namespace

// A new window is created only when existing finds none open, so a window that is closed but still
// held is replaced, not reused.
std::shared_ptr<HomeWindow> HomeWindow::instance() {
  if (auto window = existing()) return window;
  auto window = platform::Window::create<HomeWindow>();
  theWindow() = window;
  return window;
}

std::shared_ptr<HomeWindow> HomeWindow::existing() {
  auto window = theWindow().lock();
  // A window that is still alive but closed counts as none.
  return window && window->isOpen() ? window : nullptr;
}

HomeWindow::HomeWindow() : platform::Window(windowLayout()) {
  using platform::TextAlign;

  auto* info = addControl<platform::Label>(
      row("txtAppInfo", {126, 303, 178, 16}, AnchorLeft | AnchorRight | AnchorBottom, {}, kLabelFont),
      "{AppCopyright}");
  styleLabel(info, TextAlign::Center, kInfoColor);
  auto* link = addControl<app::LinkingStaticText>(
      row("txtAppUrl", {126, 331, 178, 16}, AnchorLeft | AnchorRight | AnchorBottom, {}, kLabelFont),
      "{AppURL}");
  styleLabel(link, TextAlign::Center, kInfoColor);

  addControl<platform::GroupBox>(row("GroupBox2", {15, 14, 401, 72}, AnchorLeft | AnchorTop | AnchorRight));
  auto* go = addControl<platform::PushButton>(
      row("PushButton1", {356, 41, 50, 20}, AnchorTop | AnchorRight, "GroupBox2", {}, 1), "Go");
  go->setDefault(true);
  setDefaultButton(go);
  go->onAction = [this] { PushButton1_Action(); };
  auto* hint = addControl<platform::Label>(
      row("InfoLabel", {24, 66, 329, 20}, AnchorLeft | AnchorRight, "GroupBox2", kLabelFont));
  styleLabel(hint, TextAlign::Center);
  auto* prompt = addControl<platform::Label>(
      row("StaticText11", {24, 17, 320, 20}, AnchorLeft | AnchorRight, "GroupBox2", kLabelFont),
      "Paste a URL to try and get a comic file:");
  styleLabel(prompt, TextAlign::Left);
  auto* field = addControl<platform::TextField>(
      row("URLFieldText", {24, 41, 320, 22}, AnchorLeft | AnchorTop | AnchorRight, "GroupBox2", {}, 0));
  field->onTextChange = [this] { URLFieldText_TextChange(); };

  comicsListbox_ = new CustomCellListbox;
  comicsListbox_->setColumnCount(1);
  comicsListbox_->setColumnWidths("*");
  comicsListbox_->setDefaultRowHeight(100);
  addControl<platform::ListBoxControl>(
      row("comicsListbox", {0, 98, 430, kListLayoutHeight}, platform::AnchorAll, {}, {}, 2),
      comicsListbox_);
  jobs::setMainJobList(comicsListbox_);
  // A click may restart a job that runs inside it; the window must outlive it.
  comicsListbox_->ownerKeeper = [this]() -> std::shared_ptr<void> { return weak_from_this().lock(); };

  // Ticks every 1000 ms until Event_Close switches the timer off.
  timer_ = std::make_unique<platform::Timer>();
  timer_->setPeriod(1000);
  timer_->onAction = [this] { Timer1_Action(); };
  timer_->setMode(platform::Timer::Mode::Multiple);

  auto* sponsor = addControl<platform::Label>(
      row("StaticText111", {165, 230, 90, 20}, AnchorLeft | AnchorRight | AnchorBottom, {}, kLabelFont),
      "Visit Sponsor");
  styleLabel(sponsor, TextAlign::Left);
  auto* popup = addControl<platform::PopupMenu>(
      row("PopupMenu1", {241, 230, 170, 20}, AnchorLeft | AnchorBottom, {}, {"SmallSystem", 0}, 3));
  popup->onOpen = [this] { PopupMenu1_Open(); };
  popup->onChange = [this] { PopupMenu1_Change(); };

  AddMenuHandlers();
}

HomeWindow::~HomeWindow() = default;

platform::Label* HomeWindow::txtAppInfo() const { return controlAs<platform::Label>("txtAppInfo"); }
platform::Label* HomeWindow::txtAppUrl() const { return controlAs<platform::Label>("txtAppUrl"); }
platform::GroupBox* HomeWindow::GroupBox2() const { return controlAs<platform::GroupBox>("GroupBox2"); }
platform::PushButton* HomeWindow::PushButton1() const {
  return controlAs<platform::PushButton>("PushButton1");
}
platform::Label* HomeWindow::InfoLabel() const { return controlAs<platform::Label>("InfoLabel"); }
platform::Label* HomeWindow::StaticText11() const { return controlAs<platform::Label>("StaticText11"); }
platform::TextField* HomeWindow::URLFieldText() const {
  return controlAs<platform::TextField>("URLFieldText");
}
platform::Label* HomeWindow::StaticText111() const { return controlAs<platform::Label>("StaticText111"); }
platform::PopupMenu* HomeWindow::PopupMenu1() const { return controlAs<platform::PopupMenu>("PopupMenu1"); }

platform::MenuItem* HomeWindow::itemSelectAll() const {
  return menuBar() ? menuBar()->child("itemSelectAll") : nullptr;
}

void HomeWindow::URLFieldText_TextChange() {
  PushButton1()->setEnabled(false);
  InfoLabel()->setText("");
  const std::string text = URLFieldText()->text();
  if (!isHttpAddress(text)) return;
  for (const ServiceHint& service : kServiceHints) {
    if (platform::AsciiContainsIgnoringCase(text, service.word)) {
      InfoLabel()->setText(std::string(service.hint));
      PushButton1()->setEnabled(true);
      return;
    }
  }
}

void HomeWindow::PushButton1_Action() {
  const std::string text = URLFieldText()->text();
  // Unlike the text change handler, this needs no service word: any http address is queued. The
  // field is selected afterwards either way, so the next paste replaces it.
  if (!text.empty() && isHttpAddress(text)) verifyURL(text);
  URLFieldText()->selectAll();
}

void HomeWindow::verifyURL(const std::string& address) {
  // Duplicates are found by comparing, ignoring case, against every address in urls.
  for (const std::string& queued : urls) {
    if (platform::AsciiEqualsIgnoringCase(queued, address)) {
      platform::MessageBox::show(address + " already being processed.");
      return;
    }
  }
  urls.push_back(address);

  CustomCellListbox* list = comicsListbox_;
  // Measured only once rows exist. n runs from 50 down to 1, and the first point n pixels above
  // the list's bottom that hits no row sets scrollHeight. Example: if rows cover all but the
  // bottom 30 px, the first miss is near n=30, so scrollHeight is about 30. A miss only at n=1
  // stores 0, so the measuring runs again on the next address.
  if (scrollHeight < 1 && list->listCount() > 0) {
    for (int n = 50; n >= 1; --n) {
      if (list->rowFromXY(1, list->height() - n) == -1) {
        scrollHeight = n == 1 ? 0 : n;
        break;
      }
    }
  }
  // The window grows before the row is added, so listCount still counts only earlier rows;
  // growForRow relies on that to recognise the first row.
  growForRow();

  list->addRow("");
  // The tag starts as new, and each timer tick overwrites it with the job's getStatus.
  list->setRowTag(list->lastIndex(), std::string(jobs::kStateNew));
  // The job is sized to the list's current width and row height.
  auto job = std::make_shared<jobs::MyComicCell>(address, list->width(), list->rowHeight());
  list->customCell(list->lastIndex(), 0, job);
}

// Example: screen 800 high, window top 50, height 258, rows 100. Since 50+258+100+25 = 433 fits,
// the first row adds 120 and each later row adds 100. Once the next row would pass 800 - 25, the
// window is set to end 25 px above the available area instead. The measured band is added once, on
// the first growth other than the first-row step.
void HomeWindow::growForRow() {
  const int available = platform::Screen::available(0).height;
  const int top = this->top();
  const int height = this->height();
  const int rowHeight = comicsListbox_->defaultRowHeight();
  bool bandStep = true;
  if (available < top + height + rowHeight + kScreenMargin) {
    setHeight(available - top - kScreenMargin);
  } else if (comicsListbox_->listCount() == 0) {
    setHeight(height + kListLayoutHeight);
    bandStep = false;
  } else {
    setHeight(height + rowHeight);
  }
  if (bandStep && !scrollAdded && scrollHeight >= 1) {
    setHeight(this->height() + scrollHeight);
    scrollAdded = true;
  }
}

void HomeWindow::Timer1_Action() {
  // The tick may run a whole job, during which the window can be closed.
  auto self = shared_from_this();
  CustomCellListbox* list = comicsListbox_;
  // Each visited row's tag is refreshed from its job. Rows after the one where the tick returns
  // keep their old tag until a later tick reaches them.
  for (int i = 0; i <= list->listCount() - 1; ++i) {
    const CellPtr cell = list->cellObject(i, 0);
    // Every row added by verifyURL holds a job, so a row without one throws here.
    if (!cell) throw platform::NilObjectException("job row without a job");
    const std::string state = cell->getStatus();
    list->setRowTag(i, state);
    // A busy row is only redrawn, and it blocks every row after it from starting.
    if (platform::AsciiEqualsIgnoringCase(state, jobs::kStateWorking) || platform::AsciiEqualsIgnoringCase(state, jobs::kStateDownloading)) {
      list->invalidateCell(i, 0);
      return;
    }
    if (platform::AsciiEqualsIgnoringCase(state, jobs::kStateNew)) {
      list->StartProcess(i, 0);
      list->invalidateCell(i, 0);
      return;
    }
  }
}

void HomeWindow::PopupMenu1_Open() {
  platform::PopupMenu* popup = PopupMenu1();
  // Row 0 is a prompt with no tag, so choosing it matches no service.
  popup->addRow("Select web to browse...");
  popup->addRow("Youkioske", "youkioske");
  popup->addRow("Issuu", "issuu");
  popup->addRow("Mangastream", "mangastream");
  popup->addRow("Submanga", "submanga");
  // The tag youkioskeX still finds the youkioskex host, because kServiceHomes is matched ignoring
  // case.
  popup->addRow("Youkioske X", "youkioskeX");
  popup->setListIndex(0);
}

// Opens the matching service's home page, then puts the selection back on the prompt row so the
// same service can be chosen again.
void HomeWindow::PopupMenu1_Change() {
  platform::PopupMenu* popup = PopupMenu1();
  const int selectedRow = popup->listIndex();
  const std::string tag = selectedRow >= 0 ? popup->rowTag(selectedRow) : std::string();
  for (const ServiceHome& service : kServiceHomes) {
    if (platform::AsciiEqualsIgnoringCase(tag, service.tag)) {
      // The address is the http scheme, the host and a trailing slash.
      platform::Browser::showURL(std::string(jobs::services::kHttpScheme) + std::string(service.host) + "/");
      break;
    }
  }
  popup->setListIndex(0);
}

void HomeWindow::AddMenuHandlers() {
  addMenuHandler("itemClose", [this] { return _itemClose_Action(); });
  addMenuHandler("itemSelectAll", [this] { return _itemSelectAll_Action(); });
  addMenuHandler("itemPrint", [this] { return _itemPrint_Action(); });
}

void HomeWindow::Event_EnableMenuItems() {
  // Select All is enabled only while the address field holds text.
  if (platform::MenuItem* item = itemSelectAll()) item->setEnabled(!URLFieldText()->text().empty());
}

bool HomeWindow::_itemClose_Action() {
  close();
  return true;
}

bool HomeWindow::_itemSelectAll_Action() {
  URLFieldText()->selectAll();
  return false;
}

bool HomeWindow::_itemPrint_Action() { return false; }

void HomeWindow::Event_Open() {
  app::AppStrings::ReplaceAppStrings(*this);
  // Takes the list's height off the window, so it opens with no list showing; growForRow adds room
  // back as rows arrive.
  setHeight(height() - comicsListbox_->height());
  // Loads the settings before any job can start and writes the file back.
  if (auto preferences = app::PreferencesWindow::instance()) preferences->close();

  // A clipboard http address that names a known service fills the field; any other clipboard text
  // leaves the field as it is.
  const std::string clip = platform::Clipboard::hasText() ? platform::Clipboard::text() : std::string();
  if (!isHttpAddress(clip)) return;
  for (const ServiceHint& service : kServiceHints) {
    if (platform::AsciiContainsIgnoringCase(clip, service.word)) {
      URLFieldText()->setText(clip);
      return;
    }
  }
}

void HomeWindow::Event_Close() {
  // The timer stops first, so no tick starts a job while the window closes. The list's height
  // comes off as in Event_Open, so the saved position records the window without its rows.
  timer_->setMode(platform::Timer::Mode::Off);
  setHeight(height() - comicsListbox_->height());
  app::Preferences::Prefs().SetWindowPos("MainWindow", this);

  platform::Application* app = platform::Application::instance();
  if (!app) return;
  // Walks backward, so a window that leaves the list when closed does not shift the ones still to
  // visit. This window itself is skipped.
  for (int i = app->windowCount() - 1; i >= 0; --i) {
    std::shared_ptr<platform::Window> window = app->windowAt(i);
    if (window && window.get() != this) window->close();
  }
  // Auto-quit is switched on only when this window is the last one left.
  if (app->windowCount() == 1) app->setAutoQuit(true);
}

}  // namespace mainwindow
