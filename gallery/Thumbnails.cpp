/*
 * Provides the per-photo widgets of a gallery. CThumbnailWindow paints its art-button face clipped
 * to the widget and centres the thumbnail over it. CSelectThumbnail adds click, range and Ctrl
 * selection, a rubber band started outside the image area, drag start, corner buttons shown while
 * the pointer is over it, a context menu, and copy or cut. It also owns a caption editor
 * (CEditFilename) that is made lazily at paint time. Broadcast channels carry thumbnail updates,
 * Tab moves between captions and saved state. A window taken out of its gallery is retired: Busy
 * guards count nested handling, so deletion waits until the events under way unwind. Commands are
 * queued to run after the event that brought them. CRubberBandWnd and CDragWnd are overlays that
 * ignore the mouse and draw the band and the drag outlines.
 */
#include "gallery/Thumbnails.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <optional>

#include "gallery/DragDrop.h"
#include "gallery/FontMgr.h"
#include "gallery/Params.h"
#include "gallery/PhotoModel.h"
#include "uicommon/common/Command.h"
#include "uicommon/common/Settings.h"
#include "uicommon/common/Strings.h"

namespace vexa::gallery {

using namespace vexa::ui;

// ---- CThumbnailWindow -----------------------------------------------------------------------

CThumbnailWindow::CThumbnailWindow(QWidget* gallery, int photoId, int descriptorId, int extra)
    : CArtButton(gallery), m_photoId(photoId), m_extra(extra), m_gallery(gallery) {
  // The listener added here is removed in the destructor; any "UpdateThumbnail" broadcast reaches
  // Receive, which filters by photo.
  Construct(photoId, ButtonDescriptor(descriptorId));
  AddListener("UpdateThumbnail", this);
}

CThumbnailWindow::~CThumbnailWindow() { RemoveListener("UpdateThumbnail", this); }

void CThumbnailWindow::Receive(std::string channel, CParameter* param) {
  // A null parameter or another photo's id is ignored, so one broadcast repaints only the matching
  // cell.
  if (channel == "UpdateThumbnail" && param && param->PhotoId() == m_photoId) update();
}

void CThumbnailWindow::SetThumbnail(CDDB& thumbnail) {
  // m_thumbnail owns a new CDDB built from the argument; assigning it destroys any previous
  // thumbnail.
  m_thumbnail = std::make_unique<CDDB>(thumbnail, true);
  update();
}

// The base class draws nothing where a thumbnail is missing; CSelectThumbnail overrides this to
// let the host draw a placeholder.
void CThumbnailWindow::DrawMissing(QPainter*) {}

void CThumbnailWindow::paintEvent(QPaintEvent* event) {
  PrepareCaption();
  CArtButton::paintEvent(event);
}

void CThumbnailWindow::OnDraw(QPainter* dc) {
  // The cell face at its own size: a cell without captions shows the top
  // of it (the picture well), never a squeezed copy.
  const CArtButtonState& s = State();
  // The four face variants follow the two state bits: pushed picks the down art and highlight
  // picks the high variant of either.
  CDDB* face = s.pushed ? (s.highlight ? GetDownHigh() : GetDown()) : (s.highlight ? GetUpHigh() : GetUp());
  if (face) {
    // Source and destination are the same rectangle, so the face is clipped, not scaled: a 120x140
    // window over a 120x200 face draws only its top 120x140.
    const QRect r(0, 0, std::min(width(), face->Width()), std::min(height(), face->Height()));
    face->Draw(dc, r, r, SRCCOPY);
  }
  // A thumbnail of zero width counts as missing.
  if (m_thumbnail && m_thumbnail->Width() > 0) {
    const int x = (width() - m_thumbnail->Width()) / 2;
    // The thumbnail is centred horizontally in the window and vertically in a 116-pixel band: a
    // 92x70 thumbnail in a 116-wide window lands at (12, 23). A thumbnail larger than that gives
    // negative offsets.
    const int y = (116 - m_thumbnail->Height()) / 2;
    m_thumbnail->Draw(dc, x, y);
  } else {
    DrawMissing(dc);
  }
}

// ---- CSelectThumbnail ------------------------------------------------------------------------

namespace {
// The constructor adds and StopListening removes exactly these channels, so a channel added here
// is handled both ways.
const char* const kThumbChannels[] = {"EditFilenameTab", "EditFilenameTabBack", "RotateClockwise",
                                      "RotateCounterClockwise", "PhotoDirtyChange", "RemoveAudioControl"};
}  // namespace

CSelectThumbnail::CSelectThumbnail(CThumbnailHost* gallery, int photoId)
    : CThumbnailWindow(gallery->Document(), photoId, 0, 0), m_host(gallery) {
  // With tracking on, mouse moves arrive even with no button held.
  setMouseTracking(true);
  if (auto* a = gallery->PhotoList()->Attributes(photoId); a && a->Thumbnail()) SetThumbnail(*a->Thumbnail());
  m_tooltip.Init(this, GetIntValue(Properties_ToolTips, 1));
  const std::string tip = vexa::ui::LoadResString(6209);
  // The five tool regions tile the window around rectangle o. For o at (20,30) sized 60x40 in a
  // 116x140 window: 1 is the top band (rows 0-29), 2 lies left of o below that, 3 lies under o
  // from x 20, 4 lies right of o (rows 30-69), and 5 is o itself. Ids 1-5 are what ShowProblem
  // rewrites.
  const QRect o = ViewDescriptor(51).ArtRect();
  const int cw = width(), ch = height();
  m_tooltip.AddTool(tip, QRect(QPoint(0, 0), QPoint(cw - 1, o.y() - 1)), 1);
  m_tooltip.AddTool(tip, QRect(QPoint(0, o.y()), QPoint(o.x() - 1, ch - 1)), 2);
  m_tooltip.AddTool(tip, QRect(QPoint(o.x(), o.y() + o.height()), QPoint(cw - 1, ch - 1)), 3);
  m_tooltip.AddTool(tip, QRect(QPoint(o.x() + o.width(), o.y()), QPoint(cw - 1, o.y() + o.height() - 1)), 4);
  m_tooltip.AddTool(tip, o, 5);
  if (auto* a = gallery->PhotoList()->Attributes(photoId); a && !a->m_problem.empty()) ShowProblem(a->m_problem);
  for (const char* c : kThumbChannels) AddListener(c, this);
}

void CSelectThumbnail::ShowProblem(const std::string& why) {
  // Over the whole window: the placeholder is small, and the reason is
  // what the pointer over this photo should learn.
  const std::string text = why.empty() ? vexa::ui::LoadResString(6209) : why;
  // Every region gets the same text, so the reason shows wherever the pointer rests; an empty
  // reason restores the default tip.
  for (int id = 1; id <= 5; ++id) m_tooltip.ChangeTool(text, id);
}

CSelectThumbnail::~CSelectThumbnail() {
  // Qt sends enter and leave events while the windows under the pointer go,
  // and this window is still a CSelectThumbnail until this body ends: from
  // here on they find it inert. Its caption editor and corner buttons go
  // now, while that holds, not later with the base classes.
  m_dying = true;
  StopListening();
  m_edit.reset();
  // A QPointer reads null once its button is gone, and deleting null does nothing.
  for (QPointer<ui::CArtButton>& corner : m_corners) delete corner.data();
  // Buttons already let go of, still waiting for their deferred deletion.
  std::vector<QPointer<ui::CArtButton>> rest;
  // The children are gathered as QPointers before any delete, so a button destroyed by an earlier
  // delete reads as null instead of dangling.
  for (ui::CArtButton* child : findChildren<ui::CArtButton*>(Qt::FindDirectChildrenOnly)) rest.emplace_back(child);
  for (QPointer<ui::CArtButton>& child : rest) delete child.data();
}

void CSelectThumbnail::StopListening() {
  // The guard makes this idempotent: both Retire and the destructor call it.
  if (!m_listening) return;
  m_listening = false;
  for (const char* c : kThumbChannels) RemoveListener(c, this);
  // The editor stops listening too, although it lives on until m_edit is reset.
  if (m_edit) m_edit->Detach();
}

void CSelectThumbnail::Retire() {
  if (m_retired) return;
  m_retired = true;
  StopListening();
  // With no Busy guard alive, the window is deleted here and the caller must not touch it after
  // Retire returns.
  if (m_busy == 0) {
    delete this;
    return;
  }
  // Its own event (or its editor's) is still being handled further up the
  // stack: out of sight now, destroyed when that is over. The keys stay
  // with the gallery rather than pass to the next window.
  if (QWidget* focus = QApplication::focusWidget(); focus && (focus == this || isAncestorOf(focus)))
    m_host->HostWidget()->setFocus(Qt::OtherFocusReason);
  // The window stays alive but hidden; the last Busy destructor queues its deletion.
  hide();
}

// Busy guards nest: each one adds to the count, and only the outermost decides deletion.
CSelectThumbnail::Busy::Busy(CSelectThumbnail* window) : m_window(window) { ++window->m_busy; }

CSelectThumbnail::Busy::~Busy() {
  CSelectThumbnail* w = m_window.data();
  // A window is queued for deletion only when it still exists, this was the last guard, it was
  // retired meanwhile, its destructor is not running and no deleteLater is queued yet.
  if (!w || --w->m_busy > 0 || !w->m_retired || w->m_dying || w->m_deleteQueued) return;
  // Qt still reads the window when the event returns: it goes once the
  // event loop is reached again.
  w->m_deleteQueued = true;
  w->deleteLater();
}

void CRetireThumbnail::operator()(CSelectThumbnail* window) const {
  // Used as a deleter, this retires the window instead of deleting it, so a window handling its
  // own event outlives its owner's release.
  if (window) window->Retire();
}

void CSelectThumbnail::SyncPushed() {
  // The photo list is the source of truth: Toggle runs only when the button disagrees with it.
  const bool selected = m_host->PhotoList()->IsSelected(m_photoId);
  if (IsPushed() != selected) Toggle();
  if (m_edit) m_edit->SetMode(selected ? 1 : 0);
  // The set of corner buttons depends on selection (ids 1-4 or 5-8), so it is rebuilt while the
  // pointer is over the window.
  if (underMouse()) CaptureChanged(true);
}

void CSelectThumbnail::SelectToggle() {
  CPhotoList* list = m_host->PhotoList();
  list->Select(m_photoId, !list->IsSelected(m_photoId));
  SyncPushed();
}

std::vector<int> CSelectThumbnail::CornerButtonIds() const {
  std::vector<int> ids;
  // Slot i holds button id i+1: an unselected photo with only the close button enabled has slot 7
  // filled and returns {8}.
  for (int i = 0; i < 8; ++i)
    if (m_corners[static_cast<std::size_t>(i)]) ids.push_back(i + 1);
  return ids;
}

void CSelectThumbnail::CaptureChanged(bool held) {
  // Showing or removing a corner button under the pointer makes Qt send this
  // window enter and leave events at once, which come back here. A call
  // made while the buttons are being changed only notes what it wants; the
  // outer call then applies the latest wish. The events settle on where the
  // pointer is, so a few passes are enough.
  if (Inert()) return;
  m_wantCorners = held;
  if (m_changingCorners) return;
  m_changingCorners = true;
  // Each pass applies the latest wish and stops once no new one arrived during it. If the wish
  // still flips after four passes, the last applied state stands until the next event.
  for (int pass = 0; pass < 4; ++pass) {
    const bool want = m_wantCorners;
    ApplyCorners(want);
    if (m_wantCorners == want) break;
  }
  m_changingCorners = false;
}

void CSelectThumbnail::ApplyCorners(bool held) {
  // A button goes at once from the window, but is deleted only when the
  // events under way are over: Qt keeps the windows it is sending enter and
  // leave events to in a list of its own while it sends them.
  auto destroy = [this](int from, int to) {
    for (int i = from; i <= to; ++i) {
      // Ids are 1-based and slots 0-based.
      QPointer<ui::CArtButton>& slot = m_corners[static_cast<std::size_t>(i - 1)];
      if (ui::CArtButton* button = slot.data()) {
        // The slot is emptied before hide, because hiding can re-enter CaptureChanged, which must
        // then see the button as gone.
        slot = nullptr;
        button->hide();
        button->deleteLater();
      }
    }
  };
  if (!held) {
    destroy(1, 8);
    return;
  }
  const bool selected = m_host->PhotoList()->IsSelected(m_photoId);
  // A selected photo uses ids 1-4 and any others use 5-8; the set not in use is destroyed. For an
  // unselected photo with every button enabled, 1-4 go and 5, 6, 7 and 8 are made.
  const int base = selected ? 1 : 5;
  destroy(selected ? 5 : 1, selected ? 8 : 4);
  auto make = [&](int id) {
    auto& slot = m_corners[static_cast<std::size_t>(id - 1)];
    // An existing button is kept, so repeated passes never duplicate it.
    if (slot) return;
    // Stored before it is shown: showing it may bring events here.
    slot = NewArtButton(this, id);
    if (slot) {
      slot->ToggleMode(false);
      slot->show();
    }
  };
  // Offsets from base: +0 adjust, +1 and +2 rotate, +3 close. OnCommand maps the same ids (1/5,
  // 2/6, 3/7, 4/8) back to host calls.
  if (m_host->EnableAdjustButton()) make(base);
  if (m_host->EnableRotateButtons()) {
    make(base + 1);
    make(base + 2);
  }
  if (m_host->EnableCloseButton()) make(base + 3);
}

void CSelectThumbnail::enterEvent(QEnterEvent* event) {
  CThumbnailWindow::enterEvent(event);
  CaptureChanged(true);
}

void CSelectThumbnail::leaveEvent(QEvent* event) {
  CThumbnailWindow::leaveEvent(event);
  CaptureChanged(false);
}

void CSelectThumbnail::mousePressEvent(QMouseEvent* event) {
  CGalleryCallback* host = m_host->HostCallback();
  // The callbacks take coordinates in the host's viewport, not in this window.
  const QPoint inGallery = mapTo(m_host->HostViewport(), event->position().toPoint());
  // Qt's keyboard modifier bits start at bit 25, so Shift becomes 1, Control 2 and Alt 4.
  const int keys = static_cast<int>(event->modifiers() >> 25);
  // The focus goes to the gallery, so keys act there and not on this cell or its caption.
  m_host->HostWidget()->setFocus(Qt::MouseFocusReason);
  if (event->button() == Qt::RightButton) {
    m_pendingPress = true;
    m_pressPoint = event->globalPosition().toPoint();
    // A right press on an unselected photo makes it the only selection; on a selected one the
    // selection stays, so the menu acts on the whole group.
    if (!m_host->IsSelected(m_photoId)) {
      m_host->SelectNone();
      m_host->Select(m_photoId, true);
    }
    if (host) host->MouseDown(2, keys, inGallery.x(), inGallery.y());
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  m_shift = m_ctrl = false;
  // A press outside the image area (12 to 103 on each axis) clears the selection and starts a
  // rubber band instead of selecting.
  if (!ImageArea().contains(event->position().toPoint())) {
    m_host->SelectNone();
    m_host->RubberBandBegin(inGallery);
    // The host may have removed this photo when told of the band.
    if (host && !Inert()) host->MouseDown(1, keys, inGallery.x(), inGallery.y());
    return;
  }
  m_pressPoint = event->globalPosition().toPoint();
  // Tracking means the press may still become a drag (mouseMoveEvent) or a click
  // (mouseReleaseEvent).
  m_tracking = true;
  if (event->modifiers() & Qt::ShiftModifier) {
    // Exactly the range from the first selected photo (or the clicked one)
    // to the clicked photo is selected.
    const auto selected = m_host->SelectedInOrder();
    const int clicked = m_host->OrdinalOfID(m_photoId);
    int first = selected.empty() ? 0 : m_host->OrdinalOfID(selected.front());
    int last = selected.empty() ? 0 : m_host->OrdinalOfID(selected.back());
    if (clicked < first) first = clicked;
    else last = clicked;
    const auto& order = m_host->PhotoOrder()->Ids();
    for (int i = 0; i < static_cast<int>(order.size()); ++i) {
      const bool want = i >= first && i <= last;
      m_host->Select(order[static_cast<std::size_t>(i)], want);
    }
    m_shift = true;
  } else if (event->modifiers() & Qt::ControlModifier) {
    // A Ctrl press changes nothing yet: the release calls SelectThumbnail, or a drag adds the
    // photo first.
    m_ctrl = true;
  } else if (!m_host->IsSelected(m_photoId)) {
    m_host->SelectNone();
    m_host->Select(m_photoId, true);
  }
  m_host->LastThumbnailSelected(m_photoId);
  if (host) {
    host->SelectionChanged();
    // SelectionChanged may have made the host remove this photo, hence the Inert check before
    // MouseDown.
    if (!Inert()) host->MouseDown(1, keys, inGallery.x(), inGallery.y());
  }
}

void CSelectThumbnail::mouseReleaseEvent(QMouseEvent* event) {
  CGalleryCallback* host = m_host->HostCallback();
  const QPoint inGallery = mapTo(m_host->HostViewport(), event->position().toPoint());
  const int keys = static_cast<int>(event->modifiers() >> 25);
  if (event->button() == Qt::RightButton) {
    m_pendingPress = false;
    if (host) {
      host->SelectionChanged();
      if (!Inert()) host->MouseUp(2, keys, inGallery.x(), inGallery.y());
    }
    return;
  }
  // A band started by this window's press ends here, because the window keeps the mouse grab while
  // the button is held.
  if (m_host->RubberBandActive()) {
    m_host->RubberBandEnd(inGallery);
    if (host && !Inert()) host->MouseUp(1, keys, inGallery.x(), inGallery.y());
    return;
  }
  if (m_tracking) {
    m_tracking = false;
    // A click without a drag: Ctrl hands the photo to SelectThumbnail, a plain click narrows the
    // selection to it, and Shift keeps the range already set.
    if (m_ctrl) {
      m_host->SelectThumbnail(m_photoId);
      m_ctrl = false;
    } else if (!m_shift) {
      m_host->UnselectAllButOne(m_photoId);
    }
  }
  if (host) host->MouseUp(1, keys, inGallery.x(), inGallery.y());
}

void CSelectThumbnail::mouseMoveEvent(QMouseEvent* event) {
  // During a band the window holding the grab forwards each move in viewport coordinates.
  if (m_host->RubberBandActive() && (event->buttons() & Qt::LeftButton)) {
    m_host->RubberBandUpdate(mapTo(m_host->HostViewport(), event->position().toPoint()));
    return;
  }
  if (m_tracking && (event->buttons() & Qt::LeftButton) && m_host->HostCaller() != 1) {
    const QPoint screen = event->globalPosition().toPoint();
    m_host->SaveDragPt(screen);
    // The distance is in screen pixels: a press at (100,100) and a move to (112,109) gives 21 and
    // starts the drag; (110,109) gives 19 and does not.
    if ((screen - m_pressPoint).manhattanLength() > kDragDistance) {
      m_tracking = false;
      // A Ctrl-pressed photo that is not selected joins the selection so it is dragged along.
      if (m_ctrl && !m_host->IsSelected(m_photoId)) m_host->Select(m_photoId, true);
      m_ctrl = false;
      m_host->BeginDrag(this);
      return;
    }
  }
}

void CSelectThumbnail::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  m_host->Select(m_photoId, true);
  // Corners are removed and the highlight cleared before the host reacts, since the double click
  // may open another view.
  CaptureChanged(false);
  Highlight(false);
  if (CGalleryCallback* host = m_host->HostCallback()) host->DoubleClick(m_photoId);
}

namespace {
// The events by which a window acts: the pointer, the keys, painting,
// drops and the commands of its corner buttons.
bool ActingEvent(QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
    case QEvent::ContextMenu:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::Wheel:
    case QEvent::ToolTip:
    case QEvent::Paint:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
      return true;
    default:
      // The command event type is registered at run time, so it cannot be a case label.
      return e->type() == CCommandEvent::EventType();
  }
}
}  // namespace

