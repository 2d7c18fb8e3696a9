// The lifetime of the thumbnail windows against the order of events: the
// windows under the pointer, the keyboard focus and the host's callbacks
// may all be at work when a photo's window goes. Run under the address
// sanitizer, these tests send the events in the orders that can happen and
// check that a window that is going neither makes nor touches a window,
// nor tells its host anything, and that it is never destroyed under its own
// handler.
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <set>

#include "gallery/Gallery.h"
#include "gallery/Thumbnails.h"
#include "uicommon/art/ArtButton.h"
#include "uicommon/art/Bitmaps.h"
#include "uicommon/common/Broadcast.h"
#include "uicommon/tests/UiTestSupport.h"

using namespace vexa::gallery;
using namespace vexa::ui;
using namespace vexa::ui::testing;

namespace {

// A host that notes every callback and may act on one (the test's hook).
class Host : public CGalleryCallback {
 public:
  void CloseButtonClicked(int id) override { Note("close " + std::to_string(id)); }
  void ClockwiseButtonClicked(int id) override { Note("cw " + std::to_string(id)); }
  void CounterClockwiseButtonClicked(int id) override { Note("ccw " + std::to_string(id)); }
  void PhotoSelected() override { Note("photo selected"); }
  void ZoomButtonClicked(int id) override { Note("zoom " + std::to_string(id)); }
  bool HostHandlesDrag() override {
    Note("handles drag");
    return handlesDrag;
  }
  void HostBeginDrag(CDropSource*) override { Note("drag"); }
  bool HostHandlesPhotoDrag() override { return false; }
  void HostBeginPhotoDrag(CDropSource*) override {}
  void DrawMissingThumbnail(int, QPainter*, int, int) override {}
  void FilesDropped(const std::vector<std::string>&, int) override { Note("dropped"); }
  void ContentsChanged() override {}
  void DoubleClick(int id) override { Note("double " + std::to_string(id)); }
  void MouseUp(int button, int, int, int) override { Note("up " + std::to_string(button)); }
  void MouseDown(int button, int, int, int) override { Note("down " + std::to_string(button)); }
  void KeyUp(int, int, int) override {}
  void SelectionChanged() override { Note("selection"); }

  void Note(const std::string& call) {
    calls.push_back(call);
    if (hook) hook(call);
  }
  std::vector<std::string> calls;
  std::function<void(const std::string&)> hook;
  bool handlesDrag = false;
};

// How the photo's window leaves the gallery: alone, with the selection (the
// Delete key), with every window (the control's Clear and its
// RemoveSelection), or rebuilt with the others (Ctrl+A).
enum class Removal { Delete, RemoveSelected, Clear, SelectAll };

void Remove(CSelectGallery* g, int id, Removal how) {
  switch (how) {
    case Removal::Delete: g->DeleteThumbnail(id); break;
    case Removal::RemoveSelected:
      g->Select(id, true);
      g->RemoveSelected();
      break;
    case Removal::Clear: g->ClearThumbnails(); break;
    case Removal::SelectAll: g->SelectAll(); break;
  }
}

void Send(QWidget* to, QEvent::Type type, QPoint at = QPoint(60, 60), Qt::MouseButton button = Qt::NoButton) {
  const QPointF local(at);
  const QPointF global(to->mapToGlobal(at));
  switch (type) {
    case QEvent::Enter: {
      QEnterEvent e(local, local, global);
      QCoreApplication::sendEvent(to, &e);
      break;
    }
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
                                        ? Qt::MouseButtons(type == QEvent::MouseMove ? button : Qt::NoButton)
                                        : Qt::MouseButtons(button);
      QMouseEvent e(type, local, local, global, type == QEvent::MouseMove ? Qt::NoButton : button, held,
                    Qt::NoModifier);
      QCoreApplication::sendEvent(to, &e);
      break;
    }
    default: {
      QEvent e(type);
      QCoreApplication::sendEvent(to, &e);
      break;
    }
  }
}

class LifetimeTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    m_window = std::make_unique<QWidget>();
    m_window->resize(420, 320);
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    NewGallery();
  }
  // A gallery of four photos, ids 1 to 4, with every corner button, in
  // place of the one before.
  void NewGallery(bool captions = false) {
    delete m_gallery;
    m_gallery = new CSelectGallery(m_window.get(), QRect(0, 0, 420, 320), &m_host, 0);
    m_gallery->show();
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) paths.push_back(m_temp.Path("photo" + std::to_string(i) + ".jpg"));
    m_gallery->AddThumbnailsAfter(-1, paths);
    m_gallery->EnableRotateButtons(true);
    m_gallery->EnableCloseButton(true);
    m_gallery->EnableAdjustButton(true);
    if (captions) {
      m_gallery->EnableFileName(true);
      m_gallery->CreatePhotoWindows(true);
      // The caption editors are made when the windows are first painted.
      for (int id : m_gallery->PhotoOrder()->Ids()) m_gallery->GetThumbnailPtr(id)->repaint();
    }
  }
  void TearDown() override {
    m_host.hook = nullptr;
    m_window.reset();
    UiTest::TearDown();
  }
  // Rests the pointer on a point of the photo's window, coming from empty
  // space, and waits for the window's corner buttons.
  void PointAt(int id, QPoint at) {
    CSelectThumbnail* w = m_gallery->GetThumbnailPtr(id);
    ASSERT_NE(w, nullptr);
    QTest::mouseMove(m_gallery->Document(), QPoint(410, 310));
    QTest::mouseMove(w, QPoint(60, 60));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->CornerButtonIds().size() == 4; }, kWaitBoundMs))
        << InVain("the four corner buttons under the pointer");
    QTest::mouseMove(w, at);
  }

  Host m_host;
  std::unique_ptr<QWidget> m_window;
  CSelectGallery* m_gallery = nullptr;
};

// Notes what reaches, while it is recording, a window that is going or the
// going thumbnail's list of children.
class Watch : public QObject {
 public:
  bool eventFilter(QObject* to, QEvent* e) override {
    if (recording && (dying.count(to) || (to == thumbnail && e->type() == QEvent::ChildAdded)))
      faults.push_back(std::to_string(static_cast<int>(e->type())) + (to == thumbnail ? " to the thumbnail" : " to a going window"));
    return false;
  }
  const QObject* thumbnail = nullptr;
  std::set<const QObject*> dying;
  bool recording = false;
  std::vector<std::string> faults;
};

