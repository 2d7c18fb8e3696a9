// The status and message dialogs on Qt's offscreen platform, driven by real
// clicks and keys (QTest), and the picture and text controls they are made
// of.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

#include "core/Controls.h"
#include "core/HeadlessUi.h"
#include "core/QtUi.h"
#include "core/StringTable.h"
#include "core/tests/CoreTestSupport.h"
#include "core/tests/StatusSequence.h"
#include "tests/support/UiWaits.h"

namespace vexa::core::test {
namespace {

using namespace vexa::com;

// Fixture that needs a QApplication on the offscreen platform, arms a watchdog over the test's
// modal windows and waits, and loads the ENU strings that the checked labels and captions come
// from.
class DialogTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // No widget can be created without an application, so the test stops here if there is none.
    ASSERT_TRUE(EnsureApplication()) << "the tests run on the offscreen platform";
    // Held in an optional so that it is built here, after the application exists, and not when the
    // fixture is constructed.
    windows_.emplace("the test's windows to be answered and its waits to end");
    log_ = std::make_shared<LogStore>();
    util_.SetLogger(MakeFakeLogger(log_));
    util_.SetStrings(LoadLanguageLibrary("ENU"));
  }
  // Controls are found by object name equal to their numeric id, so Child(w, 1032) is the child
  // named "1032"; findChild returns null when no child of type W has that name.
  template <typename W = QWidget>
  static W* Child(QWidget* parent, int id) {
    return parent->findChild<W*>(QString::number(id));
  }
  // Runs action on the modal window once it is up.
  static void WhenModal(std::function<void(QWidget*)> action) {
    // A 2 ms timer owned by qApp polls for the modal widget; ticks without one do nothing, and the
    // first tick that finds one stops the timer and schedules its deletion before calling action,
    // so action runs once. It must be armed before the blocking call, whose event loop fires the
    // timer.
    auto* timer = new QTimer(qApp);
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w) return;
      timer->stop();
      timer->deleteLater();
      action(w);
    });
    timer->start();
  }

  std::shared_ptr<LogStore> log_;
  CVexaCoreUtil util_;
  std::optional<testsupport::UiWatchdog> windows_;  // the bound of the test's modal windows and waits
};

TEST_F(DialogTest, StepsMarkTheCurrentRowAndFinishedLabelsStayBlue) {
  CvexaStatusDlg dlg(util_);
  dlg.Show();
  const QColor blue(0, 0, 0xFF);
  // Step 1 is current when the dialog opens.
  EXPECT_TRUE(Child(&dlg, 1073)->isVisible());
  // At Show, step 1 is current: child 1073 is visible, label 1 is blue and the markers of steps 2
  // to 6 are hidden.
  EXPECT_EQ(dlg.Label(1)->TextColor(), blue);
  for (int step = 2; step <= 6; ++step) EXPECT_FALSE(dlg.Marker(step)->isVisible()) << step;
  EXPECT_EQ(dlg.Label(3)->text(), "Creating the photo show");

  // Label 2 starts disabled; ShowStep2(true) enables it and colours it blue.
  EXPECT_FALSE(dlg.Label(2)->isEnabled());
  dlg.ShowStep2(true);
  EXPECT_TRUE(dlg.Label(2)->isEnabled());
  EXPECT_EQ(dlg.Label(2)->TextColor(), blue);
  // After steps 1 and 2 end, step 3 becomes current and shows child 1079; ending it hides 1079,
  // but 1029 and 1090 stay blue while 1030, never reached, does not.
  dlg.ShowStep1(false);
  dlg.ShowStep2(false);
  dlg.ShowStep3(true);
  EXPECT_TRUE(Child(&dlg, 1079)->isVisible());
  EXPECT_EQ(Child<CColorLabel>(&dlg, 1029)->TextColor(), blue);
  dlg.ShowStep3(false);
  EXPECT_FALSE(Child(&dlg, 1079)->isVisible());
  EXPECT_EQ(Child<CColorLabel>(&dlg, 1029)->TextColor(), blue);
  EXPECT_EQ(Child<CColorLabel>(&dlg, 1090)->TextColor(), blue);
  EXPECT_NE(Child<CColorLabel>(&dlg, 1030)->TextColor(), blue);

  dlg.SetStatusText("Time Remaining: 1:05");
  EXPECT_EQ(Child<QLabel>(&dlg, 1032)->text(), "Time Remaining: 1:05");
  EXPECT_EQ(dlg.StatusText(), "Time Remaining: 1:05");
  // SetProgress(150) is clamped to 100 on the bar and in Progress().
  dlg.SetProgress(150);
  EXPECT_EQ(Child<QProgressBar>(&dlg, 1076)->value(), 100);
  EXPECT_EQ(dlg.Progress(), 100);
}