bool CSelectThumbnail::event(QEvent* e) {
  // Only acting events are swallowed while inert; all others, such as deferred deletion, still
  // reach Qt.
  if (Inert() && ActingEvent(e)) {
    // Out of its gallery, or going: taken, and nothing done.
    e->accept();
    return true;
  }
  // The guard spans the whole dispatch, so a Retire during handling defers deletion until this
  // returns.
  Busy busy(this);
  if (e->type() == CCommandEvent::EventType()) {
    // Commands never run inside the event; RunCommandLater queues them.
    RunCommandLater(static_cast<CCommandEvent*>(e)->Command());
    return true;
  }
  return CThumbnailWindow::event(e);
}

void CSelectThumbnail::contextMenuEvent(QContextMenuEvent* event) {
  // The photo's menu: its commands come back as OnCommand.
  QMenu menu(this);
  // A 0 marks a separator; every other id is both the resource string of the item and the command
  // it returns.
  for (int id : {1258, 1259, 1264, 0, 1263, 1267, 1279, 1551, 0, 1273, 1280}) {
    if (!id) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(QString::fromStdString(vexa::ui::LoadResString(id)));
    action->setData(id);
  }
  // exec blocks in a nested event loop while the Busy guard from event() is still held.
  QAction* chosen = menu.exec(event->globalPos());
  // The menu ran its own event loop: the photo may be gone meanwhile.
  if (chosen && !Inert()) RunCommandLater(chosen->data().toInt());
}

