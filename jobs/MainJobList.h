#pragma once

namespace platform {
class ListBox;
}

namespace jobs {

// The main window's job list: rows widen its column to their thumbnail strips
// and repaint it after each tile. The main window registers its list
// here; the list may go away at any time, and mainJobList() then answers
// nullptr.
void setMainJobList(platform::ListBox* list);
platform::ListBox* mainJobList();

}  // namespace jobs