TEST_F(DialogTest, EscAndCancelOnlyRequestOkEndsAndTheExtraButtonAsksForACopy) {
  CvexaStatusDlg dlg(util_);
  dlg.Show();
  // Esc only sets cancelRequested: the dialog stays open and the OK and extra flags stay false.
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_TRUE(dlg.cancelRequested);
  EXPECT_FALSE(dlg.okPressed);
  EXPECT_FALSE(dlg.extraButtonPressed);
  EXPECT_TRUE(dlg.isVisible());

  // The flag is reset so that the Cancel click and close() are each checked on their own; neither
  // one hides the dialog.
  dlg.cancelRequested = false;
  QTest::mouseClick(Child<QPushButton>(&dlg, 2), Qt::LeftButton);
  EXPECT_TRUE(dlg.cancelRequested);
  EXPECT_TRUE(dlg.isVisible());
  dlg.cancelRequested = false;
  dlg.close();
  EXPECT_TRUE(dlg.cancelRequested);
  EXPECT_TRUE(dlg.isVisible());

  // OK and the extra button start disabled; a click on them does nothing.
  QTest::mouseClick(Child<QPushButton>(&dlg, 1), Qt::LeftButton);
  QTest::mouseClick(Child<QPushButton>(&dlg, 3), Qt::LeftButton);
  EXPECT_FALSE(dlg.okPressed);
  EXPECT_FALSE(dlg.extraButtonPressed);
  // With extra and OK enabled and Cancel disabled, the extra button sets its flag and leaves the
  // dialog open, while OK sets okPressed and hides it.
  dlg.EnableButton(kButtonExtra, true);
  dlg.EnableButton(kButtonOK, true);
  dlg.EnableButton(kButtonCancel, false);
  QTest::mouseClick(Child<QPushButton>(&dlg, 3), Qt::LeftButton);
  EXPECT_TRUE(dlg.extraButtonPressed);
  EXPECT_TRUE(dlg.isVisible());
  QTest::mouseClick(Child<QPushButton>(&dlg, 1), Qt::LeftButton);
  EXPECT_TRUE(dlg.okPressed);
  EXPECT_FALSE(dlg.isVisible());
}

TEST_F(DialogTest, TheBannerShowsBitmap153WithItsTextAndNotifiesItsParent) {
  CvexaStatusDlg dlg(util_);
  dlg.Show();
  CBitmapCtrl* banner = dlg.Banner();
  ASSERT_EQ(banner, Child<CBitmapCtrl>(&dlg, 1074));
  EXPECT_FALSE(banner->Bitmap().isNull());
  EXPECT_EQ(banner->Text(), "Kv Orlune Disc Creator");
  EXPECT_EQ(banner->Text(), Child<QLabel>(&dlg, 1111)->text());

  // Each paint notifies the parent once: two grabs give two signals, and the first one carries
  // 0x48E.
  QSignalSpy spy(banner, &CBitmapCtrl::parentNotified);
  banner->grab();
  banner->grab();
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 0x48E);

  // A missing picture keeps the one shown before.
  const qint64 before = banner->Bitmap().cacheKey();
  // The pixmap's cacheKey is unchanged after a failed load, so the picture shown before stays; an
  // unknown id and a path that leaves the directory both fail, while the plain file name loads.
  EXPECT_FALSE(banner->LoadBitmap(util_.Strings(), 999));
  EXPECT_EQ(banner->Bitmap().cacheKey(), before);
  EXPECT_FALSE(banner->LoadBitmap(util_.Strings(), std::string("../bitmap153.png")));
  EXPECT_EQ(banner->Bitmap().cacheKey(), before);
  EXPECT_TRUE(banner->LoadBitmap(util_.Strings(), std::string("bitmap153.png")));

  // Without a picture only the text is drawn, and the parent hears nothing.
  CBitmapCtrl plain;
  // A control with no bitmap: the grab paints it, and more than 10 pixels with a gray level under
  // 100 show that the text was drawn.
  plain.resize(120, 40);
  plain.SetText("Text only");
  QSignalSpy quiet(&plain, &CBitmapCtrl::parentNotified);
  const QImage image = plain.grab().toImage();
  EXPECT_EQ(quiet.count(), 0);
  int dark = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 100;
  EXPECT_GT(dark, 10);
}