// Qt sends enter and leave events while the windows under the pointer go,
// and they reach the thumbnail while its corner buttons and its caption
// editor are being destroyed: the order in which the program crashed. Each
// order here sends them at each such moment, to the thumbnail and to its
// children still there; the thumbnail must make no new button, must not
// hide or delete a button that is going, and must tell the host nothing.
TEST_F(LifetimeTest, EnterAndLeaveWhileAThumbnailIsDestroyed) {
  const QPoint kRemove(104, 12), kAdjust(12, 12), kClockwise(104, 104), kCounter(12, 104);
  struct Order {
    const char* name;
    bool selected;
    QPoint rest;    // where the pointer rests: on a corner button
    bool asEditorGoes;  // the events come as the caption editor goes, else as each corner button goes
    std::vector<QEvent::Type> events;
    Removal removal;
  } const orders[] = {
      {"leave as each button goes, the photo deleted", false, kRemove, false, {QEvent::Leave}, Removal::Delete},
      {"enter as each button goes, the photo deleted", false, kRemove, false, {QEvent::Enter}, Removal::Delete},
      {"leave then enter, the selection removed", true, kAdjust, false, {QEvent::Leave, QEvent::Enter},
       Removal::RemoveSelected},
      {"enter then leave, every window cleared", true, kClockwise, false, {QEvent::Enter, QEvent::Leave},
       Removal::Clear},
      {"enter, the windows rebuilt by Ctrl+A", false, kCounter, false, {QEvent::Enter}, Removal::SelectAll},
      {"a move then a leave, every window cleared", false, kRemove, false, {QEvent::MouseMove, QEvent::Leave},
       Removal::Clear},
      {"leave as the caption editor goes", false, kRemove, true, {QEvent::Leave}, Removal::Delete},
      {"enter then leave as the caption editor goes", true, kAdjust, true, {QEvent::Enter, QEvent::Leave},
       Removal::RemoveSelected},
  };
  for (const Order& o : orders) {
    SCOPED_TRACE(o.name);
    NewGallery(true);
    if (o.selected) m_gallery->Select(2, true);
    QPointer<CSelectThumbnail> thumb = m_gallery->GetThumbnailPtr(2);
    ASSERT_TRUE(thumb);
    ASSERT_NE(thumb->CaptionEdit(), nullptr);
    PointAt(2, o.rest);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return qobject_cast<CArtButton*>(QApplication::widgetAt(QCursor::pos())) != nullptr; }, kWaitBoundMs))
        << InVain("the pointer over a corner button");

    Watch watch;
    watch.thumbnail = thumb.data();
    qApp->installEventFilter(&watch);
    std::vector<QPointer<QWidget>> children;
    for (QWidget* c : thumb->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) children.emplace_back(c);
    std::vector<std::string> told;  // the host's calls while the events are sent
    int moments = 0;
    CSelectThumbnail* raw = thumb.data();  // alive while its children go
    auto sendAll = [&](QObject* going) {
      ++moments;
      watch.dying.insert(going);
      watch.recording = true;
      const std::size_t calls = m_host.calls.size();
      for (QEvent::Type t : o.events) {
        Send(raw, t, o.rest);
        for (QPointer<QWidget>& c : children)
          if (c && !watch.dying.count(c.data())) Send(c, t);
      }
      told.insert(told.end(), m_host.calls.begin() + static_cast<long>(calls), m_host.calls.end());
      watch.recording = false;
    };
    for (QPointer<QWidget>& c : children) {
      const bool isEditor = qobject_cast<CEditFilename*>(c.data()) != nullptr;
      if (isEditor == o.asEditorGoes) QObject::connect(c.data(), &QObject::destroyed, &watch, sendAll);
    }
    Remove(m_gallery, 2, o.removal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumb.isNull(); }, kWaitBoundMs)) << InVain("the thumbnail to go");
    qApp->removeEventFilter(&watch);

    EXPECT_GE(moments, 1);
    EXPECT_EQ(watch.faults, std::vector<std::string>{});
    for (QPointer<QWidget>& c : children) EXPECT_TRUE(c.isNull()) << "a child outlived its thumbnail";
    EXPECT_EQ(told, std::vector<std::string>{});
    // The gallery goes on: the pointer over another photo brings its buttons.
    if (o.removal == Removal::Clear) m_gallery->CreatePhotoWindows(true);
    PointAt(3, QPoint(60, 60));
  }
}

// A listener that acts on a broadcast channel.
struct ChannelHook : CListener {
  ChannelHook(std::string channel, std::function<void()> act) : m_channel(std::move(channel)), m_act(std::move(act)) {
    AddListener(m_channel, this);
  }
  ~ChannelHook() override { RemoveListener(m_channel, this); }
  void Receive(std::string, CParameter*) override {
    if (m_act) m_act();
  }
  std::string m_channel;
  std::function<void()> m_act;
};

