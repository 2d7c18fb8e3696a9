// uicommon-demo: a window with the gallery's background, two thumbnail
// cells with their corner buttons (a selected and an unselected photo), the
// drop-position marker and a caption wrapped into its box.
//
//   uicommon-demo [--no-artwork] [--screenshot FILE.png] [--caption TEXT]
//
// Clicking a corner button prints the command it posts (id + 300).
#include <QApplication>
#include <QPixmap>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "idl/ProductKey.h"
#include "platform/base/CommandLine.h"
#include "platform/base/Path.h"
#include "platform/base/StopRequest.h"
#include "platform/base/Text.h"
#include "platform/display/Display.h"
#include "platform/scsi/SimFolder.h"
#include "uicommon/art/ArtButton.h"
#include "uicommon/art/Views.h"
#include "uicommon/common/Command.h"
#include "uicommon/common/ImageFile.h"
#include "uicommon/common/Settings.h"
#include "uicommon/common/Strings.h"
#include "uicommon/common/Text.h"

using namespace vexa::ui;

namespace {

// Shows a window built from the gallery's art so its pieces can be seen, or grabbed to a PNG. main
// reads and checks the options, then refuses a screenshot path that a simulated recorder owns. It
// builds the Qt application from the program name alone, registers the tooltip strings and sets
// the no-artwork setting for the run. Demo stacks, from bottom to top, a background view, two Cell
// widgets, the marker, the caption box and a layer on top that draws every cell's caption.
constexpr char kProgram[] = "uicommon-demo";
constexpr char kUsage[] = "usage: uicommon-demo [--no-artwork] [--screenshot FILE.png] [--caption TEXT]\n";

// why names arguments as given: it is shown escaped.
int Usage(const std::string& why = std::string()) {
  // Status 2 is the bad-command-line exit that main returns for each refused argument.
  if (!why.empty()) std::fprintf(stderr, "%s: %s\n", kProgram, vexa::base::EscapeForDisplay(why).c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// The screenshot goes through the system's output file like every output.
bool SaveScreenshot(const QPixmap& shot, const std::string& path) {
  std::string why;
  if (vexa::ui::WriteImageFile(shot.toImage(), path, &why)) return true;
  // A write that failed during a stop goes to EndIfStopping before any message is printed.
  vexa::base::EndIfStopping();
  std::fprintf(stderr, "%s: %s\n", kProgram, why.c_str());
  return false;
}

// Tooltip texts keyed by number, handed to RegisterStrings once the QApplication exists.
const vexa::ui::StringEntry kTooltips[] = {
    {6274, "Adjust this image"},
    {6004, "Rotate this image clockwise 90 degrees"},
    {6003, "Rotate this image counterclockwise 90 degrees"},
    {6235, "Remove this image from the Gallery"},
    {6233, "Rotate this image clockwise 90 degrees"},
    {6234, "Rotate this image counterclockwise 90 degrees"},
};

// A thumbnail cell: the cell face with a sample picture in its well, the
// caption below, and four corner buttons; it prints the commands they post.
class Cell : public QWidget {
 public:
  // The cell takes the size of art button 0. The face ignores the mouse so that clicks reach the
  // corner buttons. A selected cell gets corner ids 1-4, an unselected one 5-8.
  Cell(QWidget* parent, QPoint at, bool selected, std::string caption, QColor sky)
      : QWidget(parent), m_sky(sky) {
    m_caption.m_points = 8;
    m_caption.m_format = DT_CENTER;
    m_caption.SetText(std::move(caption));
    const CButtonDescriptor d = ButtonDescriptor(0);
    setGeometry(at.x(), at.y(), d.m_width, d.m_height);
    m_face.reset(NewArtButton(this, 0));
    m_face->SetState(selected);
    m_face->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (int id : selected ? std::vector<int>{1, 2, 3, 4} : std::vector<int>{5, 6, 7, 8}) {
      CArtButton* b = NewArtButton(this, id);
      b->ToggleMode(false);
      m_corners.emplace_back(b);
    }
    m_picture = new QWidget(this);
    // The picture well sits at (20,29) in the cell and is 75x57 pixels.
    m_picture->setGeometry(20, 29, 75, 57);
    m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_picture->installEventFilter(this);
    // After these two lower() calls the face is at the bottom, the picture above it and the
    // corners above both.
    m_picture->lower();
    m_face->lower();
  }

  // The picture widget is painted here through the filter. Returning true keeps its own paint from
  // running, and any other widget or event goes to the base filter.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == m_picture && e->type() == QEvent::Paint) {
      // A small landscape: sky, sun, hills.
      QPainter p(m_picture);
      p.setRenderHint(QPainter::Antialiasing);
      p.fillRect(m_picture->rect(), m_sky);
      p.setBrush(QColor(255, 214, 90));
      p.setPen(Qt::NoPen);
      // The sun spans x 47-63 and y 7-23, inside the 75x57 well. Both hills reach past the edges
      // and are clipped there.
      p.drawEllipse(QPoint(55, 15), 8, 8);
      p.setBrush(QColor(70, 140, 80));
      p.drawEllipse(QRect(-20, 35, 70, 50));
      p.setBrush(QColor(50, 115, 65));
      p.drawEllipse(QRect(25, 40, 80, 45));
      return true;
    }
    return QWidget::eventFilter(watched, e);
  }

 protected:
  bool event(QEvent* e) override {
    // Each command a corner button posts is printed and flushed at once, so a reader on a pipe
    // sees every line as it comes.
    if (e->type() == CCommandEvent::EventType()) {
      std::printf("command %d\n", static_cast<CCommandEvent*>(e)->Command());
      std::fflush(stdout);
      return true;
    }
    return QWidget::event(e);
  }
  // The cell paints nothing itself. Its face button and picture do, and the caption is left to
  // PaintCaptionOn.
  void paintEvent(QPaintEvent*) override {}
  void paintCaption(QPainter& p) { m_caption.Draw(&p, QRect(4, 116, 108, 26)); }

 public:
  // Cell coordinates are moved into the painter's. Demo's layer starts at (0,0), so the second
  // cell at (128,0) draws its caption box at (132,116).
  void PaintCaptionOn(QPainter& p, QPoint origin) {
    p.save();
    p.translate(origin + pos());
    paintCaption(p);
    p.restore();
  }

 private:
  QColor m_sky;
  CText m_caption;
  std::unique_ptr<CArtButton> m_face;
  std::vector<std::unique_ptr<CArtButton>> m_corners;
  QWidget* m_picture = nullptr;
};

class Caption : public QWidget {
 public:
  Caption(QWidget* parent, QRect at, std::string text) : QWidget(parent) {
    setGeometry(at);
    m_text.m_points = 11;
    m_text.SetText(std::move(text));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(0xB9, 0xC0, 0xC8));
    // Shrinking the rectangle by one pixel keeps the right and bottom border lines inside the
    // widget. The text gets a margin of 8 by 6 pixels.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(Qt::black);
    m_text.Draw(&p, rect().adjusted(8, 6, -8, -6));
  }