TEST_F(DialogTest, ColourLabelsPaintTheirColours) {
  CColorLabel label;
  label.resize(60, 20);
  label.setText("X");
  label.backgroundSet = true;
  label.backgroundColor = QColor(0, 200, 0);
  label.SetTextColor(QColor(200, 0, 0));
  const QImage image = label.grab().toImage();
  // Pixel (1, 1) lies in a corner away from the text and shows the background; any pixel with red
  // above 150 shows the text colour.
  EXPECT_EQ(image.pixelColor(1, 1), QColor(0, 200, 0));
  bool red = false;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) red = red || qRed(image.pixel(x, y)) > 150;
  EXPECT_TRUE(red);
}

TEST_F(DialogTest, PathSplitterGivesNameAndExtension) {
  EXPECT_EQ(CPathSplitter("/photos/2002/beach day.JPG").NameAndExtension(), "beach day.JPG");
  EXPECT_EQ(CPathSplitter("/pics/a.b.c").NameAndExtension(), "a.b.c");
  // A backslash is a character of a Linux file name, not a separator.
  EXPECT_EQ(CPathSplitter("/pics/back\\slash.jpg").NameAndExtension(), "back\\slash.jpg");
  // A path without a separator is the whole name, and a trailing slash gives an empty one.
  EXPECT_EQ(CPathSplitter("noext").NameAndExtension(), "noext");
  EXPECT_EQ(CPathSplitter("/dir/").NameAndExtension(), "");
  // The name is cut to 255 characters and the extension kept: 300 n's plus ".jpg" give 255 n's
  // plus ".jpg".
  EXPECT_EQ(CPathSplitter(std::string(300, 'n') + ".jpg").NameAndExtension(), std::string(255, 'n') + ".jpg");
}