void CSelectThumbnail::RunCommandLater(int command) {
  // A command may remove this photo, and its window with it: it runs once
  // the event that brought it is over.
  QPointer<CSelectThumbnail> self(this);
  // The call is posted to the host widget, so it is dropped if that widget goes, and the QPointer
  // skips it if this window has gone.
  QMetaObject::invokeMethod(
      m_host->HostWidget(), [self, command] {
        if (self) self->OnCommand(command);
      },
      Qt::QueuedConnection);
}

void CSelectThumbnail::OnCommand(int command) {
  if (Inert()) return;
  // Commands may remove this photo, so deletion is held until the switch returns.
  Busy busy(this);
  CGalleryCallback* host = m_host->HostCallback();
  switch (command) {
    case 1258: if (host) host->CounterClockwiseButtonClicked(m_photoId); return;
    case 1259: if (host) host->ClockwiseButtonClicked(m_photoId); return;
    case 1264: if (host) host->ZoomButtonClicked(m_photoId); return;
    case 1263: Copy(true, false); return;
    case 1267: Copy(true, true); return;
    case 1279: Copy(false, false); return;
    case 1551: Copy(false, true); return;
    // The host removes them when it can (its count and undo follow); this
    // window may be gone when it returns.
    case 1273: m_host->RemoveSelectedByUser(); return;
    case 1280: if (host) host->CloseButtonClicked(m_photoId); return;
    default: break;
  }
  if (!host) return;
  // The corner buttons: adjust, rotate clockwise, counterclockwise, remove.
  switch (command - CArtButton::kCommandOffset) {
    case 1: case 5: host->ZoomButtonClicked(m_photoId); break;
    case 2: case 6: host->ClockwiseButtonClicked(m_photoId); break;
    case 3: case 7: host->CounterClockwiseButtonClicked(m_photoId); break;
    case 4: case 8: host->CloseButtonClicked(m_photoId); break;
    default: break;
  }
}

