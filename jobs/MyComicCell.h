#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "jobs/ThumbStrip.h"
#include "platform/FolderItem.h"
#include "platform/gui/CustomListboxCell.h"
#include "platform/gui/Picture.h"

namespace jobs {

// The download job behind one row of the job list: its address, state word,
// title and the row's pictures. It runs when the scheduler starts it or a
// click restarts it, picks the service's fetcher from the address and ends as
// "done" or "Failed".
//
// State words: "new", "working", "downloading", "done", "Failed" (the
// constants below); they are compared without regard to case everywhere.
//
// Held through std::shared_ptr: a running job keeps itself alive, so closing
// the window while it waits on the network destroys nothing under it.
inline constexpr std::string_view kStateNew = "new";
inline constexpr std::string_view kStateWorking = "working";
inline constexpr std::string_view kStateDownloading = "downloading";
inline constexpr std::string_view kStateDone = "done";
inline constexpr std::string_view kStateFailed = "Failed";

class MyComicCell : public platform::CustomListboxCell,
                    public std::enable_shared_from_this<MyComicCell> {
 public:
  // address: the publication's address; width: the job list's width (the
  // width of the row's pictures); height: the list's row height.
  MyComicCell(std::string address, std::int32_t width, std::int32_t height);
  ~MyComicCell() override;

  // The heights of the row's title bar and of the thumbnail strip below it.
  static constexpr std::int32_t kTitleHeight = 20;
  static constexpr std::int32_t kStripHeight = 80;

  // The list's interface.
  bool cellClick(std::int32_t x, std::int32_t y) override;
  void cellPaint(platform::Graphics& g, std::int32_t row) override;
  std::int32_t compareValue() override { return value; }
  void owner(platform::ListBox*) override {}
  std::string getStatus() override { return cellState; }
  bool cellStart(std::int32_t x, std::int32_t y) override;
  // A failed row's whole reason, for one too long for the row to show.
  std::string cellHelp(std::int32_t x, std::int32_t y) override;

  // Sets value to a random whole number from 0 to 99. Nothing calls it; kept
  // as part of the cell's interface beside cellClick, which the list calls.
  bool cellClick3(std::int32_t x, std::int32_t y);
  // Does what cellStart does, without a result. Nothing calls it either;
  // kept as part of the cell's interface.
  void customCellClick(std::int32_t x, std::int32_t y);

  // The job body: dispatch by service, then "done" or "Failed"; an address
  // that is no http one or names no service stays "working". An exception
  // that escapes the fetcher marks the row "Failed" with its message as the
  // reason (so the queue goes on) and then continues to the caller.
  void getBook();

  // Status line and the two hooks that keep nothing.
  void t(const std::string& text, bool flag = false);
  // Records why the run cannot succeed; the failed row shows it after the
  // title. Returns false, so a fetcher can end with `return fail(...)`.
  bool fail(const std::string& reason);
  void m(const std::string&, bool = false) {}
  void GrowlNote(const std::string&, const std::string&, const std::string&,
                 const platform::FolderItemPtr&) {}

  // Row painting.
  platform::PicturePtr getTitlePic(std::int32_t width);
  ThumbStripPtr getThumbsPic(std::int32_t width);
  // Nothing calls it; kept as part of the cell's interface.
  platform::PicturePtr getProgressPic(std::int32_t) { return nullptr; }
  // Appends the tile of page `page` to the strip, widens the main job list's
  // column to the strip and repaints the main window. A tile is at most four
  // times as wide as the strip is high, whatever the picture's shape.
  void addThumb(const platform::Picture& pic);

  // The service fetchers and the output step: each answers true when the
  // publication was downloaded and saved. Virtual so that tests can stand
  // in for the network and the save folder.
  virtual bool getIssuu(const std::string& address);
  virtual bool getYouKioskex(const std::string& address);
  virtual bool getYouKioske(const std::string& address);
  virtual bool getSubmanga(const std::string& address);
  virtual bool getMangaStream(const std::string& address);
  virtual bool getResults(const platform::FolderItemPtr& pagesFolder, std::int32_t pageCount);
  // Downloads one image into file; nullptr when it could not. The picture
  // given back may be reduced (see Picture::openReduced), never below the
  // strip's height: it serves the check of the body and the tile. When an
  // answer passed one of the limits on answers, or its file could not be
  // written (a full disk), pictureLimit holds the text (and is empty after
  // any other result): that is never worth another try. pictureFailure
  // says why any call that gives nullptr failed.
  virtual platform::PicturePtr getPictFromURL(const platform::FolderItemPtr& file,
                                              const std::string& address, bool flag);

  // Fields the fetchers, the page loop and the painting share.
  std::int32_t baseHeight = 0;
  std::int32_t baseWidth = 0;
  std::string cbzTitle;
  std::int32_t InitTextSize = 0;  // unused; kept with the job's fields that others read
  std::int32_t oldWidth = 0;
  std::string origURL;
  // The row's thumbnail strip; see ThumbStrip for what it holds.
  ThumbStripPtr thumbsPicture;
  platform::FolderItemPtr thumbDir;
  platform::PicturePtr titlePicture;
  std::int32_t lineHeight = 0;
  std::int32_t lineWidth = 0;
  // Made with the row but never drawn; kept with the row's pictures.
  platform::PicturePtr progressPicture;
  std::string titleText;
  std::int32_t page = 0;
  bool working = false;
  std::string cellState{kStateNew};
  platform::FolderItemPtr coverPic;
  // Why the last run failed; empty when nothing said why.
  std::string failReason;
  // The limit or write failure the last getPictFromURL ended at; empty when
  // it ended at neither.
  std::string pictureLimit;
  // Why the last getPictFromURL gave no picture, in words for the row
  // ("the server answered 404", "a picture of type image/bmp is not
  // taken"); empty after a picture.
  std::string pictureFailure;

  // The address the job was made for.
  const std::string& address() const { return url; }

 protected:
  std::int32_t value = 0;
  // Nothing reads max and max1; kept with the job's fields (max was the
  // progress painter's, which getProgressPic now stands in for).
  std::int32_t max = 0;
  std::int32_t max1 = 0;
  // The address as the job was made with it: address() gives it, the row
  // shows it first and the run picks its service and fetcher by it.
  std::string url;

 private:
  // Runs getBook unless a run is already under way; the job stays alive for
  // the run even if its row goes away meanwhile.
  void runOnce();
  // Marks the run failed, with the reason (when there is one) after the
  // title in the row.
  void endFailed(const std::string& reason);
};

using MyComicCellPtr = std::shared_ptr<MyComicCell>;

}  // namespace jobs