TEST_F(DialogTest, MessagesAnswerTheButtonPressed) {
  struct Case {
    int type;
    int control;  // 0: the Esc key
    int expected;
    const char* first;
    const char* second;
  };
  // Control 161 is the lone button of kMessageOK, and 1 and 2 are the pair; Esc answers as the
  // second button. Type 2 is expected to behave like kMessageOKCancel.
  const Case cases[] = {
      {kMessageOK, 161, kIDOK, "OK", ""},          {kMessageOKCancel, 1, kIDOK, "OK", "Cancel"},
      {kMessageOKCancel, 2, kIDCANCEL, "OK", "Cancel"}, {kMessageOKCancel, 0, kIDCANCEL, "OK", "Cancel"},
      {2, 1, kIDOK, "OK", "Cancel"},                 {2, 2, kIDCANCEL, "OK", "Cancel"},
      {kMessageYesNo, 1, kIDYES, "Yes", "No"},       {kMessageYesNo, 2, kIDNO, "Yes", "No"},
      {kMessageYesNo, 0, kIDNO, "Yes", "No"},
  };
  for (const Case& c : cases) {
    QString first, second, caption;
    bool singleShown = false, pairShown = false;
    // Armed before DoMessage, which blocks in its own event loop; the action records the caption
    // and the visible buttons, then answers.
    WhenModal([&](QWidget* w) {
      caption = w->windowTitle();
      singleShown = Child(w, 161)->isVisible();
      pairShown = Child(w, 1)->isVisible() && Child(w, 2)->isVisible();
      first = singleShown ? Child<QPushButton>(w, 161)->text() : Child<QPushButton>(w, 1)->text();
      second = pairShown ? Child<QPushButton>(w, 2)->text() : QString();
      if (c.control == 0) {
        QTest::keyClick(w, Qt::Key_Escape);
      } else {
        QTest::mouseClick(Child<QPushButton>(w, c.control), Qt::LeftButton);
      }
    });
    // The fourth argument is true only for kMessageOK, the same cases whose caption below ends in
    // Error.
    const int result = DoMessage(util_, c.type, "A question?", c.type == kMessageOK, false, false, nullptr);
    EXPECT_EQ(result, c.expected) << c.type << " " << c.control;
    EXPECT_EQ(singleShown, c.type == kMessageOK);
    EXPECT_EQ(pairShown, c.type != kMessageOK);
    // For kMessageYesNo the labels are checked as Yes and No; the other types are checked against
    // the table.
    if (c.type == kMessageYesNo) {
      EXPECT_EQ(first, "Yes");
      EXPECT_EQ(second, "No");
    } else {
      EXPECT_EQ(first.toStdString(), c.first);
      EXPECT_EQ(second.toStdString(), c.second);
    }
    EXPECT_EQ(caption.toStdString(), c.type == kMessageOK ? "Kv Orlune Disc Creator Software - Error"
                                                          : "Kv Orlune Disc Creator Software - Message");
  }
}

// Enter answers the default button: the first, or the second where the type
// marks it (a question whose Yes cannot be undone), in the message dialog
// and in the system's message box alike.
TEST_F(DialogTest, EnterAnswersTheDefaultButton) {
  struct Case {
    int type;
    bool systemBox;
    int expected;
  };
  // kMessageSecondDefault moves the default to the second button of YesNo and OKCancel; kMessageOK
  // has one button, so Enter still answers OK.
  const Case cases[] = {
      {kMessageYesNo, false, kIDYES},
      {kMessageYesNo | kMessageSecondDefault, false, kIDNO},
      {kMessageOKCancel | kMessageSecondDefault, false, kIDCANCEL},
      {kMessageYesNo, true, kIDYES},
      {kMessageYesNo | kMessageSecondDefault, true, kIDNO},
      {kMessageOK | kMessageSecondDefault, false, kIDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << (c.systemBox ? " system box" : ""));
    bool yesShown = false;
    WhenModal([&](QWidget* w) {
      // The system box is a QMessageBox and is checked by its standard Yes button; the dialog's
      // first button is 161 or 1, depending on MessageButtons(c.type), which is compared without
      // the default flag.
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        yesShown = box->button(QMessageBox::Yes) != nullptr;
      } else {
        auto* first = Child<QPushButton>(w, MessageButtons(c.type) == kMessageOK ? 161 : 1);
        yesShown = first->isVisible();
      }
      // The key goes where a user's would: to the widget with the focus (a
      // focused button takes Enter for itself).
      QWidget* focus = w->focusWidget();
      QTest::keyClick(focus ? focus : w, Qt::Key_Return);
    });
    EXPECT_EQ(DoMessage(util_, c.type, "Are you sure you want to cancel?", false, false, c.systemBox, nullptr),
              c.expected);
    EXPECT_TRUE(yesShown);
  }
}