void CSelectThumbnail::Copy(bool allSelected, bool cut) {
  if (Inert()) return;
  Busy busy(this);
  std::vector<int> ids = allSelected ? m_host->SelectedInOrder() : std::vector<int>{m_photoId};
  if (ids.empty()) return;
  CGalleryCallback* host = m_host->HostCallback();
  // The host may take the copy as a drag of its own; the drop source then carries the ids.
  if (host && host->HostHandlesPhotoDrag()) {
    m_dropSource.m_ids = ids;
    host->HostBeginPhotoDrag(&m_dropSource);
    // The host's drag may have removed this photo, so the cut is skipped.
    if (Inert()) return;
  } else if (m_host->HostCaller() == 0) {
    auto* data = new QMimeData;
    std::vector<std::string> paths;
    for (int id : ids)
      if (auto* a = m_host->PhotoList()->Attributes(id)) paths.push_back(a->m_fileName);
    vexa::gallery::SetFileList(data, paths);
    data->setData(vexa::gallery::kGalleryFormat, vexa::gallery::EncodeGalleryFormat(m_host->Token(), ids));
    // The clipboard takes ownership of the QMimeData, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
  }
  // A cut of the selection goes through the host's removal, which handles count and undo; a single
  // photo is cut as if its close button were pressed.
  if (cut) {
    if (allSelected) m_host->RemoveSelectedByUser();
    else if (host) host->CloseButtonClicked(m_photoId);
  }
}