// The host removes the photo while the photo's own window is still handling
// the event that told the host (or runs a menu or a drag of its own). The
// window must outlive that handler, out of sight and out of the gallery;
// what is still sent to it does nothing and tells the host nothing; then it
// goes. A late picture from the thumbnail worker for the photo is dropped.
TEST_F(LifetimeTest, APhotoRemovedWhileItsWindowIsAtWork) {
  struct Step {
    QEvent::Type type;
    QPoint at;
    Qt::MouseButton button;
  };
  const QPoint kImage(50, 50), kMoved(80, 80), kBorder(110, 60);
  struct Case {
    const char* name;
    const char* when;  // the host's call (or the channel) at which the photo goes
    std::vector<Step> gesture;
    Removal removal;
    bool handlesDrag = false;
  } const cases[] = {
      {"a press, the host told of the selection",
       "selection",
       {{QEvent::MouseButtonPress, kImage, Qt::LeftButton}, {QEvent::MouseButtonRelease, kImage, Qt::LeftButton}},
       Removal::Delete},
      {"a press, the host told of the button",
       "down 1",
       {{QEvent::MouseButtonPress, kImage, Qt::LeftButton}, {QEvent::MouseButtonRelease, kImage, Qt::LeftButton},
        {QEvent::Leave, kImage, Qt::NoButton}},
       Removal::RemoveSelected},
      {"a press off the picture starts the band",
       "selection",
       {{QEvent::MouseButtonPress, kBorder, Qt::LeftButton}, {QEvent::MouseMove, kMoved, Qt::LeftButton},
        {QEvent::MouseButtonRelease, kMoved, Qt::LeftButton}},
       Removal::Clear},
      {"a release",
       "up 1",
       {{QEvent::MouseButtonPress, kImage, Qt::LeftButton}, {QEvent::MouseButtonRelease, kImage, Qt::LeftButton},
        {QEvent::Enter, kImage, Qt::NoButton}, {QEvent::MouseButtonDblClick, kImage, Qt::LeftButton}},
       Removal::SelectAll},
      {"a right press",
       "down 2",
       {{QEvent::MouseButtonPress, kImage, Qt::RightButton}, {QEvent::MouseButtonRelease, kImage, Qt::RightButton}},
       Removal::Delete},
      {"a right release, the host told of the selection",
       "selection",
       {{QEvent::MouseButtonRelease, kImage, Qt::RightButton}, {QEvent::ContextMenu, kImage, Qt::RightButton}},
       Removal::RemoveSelected},
      {"a double click",
       "double 2",
       {{QEvent::MouseButtonPress, kImage, Qt::LeftButton}, {QEvent::MouseButtonRelease, kImage, Qt::LeftButton},
        {QEvent::MouseButtonDblClick, kImage, Qt::LeftButton}, {QEvent::MouseButtonRelease, kImage, Qt::LeftButton}},
       Removal::Clear},
      {"a drag handed to the host",
       "drag",
       {{QEvent::MouseButtonPress, QPoint(40, 40), Qt::LeftButton}, {QEvent::MouseMove, kMoved, Qt::LeftButton},
        {QEvent::MouseMove, QPoint(90, 90), Qt::LeftButton}, {QEvent::MouseButtonRelease, kMoved, Qt::LeftButton}},
       Removal::Delete,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewGallery();
    m_host.handlesDrag = c.handlesDrag;
    PointAt(2, QPoint(60, 60));
    QPointer<CSelectThumbnail> w = m_gallery->GetThumbnailPtr(2);
    ASSERT_TRUE(w);
    bool removed = false, aliveAfter = false, hidden = false, outOfGallery = false;
    std::size_t callsAtRemoval = 0;
    m_host.hook = [&](const std::string& call) {
      if (removed || call != c.when) return;
      removed = true;
      Remove(m_gallery, 2, c.removal);
      aliveAfter = !w.isNull();
      hidden = w && w->isHidden();
      outOfGallery = m_gallery->GetThumbnailPtr(2) != w.data();
      callsAtRemoval = m_host.calls.size();
    };
    for (const Step& s : c.gesture) {
      if (!w) break;
      if (s.type == QEvent::ContextMenu) {
        // The menu would open only on a photo still there.
        QContextMenuEvent e(QContextMenuEvent::Mouse, s.at, w->mapToGlobal(s.at));
        QCoreApplication::sendEvent(w, &e);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        continue;
      }
      Send(w, s.type, s.at, s.button);
    }
    m_host.hook = nullptr;
    ASSERT_TRUE(removed) << "the host never heard " << c.when;
    EXPECT_TRUE(aliveAfter) << "destroyed under its own handler";
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(outOfGallery);
    EXPECT_EQ(std::vector<std::string>(m_host.calls.begin() + static_cast<long>(callsAtRemoval), m_host.calls.end()),
              std::vector<std::string>{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, kWaitBoundMs)) << InVain("the window to go");
    if (c.removal == Removal::Delete || c.removal == Removal::RemoveSelected) {
      CDDB late(75, 50, true);
      m_gallery->SetThumbnailBitmap(2, late);
      m_gallery->SetThumbnailProblem(2, "late");
      EXPECT_EQ(m_gallery->GetThumbnailBitmap(2), nullptr);
      EXPECT_EQ(m_gallery->GetThumbnailPtr(2), nullptr);
    }
  }
}

// The photo goes while the window's menu is open: the menu runs a loop of
// its own and is the window's child, so the window must outlive it.
TEST_F(LifetimeTest, APhotoRemovedWhileItsMenuIsOpen) {
  PointAt(2, QPoint(60, 60));
  QPointer<CSelectThumbnail> w = m_gallery->GetThumbnailPtr(2);
  ASSERT_TRUE(w);
  bool removed = false, aliveAfter = false;
  QTimer::singleShot(0, m_gallery, [&] {
    removed = true;
    m_gallery->DeleteThumbnail(2);
    aliveAfter = !w.isNull();
    if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
  });
  QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(50, 50), w->mapToGlobal(QPoint(50, 50)));
  QCoreApplication::sendEvent(w, &e);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(aliveAfter) << "destroyed under its own menu";
  EXPECT_EQ(m_host.calls, std::vector<std::string>{});
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, kWaitBoundMs)) << InVain("the window to go");
  EXPECT_EQ(m_gallery->GetThumbnailPtr(2), nullptr);
}

