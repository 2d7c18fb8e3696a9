// Shows the status dialog in the middle of a run (the disc checked, the
// photo show being made, a minute to go) in a real window and saves a
// screenshot of it: vexacore-status-demo <screenshot.png>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <string>

#include "core/CoreUtil.h"
#include "core/QtUi.h"
#include "core/StringTable.h"
#include "idl/ProductKey.h"
#include "platform/base/CommandLine.h"
#include "platform/base/Text.h"
#include "platform/display/Display.h"
#include "platform/scsi/SimFolder.h"

using namespace vexa::core;

namespace {

constexpr char kUsage[] = "usage: vexacore-status-demo <screenshot.png>\n";

// why names arguments as given: it is shown escaped.
int Usage(const std::string& why = std::string()) {
  if (!why.empty()) std::fprintf(stderr, "vexacore-status-demo: %s\n", vexa::base::EscapeForDisplay(why).c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const vexa::base::CommandLine line = vexa::base::ReadCommandLine(argc, argv, {});
  if (line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!line.error.empty()) return Usage(line.error);
  if (line.operands.size() != 1) return Usage();
  const std::string output = line.operands[0];
  // Never among a simulated recorder's files, which are that drive's.
  if (const std::string why = vexa::scsi::sim::RecorderOutputRefusal(output, kProductKey, "the screenshot");
      !why.empty()) {
    std::fprintf(stderr, "vexacore-status-demo: %s\n", why.c_str());
    return 2;
  }
  // The dialog is shot from the screen it is shown on: Qt ends the process
  // when it cannot open its platform, so a missing display is said first.
  if (const std::string problem = vexa::display::QtPlatformProblem(); !problem.empty()) {
    std::fprintf(stderr,
                 "vexacore-status-demo: no display to show the dialog on: %s Run it in a desktop session or under "
                 "a virtual display (xvfb-run).\n",
                 problem.c_str());
    return 2;
  }
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  CVexaCoreUtil util;
  util.SetStrings(LoadLanguageLibrary("ENU"));
  CvexaStatusDlg dlg(util);
  dlg.ShowStep1(false);
  dlg.ShowStep3(true);
  dlg.SetStatusText(FormatMessageText(util.LoadString(63, "Time Remaining: %1!s!:%2!s!"), {"1", "05"}));
  dlg.SetProgress(40);
  dlg.move(20, 20);
  dlg.Show();
  const QString path = QString::fromLocal8Bit(output.c_str());
  int rc = 1;
  QTimer::singleShot(800, &app, [&] {
    QScreen* screen = dlg.windowHandle() ? dlg.windowHandle()->screen() : QGuiApplication::primaryScreen();
    const QPixmap shot = screen->grabWindow(dlg.winId());
    rc = !shot.isNull() && shot.save(path, "PNG") ? 0 : 1;
    // exit, not quit: the status window refuses to be closed.
    app.exit(0);
  });
  app.exec();
  if (rc != 0) std::fprintf(stderr, "cannot save %s\n", vexa::base::EscapeForDisplay(output).c_str());
  return rc;
}