void CSelectThumbnail::Receive(std::string channel, CParameter* param) {
  if (Inert()) return;
  // Broadcasts for other photos, or with no parameter, go to the base class, which acts only on
  // "UpdateThumbnail".
  if (!param || param->PhotoId() != m_photoId) {
    CThumbnailWindow::Receive(channel, param);
    return;
  }
  if (channel == "EditFilenameTab" || channel == "EditFilenameTabBack") {
    const auto& order = m_host->PhotoOrder()->Ids();
    const int at = m_host->OrdinalOfID(m_photoId);
    const int next = channel == "EditFilenameTab" ? at + 1 : at - 1;
    // Tab stops at the ends: Tab on the last photo or Tab back on the first does nothing, and so
    // does a photo missing from the order.
    if (at < 0 || next < 0 || next >= static_cast<int>(order.size())) return;
    CParamInt p(order[static_cast<std::size_t>(next)], order[static_cast<std::size_t>(next)]);
    // The neighbour's caption editor hears this and starts editing.
    Broadcast("EditFilenameSelect", &p);
  } else if (channel == "RotateClockwise" || channel == "RotateCounterClockwise") {
    // A rotation marks the photo as unsaved.
    m_host->SetSaved(m_photoId, false);
  } else if (channel == "PhotoDirtyChange") {
    if (m_edit) {
      m_edit->m_changed = !m_host->PhotoList()->IsSaved(m_photoId);
      m_edit->update();
    }
  } else if (channel == "RemoveAudioControl") {
    // The caption area can change size, so the editor is laid out again.
    if (m_edit) m_edit->setGeometry(ThumbnailCaptionRect());
  } else {
    CThumbnailWindow::Receive(channel, param);
  }
}