TEST_F(DialogTest, TheReminderControlRecordsAClickThatASecondClickDoesNotUndo) {
  bool boxShown = false;
  WhenModal([&](QWidget* w) {
    auto* box = Child<QCheckBox>(w, 1112);
    boxShown = box->isVisible();
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(w, 161), Qt::LeftButton);
  });
  bool clicked = false;
  // The fifth argument shows the reminder checkbox 1112; checking and then unchecking it still
  // leaves clicked true, so any click is recorded.
  EXPECT_EQ(DoMessage(util_, kMessageOK, "You have inserted CD-R media.", false, true, false, &clicked), kIDOK);
  EXPECT_TRUE(boxShown);
  EXPECT_TRUE(clicked);

  WhenModal([&](QWidget* w) {
    boxShown = Child(w, 1112)->isVisible();
    QTest::keyClick(w, Qt::Key_Return);
  });
  // clicked starts true and comes back false: without the box the output is still written.
  clicked = true;
  EXPECT_EQ(DoMessage(util_, kMessageOK, "No reminder control here.", false, false, false, &clicked), kIDOK);
  EXPECT_FALSE(boxShown);
  EXPECT_FALSE(clicked);
}

TEST_F(DialogTest, AShortMessageReadsAsPlainTextALongOneScrolls) {
  MessageDlg shortDlg(util_);
  shortDlg.messageText = "Erase Completed";
  shortDlg.firstButtonText = "OK";
  // OnInitDialog is called directly, without a modal loop, so the text control can be inspected: a
  // short message has no scroll bar and no frame.
  shortDlg.OnInitDialog();
  auto* text = Child<QPlainTextEdit>(&shortDlg, 2001);
  EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(text->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(text->toPlainText(), "Erase Completed");

  // Forty lines make the message long: the text control gets a frame and a scroll bar shown as
  // needed.
  MessageDlg longDlg(util_);
  std::string many;
  for (int i = 0; i < 40; ++i) many += "Line " + std::to_string(i) + " of a long list of images\r\n";
  longDlg.messageText = many;
  longDlg.firstButtonText = "OK";
  longDlg.secondButtonText = "Cancel";
  longDlg.OnInitDialog();
  auto* longText = Child<QPlainTextEdit>(&longDlg, 2001);
  EXPECT_EQ(longText->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  EXPECT_NE(longText->frameShape(), QFrame::NoFrame);
}

TEST_F(DialogTest, TheSystemMessageBoxAnswersLikeTheDialog) {
  struct Case {
    int type;
    QMessageBox::StandardButton press;
    int expected;
  };
  // Each case presses a standard button on the system box and expects the matching answer; the
  // caption ends in Error because the fourth argument is true.
  for (const Case& c : {Case{kMessageYesNo, QMessageBox::Yes, kIDYES}, Case{kMessageYesNo, QMessageBox::No, kIDNO},
                        Case{kMessageOKCancel, QMessageBox::Cancel, kIDCANCEL}, Case{kMessageOK, QMessageBox::Ok, kIDOK}}) {
    QString caption;
    WhenModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_TRUE(box);
      caption = box->windowTitle();
      QTest::mouseClick(box->button(c.press), Qt::LeftButton);
    });
    EXPECT_EQ(DoMessage(util_, c.type, "The disc in the CD Writer is read only.", true, false, true, nullptr), c.expected);
    EXPECT_EQ(caption, "Kv Orlune Disc Creator Software - Error");
  }
}

