#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QToolTip>

#include "TestApplication.h"
#include "jobs/MyComicCell.h"
#include "mainwindow/CustomCellListbox.h"
#include "mainwindow/HomeWindow.h"
#include "platform/gui/Timer.h"
#include "platform/gui/Clipboard.h"

namespace {

using mainwindow::HomeWindow;

// A paint device that keeps the text runs painted on it, each with where
// it landed, and draws nothing: what a user can read is what was painted
// whole inside the list's view.
class TextRecorder : public QPaintDevice {
 public:
  struct Run {
    QString text;
    QRectF box;  // in the device's pixels
  };

  explicit TextRecorder(QSize size) : size_(size), engine_(std::make_unique<Engine>(runs_)) {}
  ~TextRecorder() override = default;

  QPaintEngine* paintEngine() const override { return engine_.get(); }
  const std::vector<Run>& runs() const { return runs_; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDepth: return 32;
      case PdmNumColors: return 0x7fffffff;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 0;
    }
  }

 private:
  class Engine : public QPaintEngine {
   public:
    explicit Engine(std::vector<Run>& runs) : QPaintEngine(QPaintEngine::AllFeatures), runs_(runs) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& changed) override {
      if (changed.state() & QPaintEngine::DirtyTransform) transform_ = changed.transform();
    }
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
      const QRectF box(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
      runs_.push_back({item.text(), transform_.mapRect(box)});
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLineF*, int) override {}
    Type type() const override { return QPaintEngine::User; }

   private:
    std::vector<Run>& runs_;
    QTransform transform_;
  };

  QSize size_;
  std::vector<Run> runs_;
  std::unique_ptr<Engine> engine_;
};

QString withoutSpaces(QString text) {
  text.remove(QRegularExpression(QStringLiteral("\\s")));
  return text;
}

class FailedRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication::get().clearRecords();
    platform::Clipboard::setText("");
    window_ = platform::Window::create<HomeWindow>();
    // No job may start: these rows fail without a network.
    window_->Timer1()->setMode(platform::Timer::Mode::Off);
  }
  void TearDown() override {
    window_->close();
    window_.reset();
    // The closed windows, and the tip that is a window of the list's own,
    // go now, while Qt is whole, not when the test program's statics end.
    QCoreApplication::processEvents();
  }

  // Queues an address and ends its job as failed with the reason, as a
  // failed run leaves it.
  std::shared_ptr<jobs::MyComicCell> failedRow(const std::string& address, const std::string& title,
                                               const std::string& reason) {
    window_->URLFieldText()->setText(address);
    window_->PushButton1()->push();
    auto* list = window_->comicsListbox();
    auto job = std::dynamic_pointer_cast<jobs::MyComicCell>(list->cellObject(list->lastIndex(), 0));
    EXPECT_TRUE(job);
    if (!job) return nullptr;
    job->cbzTitle = title;
    job->fail(reason);
    job->cellState = "Failed";
    job->t("(ERROR: Click to restart) " + title + ": " + reason);
    return job;
  }

  // The text painted whole inside the view over the strip of `row`, the
  // runs in the order painted.
  QString readableInStrip(int row) {
    QWidget* view = window_->comicsListbox()->viewport();
    TextRecorder recorder(view->size());
    view->render(&recorder);
    const int top = row * 100 - window_->comicsListbox()->verticalScrollBar()->value();
    QString text;
    for (const auto& run : recorder.runs()) {
      const double middle = run.box.center().y();
      if (middle < top + 20 || middle >= top + 100) continue;
      EXPECT_GE(run.box.left(), -0.5) << run.text.toStdString();
      EXPECT_LE(run.box.right(), view->width() + 0.5) << run.text.toStdString();
      text += run.text;
    }
    return text;
  }

  std::shared_ptr<HomeWindow> window_;
};

// At the window's width, scrolled or not, a failed row's reason is painted
// whole in view below its title line, which stays one line cut at the edge.
TEST_F(FailedRowTest, TheWholeReasonIsReadInViewAtTheDefaultWidth) {
  const std::string broken =
      "page 2 of 5: the picture is cut short: it does not reach the end its format marks";
  const std::string busy =
      "another job is downloading this publication (another row of this address, or another copy of the "
      "application); restart this one when that one has ended";
  auto first = failedRow("http://issuu.com/someone/docs/broken-picture", "Broken Picture", broken);
  auto second = failedRow("http://submanga.com/c/6", "Slow Six", busy);
  ASSERT_TRUE(first && second);
  auto* list = window_->comicsListbox();
  ASSERT_EQ(window_->width(), 430);

  EXPECT_EQ(withoutSpaces(readableInStrip(0)), withoutSpaces(QString::fromStdString(broken)));
  EXPECT_EQ(withoutSpaces(readableInStrip(1)), withoutSpaces(QString::fromStdString(busy)));

  // A strip grown wide, the list scrolled to its middle: still whole in view.
  list->setColumnWidths("2000");
  list->horizontalScrollBar()->setValue(800);
  ASSERT_EQ(list->horizontalScrollBar()->value(), 800);
  EXPECT_EQ(withoutSpaces(readableInStrip(1)), withoutSpaces(QString::fromStdString(busy)));
}

// A reason longer than the row holds shows as far as the row goes, ending
// in "…", and whole in the row's help; text from a server is shown as text.
TEST_F(FailedRowTest, AReasonTooLongForTheRowIsWholeInItsHelp) {
  std::string reason = "the server answered 500: <b>not bold</b> ";
  while (reason.size() < 1900) reason += "word after word ";
  reason += "http://example.com/" + std::string(100, 'a');
  auto job = failedRow("http://issuu.com/someone/docs/long", "Long", reason);
  ASSERT_TRUE(job);
  const QString shown = readableInStrip(0);
  ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(withoutSpaces(QString::fromStdString(reason)).startsWith(withoutSpaces(shown.chopped(1))))
      << shown.toStdString();

  QWidget* view = window_->comicsListbox()->viewport();
  const QPoint at(100, 50);
  QHelpEvent help(QEvent::ToolTip, at, view->mapToGlobal(at));
  QCoreApplication::sendEvent(view, &help);
  EXPECT_TRUE(help.isAccepted());
  ASSERT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText().toStdString(), reason);

  // A row that has not failed has no help.
  job->cellState = "done";
  QHelpEvent none(QEvent::ToolTip, at, view->mapToGlobal(at));
  QCoreApplication::sendEvent(view, &none);
  EXPECT_FALSE(none.isAccepted());
}

}  // namespace