void CSelectThumbnail::PrepareCaption() {
  // The editor is made once and only when captions are enabled; the read-only flag comes from the
  // host.
  if (m_edit || !(m_host->EnableFileName() || m_host->EnableReadOnlyFileName())) return;
  m_edit = std::make_unique<CEditFilename>(this, m_photoId, m_host->EnableReadOnlyFileName());
  m_edit->setGeometry(ThumbnailCaptionRect());
  m_edit->setText(QString::fromStdString(m_host->GetThumbnailCaption(m_photoId)));
  m_edit->m_changed = !m_host->PhotoList()->IsSaved(m_photoId);
  // Mode 1 (highlighted) mirrors the pushed state, as in SyncPushed.
  m_edit->SetMode(IsPushed() ? 1 : 0);
  m_edit->show();
}

void CSelectThumbnail::DrawMissing(QPainter* dc) {
  // The host paints the placeholder over the same band used to centre thumbnails.
  if (CGalleryCallback* host = m_host->HostCallback())
    host->DrawMissingThumbnail(m_photoId, dc, width(), 116);
}

void CSelectThumbnail::OnDraw(QPainter* dc) {
  CThumbnailWindow::OnDraw(dc);
  auto* a = m_host->PhotoList()->Attributes(m_photoId);
  if (a && a->m_sourceType == 1 && !a->m_downloaded) {
    // The statics are loaded once and shared by all windows; both variants are drawn at descriptor
    // 51's offset.
    static const std::unique_ptr<CDDB> selectedArt(GetArtwork(ViewDescriptor(51).m_artwork, ViewDescriptor(51).ArtRect()));
    static const std::unique_ptr<CDDB> plainArt(GetArtwork(ViewDescriptor(52).m_artwork, ViewDescriptor(52).ArtRect()));
    CDDB* art = IsPushed() ? selectedArt.get() : plainArt.get();
    if (art) art->Draw(dc, ViewDescriptor(51).m_offsetX, ViewDescriptor(51).m_offsetY);
  }
  // The photo the keys act on, whether or not it is selected.
  if (m_host->MarksAsCurrent(m_photoId)) {
    dc->save();
    dc->setBrush(Qt::NoBrush);
    dc->setPen(QPen(Qt::black, 1, Qt::DotLine));
    // The dotted frame sits just outside the image area: (8,8) to (106,106).
    dc->drawRect(ImageArea().adjusted(-4, -4, 3, 3));
    dc->restore();
  }
}

// ---- CEditFilename -------------------------------------------------------------------------------

