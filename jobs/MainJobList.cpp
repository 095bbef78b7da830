/*
 * Holds the one registered job list in a QPointer, which turns null once that list is destroyed.
 */
#include "jobs/MainJobList.h"

#include <QPointer>

#include "platform/gui/ListBox.h"

namespace jobs {

namespace {
QPointer<platform::ListBox>& registered() {
  static QPointer<platform::ListBox> list;
  return list;
}
}  // namespace

// A later call replaces the earlier list.
void setMainJobList(platform::ListBox* list) { registered() = list; }

platform::ListBox* mainJobList() { return registered().data(); }

}  // namespace jobs