// RunStatusSequence calls back at each of the six steps; every call records the status text and
// the visible markers, and a Cancel click at step 6 stops the run there. The request leaves the
// dialog open until DestroyStatus removes it.
TEST_F(DialogTest, TheSixStepsRunWithProgressAndACancelRequestOnTheOffscreenPlatform) {
  QtUi ui(util_);
  EXPECT_FALSE(ui.HasStatusDialog());
  std::vector<std::string> shown;
  std::vector<int> current;
  const int stopped = RunStatusSequence(ui, util_, [&](int step) {
    CvexaStatusDlg* dlg = ui.StatusWindow();
    ASSERT_TRUE(dlg);
    shown.push_back(dlg->StatusText());
    EXPECT_EQ(dlg->Progress(), 100);
    for (int s = 1; s <= 6; ++s) {
      if (dlg->Marker(s)->isVisible()) current.push_back(s);
    }
    // The user clicks Cancel during the burn.
    if (step == 6) QTest::mouseClick(Child<QPushButton>(dlg, 2), Qt::LeftButton);
  });
  EXPECT_EQ(stopped, 6);
  EXPECT_EQ(shown, StatusSequenceTexts(util_));
  EXPECT_EQ(current, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(ui.StatusWindow());
  EXPECT_TRUE(ui.StatusWindow()->cancelRequested);
  EXPECT_TRUE(ui.StatusWindow()->isVisible());
  // The run itself logs nothing of its status texts.
  for (const auto& l : log_->lines) EXPECT_NE(l.type, "INFO") << l.text;
  // Destroying the status dialog leaves the UI without one.
  ui.DestroyStatus();
  EXPECT_FALSE(ui.HasStatusDialog());
}

TEST_F(DialogTest, TheWaitPumpsEventsWhileAWorkerRuns) {
  QtUi ui(util_);
  Completion done;
  int wakes = 0;
  // The timer can only set done from the event loop, so the wait returning shows that it pumps
  // events; wakes counts calls of the callback during the wait.
  QTimer::singleShot(10, [&] { done.Set(); });
  ui.WaitWithMessagePump(done, [&] { ++wakes; });
  EXPECT_TRUE(done.IsSet());
  EXPECT_GE(wakes, 1);

  // Set from another thread with an empty callback, the completion still ends the wait.
  Completion fromThread;
  std::thread worker([&] { fromThread.Set(); });
  ui.WaitWithMessagePump(fromThread, {});
  worker.join();
  EXPECT_TRUE(fromThread.IsSet());

  // WaitFor runs pending zero-delay timers within its 20 ms.
  bool fired = false;
  QTimer::singleShot(0, [&] { fired = true; });
  ui.WaitFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(fired);
}

TEST_F(DialogTest, AWaitForWorkEndsWithTheWorkAndKeepsPumping) {
  // Both back ends: the work's end, set on another thread, ends a wait that
  // would otherwise last ten minutes. Under Qt the worker is started by a
  // timer event, so it only runs once the wait handles the window's events.
  QtUi qt(util_);
  // The same waits go through both implementations of UiPort.
  HeadlessUi headless;
  for (UiPort* ui : {static_cast<UiPort*>(&qt), static_cast<UiPort*>(&headless)}) {
    Completion end;
    std::thread worker;
    auto startWorker = [&] { worker = std::thread([&] { end.Set(); }); };
    if (ui == &qt) {
      // Under Qt the thread starts only when the wait handles the timer event.
      QTimer::singleShot(0, startWorker);
    } else {
      startWorker();
    }
    // The ten-minute bound is never reached when the completion ends the wait; the fixture's
    // watchdog bounds it otherwise.
    ui->WaitFor(std::chrono::minutes(10), end);
    worker.join();
    EXPECT_TRUE(end.IsSet());
    // Work that has already ended is not waited for.
    ui->WaitFor(std::chrono::minutes(10), end);
  }
  // A wait whose work goes on lasts its longest time.
  Completion never;
  // With a completion that is never set, each wait returns after its 5 ms bound.
  qt.WaitFor(std::chrono::milliseconds(5), never);
  headless.WaitFor(std::chrono::milliseconds(5), never);
  EXPECT_FALSE(never.IsSet());
}

}  // namespace
}  // namespace vexa::core::test

#include "core/tests/CoreFixture.h"