CEditFilename::CEditFilename(QWidget* parent, int photoId, bool readOnly) : QLineEdit(parent), m_photoId(photoId) {
  setMaxLength(513);
  setFrame(false);
  setAlignment(Qt::AlignCenter);
  if (HFONT f = TheFontMgr().FontForRole(3)) setFont(*f);
  setReadOnly(readOnly);
  // A read-only caption is also disabled, so it takes no focus; SetMode colours the Disabled group
  // too, so it still reads as text.
  if (readOnly) setEnabled(false);
  // Detach removes exactly this list.
  for (const char* c : {"EditFilenameSelect", "ChangeEditFilename", "EditFilenameKillFocus"}) AddListener(c, this);
  // textEdited fires only on user edits, not on setText, so OnEdited's own replacement does not
  // feed back.
  connect(this, &QLineEdit::textEdited, this, &CEditFilename::OnEdited);
}

// Detach is idempotent, so an editor detached earlier by its window is not detached twice.
CEditFilename::~CEditFilename() { Detach(); }

void CEditFilename::Detach() {
  if (m_detached) return;
  m_detached = true;
  for (const char* c : {"EditFilenameSelect", "ChangeEditFilename", "EditFilenameKillFocus"}) RemoveListener(c, this);
}

void CEditFilename::SetMode(int mode) {
  m_mode = mode;
  // Shown captions read as text, whether or not they can be edited.
  QPalette pal = palette();
  const bool highlighted = mode == 1;
  // Unhighlighted captions get a transparent base so the cell face shows through.
  const QColor base = highlighted ? pal.color(QPalette::Active, QPalette::Highlight) : QColor(0, 0, 0, 0);
  const QColor text = highlighted ? pal.color(QPalette::Active, QPalette::HighlightedText)
                                  : pal.color(QPalette::Active, QPalette::WindowText);
  // All three groups are set so a disabled, read-only caption looks the same as an enabled one.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(group, QPalette::Base, base);
    pal.setColor(group, QPalette::Text, text);
  }
  setPalette(pal);
  // Mode 2 starts editing with the whole text selected.
  if (mode == 2) selectAll();
}

std::string CEditFilename::CleanCaption(const std::string& text) {
  QString s = QString::fromStdString(text);
  while (!s.isEmpty() && s.front() == ' ') s.remove(0, 1);
  if (s.size() > 255) s.truncate(255);
  static const QString kBad = QStringLiteral("\\/:*?\"<>|");
  QString out;
  for (QChar c : s)
    if (!kBad.contains(c)) out += c;
  while (!out.isEmpty() && out.front() == '.') out.remove(0, 1);
  return out.toStdString();
}

void CEditFilename::OnEdited(const QString& text) {
  if (m_cleaning) return;
  const std::string cleaned = CleanCaption(text.toStdString());
  // Text that is already clean is left alone, with no beep.
  if (cleaned == text.toStdString()) return;
  m_cleaning = true;
  ++m_beeps;
  QApplication::beep();
  // The cursor steps back over the rejected character: typing ':' at the end of "ab" leaves "ab"
  // with the cursor at 2.
  const int start = std::max(0, cursorPosition() - 1);
  setText(QString::fromStdString(cleaned));
  setCursorPosition(std::min(start, static_cast<int>(text.size())));
  m_cleaning = false;
}

void CEditFilename::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
    // Tab while editing broadcasts to its own photo; the window's Receive finds the neighbour.
    // m_tab lets focusOutEvent end the edit.
    if (IsEditing()) {
      m_tab = true;
      CParamInt p(m_photoId, m_photoId);
      Broadcast((event->modifiers() & Qt::ShiftModifier) || event->key() == Qt::Key_Backtab ? "EditFilenameTabBack"
                                                                                              : "EditFilenameTab",
                &p);
    }
    return;
  }
  // Keys are dropped unless the caption is being edited.
  if (!IsEditing()) return;  // typed while shown only: dropped
  QLineEdit::keyPressEvent(event);
  // The first key after select-all moves to plain editing.
  if (m_mode == 2) m_mode = 3;
}

bool CEditFilename::event(QEvent* e) {
  // A detached editor swallows input and focus events; painting and the rest go on as usual.
  if (m_detached) {
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::InputMethod:
      case QEvent::FocusIn:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::ContextMenu:
      case QEvent::Wheel:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        e->accept();
        return true;
      default:
        return QLineEdit::event(e);
    }
  }
  // What the editor does may remove its photo: the window it sits in stays
  // until the event is over.
  std::optional<CSelectThumbnail::Busy> busy;
  // The owner counts as busy for the whole event, so an edit that removes the photo does not
  // delete the editor while it is in use.
  if (auto* owner = qobject_cast<CSelectThumbnail*>(parentWidget())) busy.emplace(owner);
  // Tab reaches the key handler instead of moving the focus.
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
      keyPressEvent(k);
      return true;
    }
  }
  return QLineEdit::event(e);
}

QString CEditFilename::ShownText() const {
  // The 2-pixel inset on each side matches paintEvent, so the text is elided to exactly the width
  // it is drawn in.
  const QRect r = contentsRect().adjusted(2, 0, -2, 0);
  return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, r.width()));
}