 private:
  CText m_text;
};

class Demo : public QWidget {
 public:
  explicit Demo(const std::string& caption) {
    setWindowTitle("uicommon-demo");
    // The window is 388 by 292 pixels, and the background is given the same size.
    resize(3 * 116 + 40, 142 + 150);
    m_background = std::make_unique<CArtView>(this, ViewDescriptor(5));
    m_background->setGeometry(0, 0, width(), height());
    m_cells.push_back(std::make_unique<Cell>(this, QPoint(0, 0), true, "Lakeside.jpg", QColor(140, 190, 235)));
    m_cells.push_back(std::make_unique<Cell>(this, QPoint(116 + 12, 0), false, "Evening hills.jpg",
                                             QColor(235, 170, 120)));
    const CViewDescriptor marker = ViewDescriptor(6);
    // The marker's left edge is 125 - m_w/2, which centres it on x 125 between the cells. It sits
    // 20 pixels below the view's own offset.
    m_marker = std::make_unique<CUserView>(this, QRect(116 + 6 - marker.m_w / 2 + 3, marker.m_offsetY + 20,
                                                       marker.m_w, marker.m_h), 6);
    // The caption box is 364 wide and runs from y 152 to 280, inside the 292-pixel window.
    m_caption = std::make_unique<Caption>(this, QRect(12, 152, width() - 24, 128), caption);
    // The layer is made last, so it lies above every sibling. It ignores the mouse so that clicks
    // still reach the corner buttons.
    m_captionLayer = new QWidget(this);
    m_captionLayer->setGeometry(rect());
    m_captionLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_captionLayer->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == m_captionLayer && e->type() == QEvent::Paint) {
      QPainter p(m_captionLayer);
      for (auto& cell : m_cells) cell->PaintCaptionOn(p, QPoint(0, 0));
      return true;
    }
    return QWidget::eventFilter(watched, e);
  }

 private:
  std::unique_ptr<CArtView> m_background;
  std::vector<std::unique_ptr<Cell>> m_cells;
  std::unique_ptr<CUserView> m_marker;
  std::unique_ptr<Caption> m_caption;
  QWidget* m_captionLayer = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  vexa::base::EndOnStopSignals();  // a stop signal leaves no unfinished output behind
  constexpr vexa::base::CommandOption kOptions[] = {{"--no-artwork"}, {"--screenshot", true}, {"--caption", true}};
  const vexa::base::CommandLine line = vexa::base::ReadCommandLine(argc, argv, kOptions);
  if (line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!line.error.empty()) return Usage(line.error);
  // Every argument beyond the options is refused.
  if (!line.operands.empty()) return Usage("unexpected argument " + line.operands.front());
  const std::string screenshot = line.Value("--screenshot");
  // A caption given is text in the locale's character set; the screenshot
  // is a file name, taken as the bytes given.
  const std::string caption =
      line.Has("--caption") ? vexa::base::LocaleTextToUtf8(line.Value("--caption"))
                            : "A caption wraps into its box line by line, the way it breaks on paper: "
                              "Summer holiday at the lake, déjà vu at the café.";
  const bool noArtwork = line.Has("--no-artwork");
  if (line.Has("--screenshot")) {
    // An empty value is refused because an empty screenshot path later means that only a window is
    // shown.
    if (screenshot.empty()) return Usage("--screenshot needs a file");
    // Never among a simulated recorder's files, which are that drive's.
    if (const std::string why = vexa::scsi::sim::RecorderOutputRefusal(screenshot, kProductKey, "the screenshot");
        !why.empty()) {
      std::fprintf(stderr, "%s: %s\n", kProgram, why.c_str());
      return 2;
    }
  }
  // A screenshot is drawn offscreen; a window without a display is refused.
  if (const std::string refused = vexa::display::WindowRefusal(kProgram, !screenshot.empty()); !refused.empty()) {
    std::fprintf(stderr, "%s\n", refused.c_str());
    return 2;
  }
  // Qt sees only the program name, so it reads none of the user's options. qtArgc lives until main
  // returns, as QApplication requires.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  vexa::ui::RegisterStrings(kTooltips, int(std::size(kTooltips)));
  const int savedNoArtwork = GetIntValue(Debug_NoArtwork, 0);
  if (noArtwork) PutIntValue(Debug_NoArtwork, 1);
  int status = 0;
  {
    Demo demo(caption);
    demo.show();
    if (!screenshot.empty()) {
      // After 300 ms, once the window has been shown, it is grabbed and saved. A failed save gives
      // status 1, and exec returns in either case.
      QTimer::singleShot(300, &demo, [&] {
        if (!SaveScreenshot(demo.grab(), screenshot)) status = 1;
        app.quit();
      });
    }
    app.exec();
  }
  if (noArtwork) PutIntValue(Debug_NoArtwork, savedNoArtwork);
  // The status is passed to StatusUnlessStopping before it becomes the exit code.
  return vexa::base::StatusUnlessStopping(status);
}