// The caption editor is the one at work: Tab moves the editing on, and a
// listener of that broadcast removes the photo being edited. The editor
// outlives its key press; then editor and window go, and the keys sent to
// the editor meanwhile do nothing.
TEST_F(LifetimeTest, APhotoRemovedWhileItsCaptionIsEdited) {
  NewGallery(true);
  QPointer<CSelectThumbnail> w = m_gallery->GetThumbnailPtr(2);
  ASSERT_TRUE(w);
  QPointer<CEditFilename> edit = w->CaptionEdit();
  ASSERT_TRUE(edit);
  edit->SetMode(3);
  edit->setFocus();
  bool removed = false, aliveAfter = false;
  ChannelHook onTab("EditFilenameTab", [&] {
    if (removed) return;
    removed = true;
    m_gallery->DeleteThumbnail(2);
    aliveAfter = !edit.isNull() && !w.isNull();
  });
  int selects = 0;
  ChannelHook onSelect("EditFilenameSelect", [&] { ++selects; });
  QTest::keyClick(edit, Qt::Key_Tab);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(aliveAfter) << "destroyed under its own key press";
  const int selectsBefore = selects;
  if (edit) {
    const QString text = edit->text();
    QTest::keyClick(edit, Qt::Key_Tab);
    QTest::keyClicks(edit, "xyz");
    EXPECT_EQ(edit->text(), text);
  }
  EXPECT_EQ(selects, selectsBefore);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.isNull() && edit.isNull(); }, kWaitBoundMs))
      << InVain("the window and its editor to go");
  EXPECT_EQ(m_gallery->PhotoOrder()->Ids(), (std::vector<int>{1, 3, 4}));
}

}  // namespace