void CEditFilename::paintEvent(QPaintEvent* event) {
  if (IsEditing()) {
    QLineEdit::paintEvent(event);
    return;
  }
  QPainter painter(this);
  const QPalette pal = palette();
  // Drawing uses the palette SetMode set, so highlighted and plain captions look as they did
  // before editing.
  painter.fillRect(rect(), pal.color(QPalette::Active, QPalette::Base));
  painter.setPen(pal.color(QPalette::Active, QPalette::Text));
  painter.setFont(font());
  painter.drawText(contentsRect().adjusted(2, 0, -2, 0), Qt::AlignCenter | Qt::TextSingleLine, ShownText());
}

void CEditFilename::mouseDoubleClickEvent(QMouseEvent* event) {
  SetMode(2);
  QLineEdit::mouseDoubleClickEvent(event);
}

void CEditFilename::focusInEvent(QFocusEvent* event) {
  CParamInt p(m_photoId, m_photoId);
  switch (m_mode) {
    // In mode 0 the focus is not taken: the photo is selected, other editors drop focus, and the
    // base handler is skipped.
    case 0:
      Broadcast("SelectThumbnailOn", &p);
      Broadcast("EditFilenameKillFocus", &p);
      return;
    case 1:
      // A highlighted caption makes other editors drop focus and starts editing with all text
      // selected.
      Broadcast("EditFilenameKillFocus", &p);
      SetMode(2);
      break;
    case 2:
      m_mode = 3;
      break;
    default:
      break;
  }
  QLineEdit::focusInEvent(event);
}

void CEditFilename::focusOutEvent(QFocusEvent* event) {
  // Editing ends only when focus leaves the application, or when a kill-focus broadcast or Tab
  // caused the loss; otherwise the edit mode stays.
  if (!QApplication::focusWidget() || m_closing || m_tab) {
    m_closing = m_tab = false;
    if (IsEditing()) SetMode(1);
  }
  QLineEdit::focusOutEvent(event);
}

void CEditFilename::Receive(std::string channel, CParameter* param) {
  if (m_detached) return;
  const int id = param ? param->PhotoId() : 0;
  // Reached via Tab from a neighbour: the photo is selected, then the caption edits with all text
  // selected and takes focus.
  if (channel == "EditFilenameSelect" && id == m_photoId) {
    CParamInt p(m_photoId, m_photoId);
    Broadcast("SelectThumbnailOn", &p);
    SetMode(2);
    setFocus();
  } else if (channel == "ChangeEditFilename" && id == m_photoId) {
    // The text is taken only from a string parameter; others are ignored.
    if (auto* s = dynamic_cast<CParamString*>(param)) setText(QString::fromStdString(s->Text()));
  } else if (channel == "EditFilenameKillFocus" && param && id != m_photoId) {
    if (hasFocus()) {
      m_closing = true;
      clearFocus();
    }
  }
}

// ---- Outline windows ----------------------------------------------------------------------------

CRubberBandWnd::CRubberBandWnd(QWidget* parent, const QRect& area) : QWidget(parent) {
  // Being transparent to the mouse lets presses reach the thumbnails beneath; with no system
  // background, nothing is filled before painting.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setGeometry(area);
}

void CRubberBandWnd::SetRect(const QRect& rect) {
  m_rect = rect;
  update();
}

void CRubberBandWnd::Erase() {
  m_drawn = QRect();
  m_rect = QRect();
  update();
}

void CRubberBandWnd::paintEvent(QPaintEvent*) {
  // A null rectangle, as after Erase, draws nothing.
  if (m_rect.isNull()) return;
  QPainter p(this);
  p.setPen(QPen(QColor(0x2F, 0x6F, 0xDE), 1, Qt::DashLine));
  p.setBrush(QColor(0x2F, 0x6F, 0xDE, 40));
  // m_rect is in parent coordinates; shrinking it by one keeps the outline inside it, so (10,10)
  // sized 50x30 at position (0,0) outlines x 10-59.
  p.drawRect(m_rect.translated(-pos()).adjusted(0, 0, -1, -1));
  // m_drawn keeps the rectangle last painted.
  m_drawn = m_rect;
}

CDragWnd::CDragWnd(QWidget* parent, const QRect& area, std::vector<QRect> rects)
    : QWidget(parent), m_rects(std::move(rects)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setGeometry(area);
}

void CDragWnd::SetOffset(QPoint offset) {
  m_offset = offset;
  update();
}

void CDragWnd::Erase() {
  m_drawn.clear();
  update();
}

void CDragWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(QPen(Qt::black, 1, Qt::DotLine));
  m_drawn.clear();
  for (const QRect& r : m_rects) {
    // Each rectangle moves by the drag offset and into this window's coordinates: (40,40) with
    // offset (15,-5) in a window at (10,10) is drawn at (45,25).
    const QRect moved = r.translated(m_offset - pos());
    p.drawRect(moved);
    m_drawn.push_back(moved);
  }
  // The offset last painted, kept beside the outlines in m_drawn.
  m_lastOffset = m_offset;
}

}  // namespace vexa::gallery