namespace vexa::core::test {
namespace {

// The whole run with the real dialogs: a user who clicks OK once the disc is
// done.
class QtRunTest : public CoreFixture {};

TEST_F(QtRunTest, TheRunShowsTheRealDialogAndEndsOnARealClick) {
  ASSERT_TRUE(EnsureApplication());
  // With defaultUi_ set, the core builds its own UI, which the test expects to be a QtUi so it can
  // reach the real status dialog.
  defaultUi_ = true;
  ASSERT_EQ(MakeAndInit(VEXACoreShowStatusAll), S_OK) << ErrorText();
  AddPhotos(2);
  auto* qt = dynamic_cast<QtUi*>(Object(core_.Get())->Ui());
  ASSERT_TRUE(qt);
  std::vector<QString> seen;
  // The zero-interval timer fires on every pass of the run's event loop: it records each new
  // status text and clicks OK as soon as OK is enabled.
  QTimer clicker;
  clicker.setInterval(0);
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    CvexaStatusDlg* dlg = qt->StatusWindow();
    if (!dlg || !dlg->isVisible()) return;
    const QString text = dlg->findChild<QLabel*>("1032")->text();
    // Only changes are recorded, so repeated ticks on the same text add nothing.
    if (seen.empty() || seen.back() != text) seen.push_back(text);
    auto* ok = dlg->findChild<QPushButton*>("1");
    if (ok->isEnabled()) QTest::mouseClick(ok, Qt::LeftButton);
  });
  clicker.start();
  {
    // The watchdog bounds CreateVCD in case the click never ends the run.
    const testsupport::UiWatchdog dog("the run to end on the click on OK");
    EXPECT_EQ(core_->CreateVCD(VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE), S_OK) << ErrorText();
  }
  clicker.stop();
  // The run burned once, hid its dialog and showed both the completion text and a remaining-time
  // text.
  EXPECT_EQ(engine_->burns, 1);
  EXPECT_FALSE(qt->StatusWindow()->isVisible());
  EXPECT_TRUE(qt->StatusWindow()->okPressed == false);
  EXPECT_NE(std::find(seen.begin(), seen.end(), "Orlune disc creation process complete!"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "Time Remaining: 0:30"), seen.end());
}

// At the end of the run the dialog's button that ends it ("Done") is the
// default button and has the focus: Enter, as it comes to the focused
// window, ends the run.
TEST_F(QtRunTest, AtTheEndEnterPressesDone) {
  ASSERT_TRUE(EnsureApplication());
  defaultUi_ = true;
  ASSERT_EQ(MakeAndInit(VEXACoreShowStatusAll), S_OK) << ErrorText();
  AddPhotos(2);
  auto* qt = dynamic_cast<QtUi*>(Object(core_.Get())->Ui());
  ASSERT_TRUE(qt);
  bool atEnd = false, wasDefault = false, hadFocus = false, enterEnded = false;
  QString focusName;
  QTimer user;
  user.setInterval(0);
  QObject::connect(&user, &QTimer::timeout, [&] {
    CvexaStatusDlg* dlg = qt->StatusWindow();
    if (!dlg || !dlg->isVisible()) return;
    auto* done = dlg->findChild<QPushButton*>("1");
    // Acts once, on the first tick where Done is enabled; atEnd keeps later ticks from pressing
    // again.
    if (!done->isEnabled() || atEnd) return;
    atEnd = true;
    wasDefault = done->isDefault();
    QWidget* focus = dlg->focusWidget();
    hadFocus = focus == done;
    focusName = focus ? focus->objectName() : QString("none");
    // Enter goes to the focused widget, as a user's key press would, or to the dialog when nothing
    // has focus; afterwards okPressed or a hidden dialog shows that it ended the run.
    QTest::keyClick(focus ? focus : static_cast<QWidget*>(dlg), Qt::Key_Return);
    enterEnded = dlg->okPressed || !dlg->isVisible();
    // Without it the run would wait for ever: the click ends it.
    if (!enterEnded) QTest::mouseClick(done, Qt::LeftButton);
  });
  user.start();
  {
    const testsupport::UiWatchdog dog("the run to end at its Done button");
    EXPECT_EQ(core_->CreateVCD(VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE), S_OK) << ErrorText();
  }
  user.stop();
  ASSERT_TRUE(atEnd);
  // At the end, button 1 reads Done.
  EXPECT_EQ(dynamic_cast<CvexaStatusDlg*>(qt->StatusWindow())->findChild<QPushButton*>("1")->text(), "Done");
  EXPECT_TRUE(wasDefault);
  EXPECT_TRUE(hadFocus) << "the focus was on " << focusName.toStdString();
  EXPECT_TRUE(enterEnded);
  EXPECT_EQ(engine_->burns, 1);
  EXPECT_FALSE(qt->StatusWindow()->isVisible());
}

}  // namespace
}  // namespace vexa::core::test
