/*
 * Shows a scrollable gallery of photo thumbnails: an ordered list of photo ids, the attributes and
 * selection state of each photo, one thumbnail window per shown photo, and an arrangement that
 * gives each window its place on a scrolled document widget. Adding or removing a photo updates
 * the order and the list first, then the windows, and then the arrangement; ArrangePhotos moves
 * the windows and resizes the document to match. Mouse and drag events on the document are passed
 * back to the gallery, which handles rubber-band selection, reordering by drag, and dropped files.
 * Keyboard navigation keeps a current photo. The gallery receives broadcast channels for selection
 * commands and reports selection, mouse, key and drop events to an optional host callback.
 */
#include "gallery/Gallery.h"

#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QScrollBar>
#include <algorithm>
#include <random>

#include "gallery/Params.h"
#include "gallery/Thumbnails.h"
#include "platform/base/Path.h"
#include "uicommon/art/ArtButton.h"
#include "uicommon/common/Settings.h"
#include "uicommon/art/Views.h"

namespace vexa::gallery {

using namespace vexa::ui;

CGallery::CGallery(QWidget* parent, CGalleryCallback* callback, EGalleryCaller caller)
    : QScrollArea(parent), m_callback(callback), m_caller(caller) {}
CGallery::~CGallery() = default;

namespace {
// One process-wide gallery is held in a function-local static. The QPointer becomes null when that
// widget is destroyed, so the next CreateGallery builds a new one.
QPointer<CSelectGallery>& SharedGallery() {
  static QPointer<CSelectGallery> gallery;
  return gallery;
}
}  // namespace

// When the shared gallery already exists, it is only shown again, and the parent, rect, callback
// and caller passed to this call are ignored.
CGallery* CGallery::CreateGallery(QWidget* parent, const QRect& rect, CGalleryCallback* callback,
                                  EGalleryCaller caller) {
  QPointer<CSelectGallery>& shared = SharedGallery();
  if (!shared) shared = new CSelectGallery(parent, rect, callback, caller);
  shared->show();
  return shared.data();
}

// Any pointer other than the shared gallery is ignored. The shared one is hidden and emptied with
// Reset rather than destroyed, so CreateGallery can reuse it.
void CGallery::DeleteGallery(CGallery* gallery) {
  QPointer<CSelectGallery>& shared = SharedGallery();
  if (!shared || gallery != shared.data()) return;
  shared->hide();
  shared->Reset();
}

namespace {

// Notes of the gallery; off unless the category is enabled.
Q_LOGGING_CATEGORY(lcGallery, "vexa.gallery", QtWarningMsg)

const char* const kChannels[] = {"AddThumbnail", "SelectThumbnail", "SelectThumbnailOn", "SelectAll",
                                 "InvertSelection", "SelectNone", "UnselectAllButOne", "RemoveSelected",
                                 "MarkAllNotFromViewer", "SelectAllFromViewer"};

// The scrolled document: the background, the thumbnail windows and the
// drop marker live on it, in document coordinates.
class GalleryDocument : public QWidget {
 public:
  // The document is created without a parent. QScrollArea::setWidget in the gallery constructor
  // reparents it onto the viewport.
  explicit GalleryDocument(CSelectGallery* gallery) : QWidget(nullptr), m_gallery(gallery) {
    // PaintDocument covers every pixel of the exposed rect with tiles or a fill, so Qt does not
    // need to clear the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    // Tracking delivers moves without a pressed button. DocumentMouse acts on a move only while
    // the left button is held.
    setMouseTracking(true);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    m_gallery->PaintDocument(&p, e->rect());
  }
  // Each press, release and move goes to the same gallery handler, which switches on the event
  // type.
  void mousePressEvent(QMouseEvent* e) override { m_gallery->DocumentMouse(e); }
  void mouseReleaseEvent(QMouseEvent* e) override { m_gallery->DocumentMouse(e); }
  void mouseMoveEvent(QMouseEvent* e) override { m_gallery->DocumentMouse(e); }
  // Drag enter, move, leave and drop all go to DocumentDrag, which decides the drop action and
  // draws the marker.
  void dragEnterEvent(QDragEnterEvent* e) override { m_gallery->DocumentDrag(e); }
  void dragMoveEvent(QDragMoveEvent* e) override { m_gallery->DocumentDrag(e); }
  void dragLeaveEvent(QDragLeaveEvent* e) override { m_gallery->DocumentDrag(e); }
  void dropEvent(QDropEvent* e) override { m_gallery->DocumentDrag(e); }

 private:
  CSelectGallery* m_gallery;
};

// A line around the visible part of the gallery while it has the keyboard
// focus: the gallery has no frame of its own, and the keys that move and
// select its pictures need a place the user can see they go to. It lies
// over the view and lets the pointer through.
class FocusOutline : public QWidget {
 public:
  // The outline is a child of the scroll area itself, not of its viewport, so it sits over the
  // viewport without being scrolled with the document.
  explicit FocusOutline(QAbstractScrollArea* area) : QWidget(area), m_area(area) {
    setObjectName("focusOutline");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    // The area's own focus and resize events are watched to show, hide and size the outline.
    area->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == m_area) {
      switch (e->type()) {
        case QEvent::FocusIn:
          // The viewport geometry is already in the area's coordinates, so the outline covers
          // exactly the visible part.
          setGeometry(m_area->viewport()->geometry());
          raise();
          show();
          break;
        case QEvent::FocusOut:
          hide();
          break;
        case QEvent::Resize:
          setGeometry(m_area->viewport()->geometry());
          break;
        default:
          break;
      }
    }
    // Events are only observed here and always passed on, so the scroll area still gets its focus
    // and resize handling.
    return QWidget::eventFilter(watched, e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QPen(palette().color(QPalette::Highlight), 2));
    p.setBrush(Qt::NoBrush);
    // A 2-pixel pen centred on a rect inset by 1 keeps the whole line inside the widget.
    p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  }

 private:
  QAbstractScrollArea* m_area;
};

// Each gallery gets a random token that is written into its drag data, so a drop can tell its own
// drags from another gallery's.
std::uint64_t NewToken() {
  std::uint64_t t = QRandomGenerator::global()->generate64();
  // A generated zero is replaced by 1, so the token is never zero.
  return t ? t : 1;
}

}  // namespace

CSelectGallery::CSelectGallery(QWidget* parent, const QRect& rect, CGalleryCallback* callback,
                               EGalleryCaller caller)
    : CGallery(parent, callback, caller),
      m_photoList(std::make_unique<CPhotoList>()),
      m_photoOrder(std::make_unique<CPhotoOrder>()),
      m_parent(parent),
      m_token(NewToken()) {
  m_arrangement.SetViewSize(rect.width(), rect.height());
  const QSize cell = ThumbnailSize();
  m_arrangement.SetCellSize(cell.width(), cell.height());
  setGeometry(rect);
  setProperty("controlId", kControlId);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_document = new GalleryDocument(this);
  // The document gets a size of at least 1×1 even for an empty rect. AdjustScrollSize sets its
  // real size later.
  m_document->resize(std::max(1, rect.width()), std::max(1, rect.height()));
  setWidget(m_document);
  // The document is not resized with the viewport. AdjustScrollSize alone decides its size from
  // the arrangement, and the scroll bars follow from that.
  setWidgetResizable(false);
  new FocusOutline(this);
  // The gallery listens on each channel in kChannels, and Receive dispatches on the channel name.
  for (const char* channel : kChannels) AddListener(channel, this);
  // The image limit, at most 255, written back.
  m_maxNumImages = std::min(GetIntValue(General_MaxNumImages, 100), 255);
  PutIntValue(General_MaxNumImages, m_maxNumImages);
  m_clipboard.AddFormat("text/uri-list");
}

CSelectGallery::~CSelectGallery() {
  // Thumbnail windows are destroyed first, while the listeners, the marker and the band are still
  // in place.
  ClearThumbnails();
  m_background.reset();
  // Each channel registered in the constructor is removed again, so no broadcast reaches the
  // gallery after destruction.
  for (const char* channel : kChannels) RemoveListener(channel, this);
  RemoveListener("HighlightDrop", this);
  m_marker.reset();
  m_band.reset();
  m_outline.reset();
  m_postedImage.reset();
}

// ---- Adding ------------------------------------------------------------------------------

void CSelectGallery::UnpostForAdd() {
  // A posted image is removed before photos are added, and the broadcast tells other listeners it
  // is gone.
  if (m_postedImage) {
    UnpostImage();
    Broadcast("UnpostImageInGallery", nullptr);
  }
}

// Fills name, caption, extension, size and modification time from the path alone. A null attribute
// pointer is ignored.
void CSelectGallery::ReadFileAttributes(const std::string& path, CPhotoAttributes* a) {
  if (!a) return;
  // An empty path clears only the file name. The other fields keep whatever they held.
  if (path.empty()) {
    a->m_fileName.clear();
    return;
  }
  a->m_fileName = path;
  a->m_shortName = vexa::base::BaseName(path);
  a->m_captionText = a->m_shortName;
  a->m_caption.SetText(a->m_shortName);
  a->m_extension = vexa::base::Extension(a->m_shortName);
  // The capture date is read with the thumbnail, on the worker's thread
  // (a sort by date reads those still missing): nothing of the file is
  // opened here, so listing a folder never waits on one.
  struct stat st {};
  // When stat fails, the size and modification time keep their previous values.
  if (::stat(path.c_str(), &st) == 0) {
    a->m_fileSize = static_cast<std::uint64_t>(st.st_size);
    a->m_lastWrite = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  }
}

// Turns an "after this id" position into the id to insert before, with 0 meaning append. For
// example, with order [3, 7, 9], after 3 gives 7, after 9 gives 0 because 9 is last, -1 gives 0,
// and 0 gives 3 so the new photo goes to the front.
int CSelectGallery::AfterToBefore(int afterId) const {
  if (afterId == -1) return 0;
  if (afterId == 0) return m_photoOrder->Count() ? m_photoOrder->At(0) : 0;
  const int at = m_photoOrder->IndexOf(afterId);
  // The id must be in the order and have a window. An id that is hidden or unknown falls through
  // to append.
  if (at >= 0 && m_windows.count(afterId) && at + 1 < m_photoOrder->Count()) return PhotoNext(afterId, false);
  return 0;
}

// Adds a batch of paths in one arrangement pass and returns the new ids in path order. An empty
// list changes nothing, and no image is unposted.
std::vector<int> CSelectGallery::AddThumbnailsAfter(int afterId, const std::vector<std::string>& paths) {
  std::vector<int> ids;
  if (paths.empty()) return ids;
  UnpostForAdd();
  // The insertion point is worked out once for the whole batch. Each new id is inserted just
  // before the same id, so the batch keeps path order. For example, [1, 2, 3] with paths a and b
  // after 1 becomes [1, 4, 5, 2, 3].
  const int before = AfterToBefore(afterId);
  const QSize cell = ThumbnailSize();
  m_arrangement.SetCellSize(cell.width(), cell.height());
  std::vector<CPlacement> placements;
  for (const std::string& path : paths) {
    const int id = ++m_lastId;
    ids.push_back(id);
    m_photoList->AddPhoto(id, cell);
    // A zero before means append, which covers both "after the last photo" and an unknown after
    // id.
    if (before) m_photoOrder->Insert(id, before);
    else m_photoOrder->Append(id);
    ReadFileAttributes(path, m_photoList->Attributes(id));
    // New photos start unselected.
    m_photoList->Select(id, false);
    CreateThumbnailWindow(id);
    placements.emplace_back(id, 0, 0, cell.width(), cell.height(), 0, 0, 0, 0, 0, ZERO, TType(0), nullptr);
  }
  // Placements for the batch are inserted in a single call before the same id, instead of
  // rebuilding the whole arrangement for each photo.
  m_arrangement.InsertMultipleId(placements, before, cell.width(), cell.height());
  ArrangePhotos();
  return ids;
}

// Inserts before beforeId when that id is in the order. A beforeId of 0 puts the photo at the
// front, and any unknown id appends it. The whole arrangement is then rebuilt.
int CSelectGallery::AddThumbnailBefore(int beforeId, const std::string& path) {
  const int id = ++m_lastId;
  m_photoList->AddPhoto(id, ThumbnailSize());
  UnpostForAdd();
  if (beforeId && m_photoOrder->Find(beforeId)) m_photoOrder->Insert(id, beforeId);
  else if (beforeId == 0 && m_photoOrder->Count()) m_photoOrder->Insert(id, m_photoOrder->At(0));
  else m_photoOrder->Append(id);
  ReadFileAttributes(path, m_photoList->Attributes(id));
  m_photoList->Select(id, false);
  CreateThumbnailWindow(id);
  CreateArrangement(m_showAll);
  // The new window is repainted after the rebuild has given it its place.
  if (auto* w = GetThumbnailPtr(id)) w->update();
  return id;
}

int CSelectGallery::AddThumbnailAfter(int afterId, const std::string& path) {
  // Uses the same after-to-before mapping as AddThumbnailsAfter, but for a single photo and with a
  // full arrangement rebuild.
  const int before = AfterToBefore(afterId);
  const int id = ++m_lastId;
  m_photoList->AddPhoto(id, ThumbnailSize());
  UnpostForAdd();
  if (before) m_photoOrder->Insert(id, before);
  else m_photoOrder->Append(id);
  ReadFileAttributes(path, m_photoList->Attributes(id));
  m_photoList->Select(id, false);
  CreateThumbnailWindow(id);
  CreateArrangement(m_showAll);
  if (auto* w = GetThumbnailPtr(id)) w->update();
  return id;
}

// Takes the next id, then moves the photo to the cell under the point in client coordinates.
int CSelectGallery::InsertNewFileAt(const std::string& path, QPoint point) {
  const int id = ++m_lastId;
  AddThumbnail(id, path);
  ReorderGallery(id, point);
  return id;
}

void CSelectGallery::AddThumbnail(int, std::string) {}

// ---- Removing ------------------------------------------------------------------------------

void CSelectGallery::DeleteThumbnail(int id) {
  // The photo leaves the list and the order even when it has no window. In that case the
  // arrangement is not touched.
  if (m_photoList->Find(id)) m_photoList->DeletePhoto(id);
  m_photoOrder->Remove(id);
  auto found = m_windows.find(id);
  if (found == m_windows.end()) return;
  // Out of the map before it goes: what its going sets off finds the
  // gallery whole.
  ThumbnailWindowPtr window = std::move(m_windows.extract(found).mapped());
  // The extracted window is destroyed here, after the map no longer holds it and before the
  // arrangement drops its placement.
  window.reset();
  UpdateArrangement(id);
}

void CSelectGallery::RemoveSelected() {
  // Pending notifications are posted events; they are handled where they
  // are, with no nested event loop here that could swallow a quit request.
  for (int id : SelectedInOrder()) {
    // Photos are removed in gallery order. The list, the order, the window and the placement of
    // each go together, and the remaining photos are arranged once at the end.
    m_photoList->DeletePhoto(id);
    m_photoOrder->Remove(id);
    if (auto found = m_windows.find(id); found != m_windows.end()) {
      // The window moved out of the map is destroyed when this local goes out of scope at the end
      // of the block.
      ThumbnailWindowPtr window = std::move(m_windows.extract(found).mapped());
    }
    m_arrangement.Delete(id);
  }
  ArrangePhotos();
}

void CSelectGallery::RemoveSelectedByUser() {
  // A host that reports it handled the removal itself stops the gallery from removing anything.
  if (Callback() && Callback()->RemoveSelectedByHost()) return;
  RemoveSelected();
}

void CSelectGallery::ClearThumbnails() {
  // The map is empty before the windows go: what their going sets off
  // finds no window of the gallery half gone.
  std::map<int, ThumbnailWindowPtr> windows;
  // The swap leaves m_windows empty. The placements are cleared next, and the windows are
  // destroyed last from the local map.
  windows.swap(m_windows);
  m_arrangement.Clear();
  windows.clear();
}

// Returns the gallery to its starting state for reuse by CreateGallery: no photos, windows,
// background or marker, the default size mode, all photos shown, and the caption and button
// options off.
void CSelectGallery::Reset() {
  ClearThumbnails();
  m_background.reset();
  m_marker.reset();
  m_markerRect = m_markerPrevious = QRect();
  // Fresh order and list objects replace the old ones instead of removing photos one at a time.
  // The id counter m_lastId is kept, so later ids do not repeat earlier ones.
  m_photoOrder = std::make_unique<CPhotoOrder>();
  m_photoList = std::make_unique<CPhotoList>();
  m_sizeMode = 0;
  m_selectionChanged = false;
  m_showAll = true;
  m_closeButton = m_adjustButton = m_rotateButtons = m_fileName = m_readOnlyFileName = false;
  m_selectAllInvert = true;
  m_openLock = 0;
  AdjustScrollSize();
}

// ---- Layout -------------------------------------------------------------------------------------

QSize CSelectGallery::ThumbnailSize() const {
  static const int kModes[] = {0, 53, 54, 55, 56};
  // A size mode outside 0 to 4 is treated as mode 0.
  const int mode = (m_sizeMode >= 0 && m_sizeMode <= 4) ? m_sizeMode : 0;
  const CButtonDescriptor d = ButtonDescriptor(kModes[mode]);
  int h = d.m_height;
  // In mode 0, when no file name of either kind is shown, the height is fixed at 116 instead of
  // the descriptor's height.
  if (mode == 0 && !m_fileName && !m_readOnlyFileName) h = 116;
  return QSize(d.m_width, h);
}

// Rebuilds every window from the order. CreateThumbnailWindow skips photos that are filtered out,
// so with showAll off only selected photos get windows.
void CSelectGallery::CreatePhotoWindows(bool showAll) {
  ClearThumbnails();
  for (int id : m_photoOrder->Ids()) CreateThumbnailWindow(id);
  CreateArrangement(showAll);
}

bool CSelectGallery::CreateThumbnailWindow(int id) {
  // Returns false when the window already exists, or when only selected photos are shown and this
  // one is not selected.
  if (m_windows.count(id)) return false;
  if (!m_showAll && !m_photoList->IsSelected(id)) return false;
  ThumbnailWindowPtr window;
  // Ids below 1 get a CDirThumbnail, and all others get a CSelectThumbnail.
  if (id < 1) window.reset(new CDirThumbnail(this, id));
  else window.reset(new CSelectThumbnail(this, id));
  // The window's pushed state is matched to the list's selection before it is shown.
  window->SyncPushed();
  window->show();
  m_windows[id] = std::move(window);
  return true;
}

void CSelectGallery::CreateArrangement(bool all) {
  // Rebuilds the placements from scratch in gallery order with the current cell size. With all
  // false, only selected photos get a place.
  m_arrangement.Clear();
  const QSize cell = ThumbnailSize();
  m_arrangement.SetCellSize(cell.width(), cell.height());
  for (int id : m_photoOrder->Ids())
    if (all || m_photoList->IsSelected(id)) m_arrangement.Append(id, cell.width(), cell.height());
  ArrangePhotos();
}

void CSelectGallery::UpdateArrangement(int id) {
  m_arrangement.Delete(id);
  ArrangePhotos();
}

// Lays out the placements and moves each window to its own. Placements whose id has no window are
// skipped.
void CSelectGallery::ArrangePhotos() {
  // With nothing placed, only the document size is refreshed, so the scroll range shrinks to the
  // view.
  if (m_arrangement.Num() == 0) {
    AdjustScrollSize();
    return;
  }
  m_arrangement.Arrange();
  for (int i = 0; i < m_arrangement.Num(); ++i) {
    const CPlacement p = m_arrangement.Placement(i);
    auto found = m_windows.find(p.m_id);
    if (found == m_windows.end()) continue;
    const QRect r(p.m_left, p.m_top, p.m_width, p.m_height);
    // A window is moved only when its geometry changed, so unchanged photos are not moved or
    // repainted.
    if (found->second->geometry() != r) found->second->Move(r);
  }
  AdjustScrollSize();
  m_document->update();
}

// Sizes the document to the arranged content, but never smaller than the viewport, so the
// background fills the view and drops land anywhere in it.
void CSelectGallery::AdjustScrollSize() {
  QSize total, page, line;
  m_arrangement.GetScrollSize(total, page, line);
  if (m_arrangement.Num() == 0) total = QSize(1, 1);
  const QSize view = viewport()->size();
  m_document->resize(std::max(total.width(), view.width()), std::max(total.height(), view.height()));
  // The step sizes from the arrangement are kept at 1 or more. Only the vertical page step is set.
  verticalScrollBar()->setSingleStep(std::max(1, line.height()));
  horizontalScrollBar()->setSingleStep(std::max(1, line.width()));
  verticalScrollBar()->setPageStep(std::max(1, page.height()));
}

void CSelectGallery::SetOrientation(int orientation) {
  m_orientation = orientation;
  m_arrangement.SetMode(orientation);
}

void CSelectGallery::ShowAllPhotos(bool on) {
  m_showAll = on;
  CreatePhotoWindows(on);
}

// The arrangement is told the new viewport size and the photos are laid out again, so rows refill
// at the new width.
void CSelectGallery::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  m_arrangement.SetViewSize(viewport()->width(), viewport()->height());
  ArrangePhotos();
}

void CSelectGallery::EnableFileName(bool on) {
  m_fileName = on;
  // The cell height changes with the captions: a photo added and removed
  // at once rebuilds the arrangement with the new cell (and uses an id).
  const int temp = AddThumbnailBefore(0, "foo");
  DeleteThumbnail(temp);
  ArrangePhotos();
}

// Only the cell size changes here. The photos take the new size the next time they are arranged.
void CSelectGallery::EnableReadOnlyFileName(bool on) {
  m_readOnlyFileName = on;
  const QSize cell = ThumbnailSize();
  m_arrangement.SetCellSize(cell.width(), cell.height());
}

// ---- Photos ------------------------------------------------------------------------------------

int CSelectGallery::SetThumbnailCaption(int id, const std::string& caption) {
  // Both the stored text and the caption object are updated, plus the edit field when a window
  // shows one. The return value is 1 whatever the id.
  if (auto* a = m_photoList->Attributes(id)) {
    a->m_captionText = caption;
    a->m_caption.SetText(caption);
    if (auto* w = GetThumbnailPtr(id); w && w->CaptionEdit()) w->CaptionEdit()->setText(QString::fromStdString(caption));
  }
  return 1;
}

std::string CSelectGallery::GetThumbnailCaption(int id) const {
  auto* a = m_photoList->Attributes(id);
  return a ? a->m_captionText : std::string();
}

void CSelectGallery::SetThumbnailBitmap(int id, CDDB& bitmap) {
  auto* a = m_photoList->Attributes(id);
  if (!a) return;
  // The bitmap is stored in the attributes as well, so a window created later can show it.
  a->Thumbnail(bitmap);
  if (auto* w = GetThumbnailPtr(id)) w->SetThumbnail(bitmap);
}

void CSelectGallery::SetThumbnailProblem(int id, const std::string& why) {
  auto* a = m_photoList->Attributes(id);
  if (!a) return;
  a->m_problem = why;
  if (auto* w = GetThumbnailPtr(id)) w->ShowProblem(why);
}

CDDB* CSelectGallery::GetThumbnailBitmap(int id) const {
  auto* a = m_photoList->Attributes(id);
  return a ? a->Thumbnail() : nullptr;
}

void CSelectGallery::SetSaved(int id, bool saved) { m_photoList->SetSaved(id, saved); }
void CSelectGallery::SetFiltered(int id, bool filtered) { m_photoList->SetFiltered(id, filtered); }

// Returns null for an unknown id and also for a photo with no window, such as one that is filtered
// out.
CSelectThumbnail* CSelectGallery::GetThumbnailPtr(int id) const {
  auto found = m_windows.find(id);
  return found == m_windows.end() ? nullptr : found->second.get();
}

// Walks forward from id, wrapping around, and returns the first candidate, or only the first
// selected one when selectedOnly is set. For example, with n = 4 and id at index 3, step 1 picks
// index (3 + 1 + 4) % 4 = 0. An id not in the order gives index -1, so the walk starts at the
// first photo. When nothing qualifies, the result is 0.
int CSelectGallery::PhotoNext(int id, bool selectedOnly) const {
  const auto& ids = m_photoOrder->Ids();
  if (ids.empty()) return 0;
  const int at = m_photoOrder->IndexOf(id);
  const int n = static_cast<int>(ids.size());
  for (int step = 1; step <= n; ++step) {
    const int cand = ids[static_cast<std::size_t>((at + step + n) % n)];
    if (!selectedOnly || m_photoList->IsSelected(cand)) return cand;
  }
  return 0;
}

int CSelectGallery::PhotoPrev(int id, bool selectedOnly) const {
  const auto& ids = m_photoOrder->Ids();
  if (ids.empty()) return 0;
  // An id not in the order is treated as index 0, so the walk starts from the last photo.
  int at = m_photoOrder->IndexOf(id);
  if (at < 0) at = 0;
  const int n = static_cast<int>(ids.size());
  for (int step = 1; step <= n; ++step) {
    // The double modulo keeps the index non-negative. For example, at = 0, step 1 and n = 4 give
    // ((0 - 1) % 4 + 4) % 4 = 3.
    const int cand = ids[static_cast<std::size_t>(((at - step) % n + n) % n)];
    if (!selectedOnly || m_photoList->IsSelected(cand)) return cand;
  }
  return 0;
}

// Selected ids in gallery order rather than list order. Removal, copying, dragging and the "last
// selected" choices all depend on this order.
std::vector<int> CSelectGallery::SelectedInOrder() const {
  std::vector<int> ids;
  for (int id : m_photoOrder->Ids())
    if (m_photoList->IsSelected(id)) ids.push_back(id);
  return ids;
}

// ---- Points ------------------------------------------------------------------------------------------

QPoint CSelectGallery::ToDocument(QPoint client) const { return m_document->mapFrom(viewport(), client); }

// The point is shifted half a cell along the direction photos flow: down when m_orientation is 2,
// right otherwise. A point past a cell's middle therefore counts toward the next cell.
int CSelectGallery::GetThumbnailAfterPoint(QPoint point) const {
  QPoint d = ToDocument(point);
  const CButtonDescriptor cell = ButtonDescriptor(0);
  if (m_orientation == 2) d.ry() += cell.m_height / 2;
  else d.rx() += cell.m_width / 2;
  return m_arrangement.Which(d.x(), d.y());
}

int CSelectGallery::GetThumbnailBeforePoint(QPoint point) const {
  QPoint d = ToDocument(point);
  const CButtonDescriptor cell = ButtonDescriptor(0);
  if (m_orientation == 2) d.ry() += cell.m_height / 2;
  else d.rx() += cell.m_width / 2;
  return m_arrangement.WhichAfter(d.x(), d.y());
}

// Only photos that have a window can be moved. The target is the cell under the point, shifted
// half a cell to the right, and the arrangement is rebuilt afterwards.
void CSelectGallery::ReorderGallery(int id, QPoint point) {
  if (!m_windows.count(id)) return;
  const QPoint d = ToDocument(point);
  const int target = m_arrangement.Which(d.x() + ButtonDescriptor(0).m_width / 2, d.y());
  m_photoOrder->Move(id, target);
  CreateArrangement(m_showAll);
}

// ---- Selection -------------------------------------------------------------------------------------------

void CSelectGallery::Select(int id, bool on) {
  // Acts only when the state differs, and goes through SelectThumbnail so a shown window's button
  // changes with the selection.
  if (m_photoList->IsSelected(id) != on) SelectThumbnail(id);
}

bool CSelectGallery::SelectAll() {
  for (int id : m_photoOrder->Ids())
    if (!m_photoList->IsSelected(id)) m_photoList->Select(id, true);
  // Windows are rebuilt because, with only selected photos shown, newly selected photos need
  // windows.
  CreatePhotoWindows(m_showAll);
  if (Callback()) Callback()->SelectionChanged();
  return true;
}

// Every photo's selection is flipped and the windows are rebuilt. Unlike SelectAll, the host is
// not told.
void CSelectGallery::InvertSelection() {
  for (int id : m_photoOrder->Ids()) m_photoList->Select(id, !m_photoList->IsSelected(id));
  CreatePhotoWindows(m_showAll);
}

// Only the existing windows are brought into line with the cleared selection. No windows are
// created or removed.
void CSelectGallery::SelectNone() {
  m_photoList->SelectNone();
  for (auto& [id, w] : m_windows) w->SyncPushed();
}

void CSelectGallery::UnselectAllButOne(int keep) {
  m_photoList->UnselectAllButOne(keep);
  for (auto& [id, w] : m_windows) w->SyncPushed();
}

void CSelectGallery::SelectThumbnail(int id) {
  if (!m_photoList->Find(id)) return;
  // With a window, the window toggles itself, which is expected to update the selection. Without
  // one, the list is toggled directly.
  if (auto* w = GetThumbnailPtr(id)) w->SelectToggle();
  else m_photoList->Select(id, !m_photoList->IsSelected(id));
}

void CSelectGallery::SelectThumbnailOn(int id) {
  if (m_photoList->Find(id) && !m_photoList->IsSelected(id)) SelectThumbnail(id);
}

bool CSelectGallery::MarkAllNotFromViewer() {
  for (int id : m_photoList->Ids()) m_photoList->Attributes(id)->m_fromViewer = false;
  return true;
}

// Despite its name, this unselects each shown, pushed photo whose m_fromViewer flag is off. Photos
// without a window are left as they are.
bool CSelectGallery::SelectAllFromViewer() {
  for (auto& [id, w] : m_windows) {
    auto* a = m_photoList->Attributes(id);
    if (a && !a->m_fromViewer && w->IsPushed()) {
      m_photoList->Select(id, false);
      w->SyncPushed();
    }
  }
  return true;
}

// Turns showing all photos back on and rebuilds every window, then clears the selection-changed
// flag.
void CSelectGallery::UpdateSelected() {
  m_showAll = true;
  CreatePhotoWindows(true);
  m_selectionChanged = false;
}

// ---- Rubber band ------------------------------------------------------------------------------------------

void CSelectGallery::RubberBandBegin(QPoint client) {
  // The start point is kept in document coordinates, so the band stays anchored when the view
  // scrolls during the drag.
  m_bandStart = ToDocument(client);
  m_bandCapture = QWidget::mouseGrabber();
  m_bandIds.clear();
  m_bandRect = QRect(m_bandStart, QSize(1, 1));
  // The band window covers the whole document and draws the rectangle it is given, above the
  // thumbnails.
  m_band = std::make_unique<CRubberBandWnd>(m_document, m_document->rect());
  m_band->show();
  m_band->raise();
  if (Callback()) Callback()->SelectionChanged();
}

void CSelectGallery::RubberBandUpdate(QPoint client) {
  if (!m_band) return;
  // Near the edge of the client area the view scrolls one line.
  const int inset = 11;
  const QRect area = viewport()->rect();
  // Scrolling happens only while the pointer is inside the viewport, within 11 pixels of an edge.
  // The top and bottom are tested first, so in a corner only the vertical bar moves.
  if (area.contains(client) && !area.adjusted(inset, inset, -inset, -inset).contains(client)) {
    if (client.y() < inset) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (client.y() >= area.height() - inset) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    else if (client.x() < inset) horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  }
  // The current point is mapped after the scroll, so the band grows into the newly shown part of
  // the document.
  m_bandRect = QRect(m_bandStart, ToDocument(client)).normalized();
  ProcessBand(false);
  m_band->SetRect(m_bandRect);
}

// Keeps the band's selection in step with its rectangle, then selects every shown photo the
// rectangle touches. The host hears of it only when the band has ended and touched at least one
// photo.
void CSelectGallery::ProcessBand(bool ended) {
  bool touched = false;
  // Photos the band selected earlier but no longer covers are unselected and forgotten. Ids whose
  // window has gone are just forgotten.
  for (auto it = m_bandIds.begin(); it != m_bandIds.end();) {
    auto* w = GetThumbnailPtr(*it);
    if (!w || !w->geometry().intersects(m_bandRect)) {
      if (w) Select(*it, false);
      it = m_bandIds.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [id, w] : m_windows) {
    if (!w->geometry().intersects(m_bandRect)) continue;
    touched = true;
    Select(id, true);
    if (std::find(m_bandIds.begin(), m_bandIds.end(), id) == m_bandIds.end()) m_bandIds.push_back(id);
  }
  if (touched && ended && Callback()) Callback()->SelectionChanged();
}

// The band window is destroyed first, then the final rectangle is applied with ended set, so a
// touching band notifies the host.
void CSelectGallery::RubberBandEnd(QPoint client) {
  if (!m_band) return;
  m_band.reset();
  m_bandRect = QRect(m_bandStart, ToDocument(client)).normalized();
  ProcessBand(true);
  m_bandCapture = nullptr;
}

// ---- Posted image, clipboard, captions ------------------------------------------------------------------

void CSelectGallery::PostImage(int viewId) {
  // The artwork is created from view descriptor viewId and drawn centred over the visible area by
  // PaintDocument.
  const CViewDescriptor d = ViewDescriptor(viewId);
  m_postedImage.reset(GetArtwork(d.m_artwork, d.ArtRect()));
  m_document->update();
}

void CSelectGallery::UnpostImage() {
  m_postedImage.reset();
  m_document->update();
}

void CSelectGallery::Paste() {
  if (!m_clipboard.CanPaste()) return;
  const auto files = m_clipboard.PasteFiles();
  if (files.empty() || !Callback()) return;
  const auto selected = SelectedInOrder();
  // The host gets the pasted files together with the last selected photo in gallery order, or -1
  // when none is selected.
  Callback()->FilesDropped(files, selected.empty() ? -1 : selected.back());
}

int CSelectGallery::OpenClipboard() { return m_clipboard.CanPaste() ? 1 : 0; }

void CSelectGallery::CopySelected(bool cut) {
  const auto ids = SelectedInOrder();
  if (ids.empty()) return;
  // Only the first selected photo's window is asked to copy, with cut passed through.
  if (auto* w = GetThumbnailPtr(ids.front())) w->Copy(true, cut);
}

void CSelectGallery::EditThumbnail(int command) {
  // Command 1278 removes the selection by broadcast, so every listener on RemoveSelected hears it.
  if (command == 1278) {
    Broadcast("RemoveSelected", nullptr);
    return;
  }
  // Acts on the first selected photo in list order that has a window: 57634 copies and 57635 cuts.
  // Any other command still stops at that photo without doing anything.
  for (int id : m_photoList->Ids()) {
    if (!m_photoList->IsSelected(id)) continue;
    auto* w = GetThumbnailPtr(id);
    if (!w) continue;
    if (command == 57634) w->Copy(true, false);
    else if (command == 57635) w->Copy(true, true);
    return;
  }
}

// True when a selected, shown photo's caption edit field is being edited.
bool CSelectGallery::EditFilenameHasFocus() const {
  for (const auto& [id, w] : m_windows)
    if (m_photoList->IsSelected(id) && w->CaptionEdit() && w->CaptionEdit()->IsEditing()) return true;
  return false;
}

// Applies the command to the first selected photo whose caption is being edited: 57634 copies,
// 57635 cuts, 57637 pastes. Other commands do nothing.
void CSelectGallery::EditFilenameField(int command) {
  for (const auto& [id, w] : m_windows) {
    CEditFilename* edit = w->CaptionEdit();
    if (!m_photoList->IsSelected(id) || !edit || !edit->IsEditing()) continue;
    if (command == 57634) edit->copy();
    else if (command == 57635) edit->cut();
    else if (command == 57637) edit->paste();
    return;
  }
}

QRect CSelectGallery::CaptionRect() { return ThumbnailCaptionRect(); }

// ---- Drawing -----------------------------------------------------------------------------------------------

void CSelectGallery::PaintDocument(QPainter* p, const QRect& rect) {
  // The background artwork is loaded on first paint and kept until Reset. View 5 is used for size
  // mode 0, and view 79 for any other mode.
  if (!m_background) {
    const CViewDescriptor d = ViewDescriptor(m_sizeMode == 0 ? 5 : 79);
    m_background.reset(GetArtwork(d.m_artwork, d.ArtRect()));
  }
  if (m_background && m_background->Width() > 0) {
    // Tiles from the document's origin, so the background scrolls with it.
    const int w = m_background->Width(), h = m_background->Height();
    const QImage tile = m_background->ToImage();
    // Tiling starts at the last multiple of the tile size at or before the exposed rect. For
    // example, a rect starting at x = 250 with a 64-pixel tile starts at 192.
    for (int y = (rect.top() / h) * h; y <= rect.bottom(); y += h)
      for (int x = (rect.left() / w) * w; x <= rect.right(); x += w) p->drawImage(QPoint(x, y), tile);
  } else {
    p->fillRect(rect, QColor(0xE4, 0xE7, 0xEB));
  }
  if (m_postedImage) {
    const QRect visible(ToDocument(QPoint(0, 0)), viewport()->size());
    m_postedImage->Draw(p, visible.center().x() - m_postedImage->Width() / 2,
                        visible.center().y() - m_postedImage->Height() / 2);
  }
}

// ---- Mouse and keyboard ----------------------------------------------------------------------------------------

void CSelectGallery::DocumentMouse(QEvent* event) {
  auto* e = static_cast<QMouseEvent*>(event);
  // Positions are changed from document to viewport coordinates, which the rubber band and the
  // host callbacks take.
  const QPoint client = m_document->mapTo(viewport(), e->position().toPoint());
  // Qt's modifier bits start at bit 25 for Shift, so this puts Shift in bit 0, Control in bit 1
  // and Alt in bit 2.
  const int shift = static_cast<int>(e->modifiers() >> 25);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      setFocus(Qt::MouseFocusReason);
      // A press on the background clears the selection before the band starts, so the band selects
      // only what it touches.
      SelectNone();
      // A band still open from a press without a matching release is ended before the new one
      // starts.
      if (m_band) RubberBandEnd(client);
      RubberBandBegin(client);
      // The right button is reported as 2, and any other button as 1.
      if (Callback()) Callback()->MouseDown(e->button() == Qt::RightButton ? 2 : 1, shift, client.x(), client.y());
      break;
    }
    case QEvent::MouseButtonRelease:
      RubberBandEnd(client);
      if (Callback()) Callback()->MouseUp(e->button() == Qt::RightButton ? 2 : 1, shift, client.x(), client.y());
      break;
    case QEvent::MouseMove:
      if (e->buttons() & Qt::LeftButton) RubberBandUpdate(client);
      break;
    default:
      break;
  }
}

// Uses the keyboard's current photo while it is still in the order. Otherwise it falls back to the
// last selected photo in gallery order, or 0 when there is none.
int CSelectGallery::CurrentPhoto() const {
  if (m_current && m_photoOrder->Find(m_current)) return m_current;
  const std::vector<int> selected = SelectedInOrder();
  return selected.empty() ? 0 : selected.back();
}

// The current photo is marked only when it was chosen by keys and the gallery has focus. The focus
// handlers repaint it so the mark appears and disappears.
bool CSelectGallery::MarksAsCurrent(int id) const { return m_markCurrent && id == m_current && hasFocus(); }

void CSelectGallery::LastThumbnailSelected(int id) {
  m_lastSelected = OrdinalOfID(id);
  // Clicked, not chosen by the keys: no mark, and the view stays where it is.
  const int old = m_current;
  m_current = id;
  m_markCurrent = false;
  if (old != id)
    if (auto* w = GetThumbnailPtr(old)) w->update();
}

// Both the old and the new current photo are repainted, and the new one is scrolled into view with
// no margin.
void CSelectGallery::SetCurrentPhoto(int id, bool byKeys) {
  const int old = m_current;
  m_current = id;
  m_markCurrent = byKeys;
  if (auto* w = GetThumbnailPtr(old)) w->update();
  if (auto* w = GetThumbnailPtr(id)) {
    ensureWidgetVisible(w, 0, 0);
    w->update();
  }
}

bool CSelectGallery::MoveByKey(QKeyEvent* event) {
  // The keypad flag is masked off, so the number-pad arrows, Home and End work like the main ones.
  // Shift passes the check below.
  const Qt::KeyboardModifiers keys = event->modifiers() & ~Qt::KeypadModifier;
  const int key = event->key();
  if (key == Qt::Key_Menu || (key == Qt::Key_F10 && keys == Qt::ShiftModifier)) {
    KeyboardMenu();
    return true;
  }
  // Ctrl and Alt with these keys are the host's (moving the selected
  // photos, for one).
  if (keys & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const std::vector<int>& order = m_photoOrder->Ids();
  const int n = static_cast<int>(order.size());
  // With no current photo, at is -1, and Left, Right, Up and Down go to the first photo.
  const int at = OrdinalOfID(CurrentPhoto());
  if (key == Qt::Key_Space) {
    // Space turns the current photo's selection over, the others staying.
    if (n == 0) return true;
    const int id = at >= 0 ? order[static_cast<std::size_t>(at)] : order.front();
    SelectThumbnail(id);
    SetCurrentPhoto(id, true);
    m_lastSelected = OrdinalOfID(id);
    if (Callback()) Callback()->SelectionChanged();
    return true;
  }
  // The photos of a row: those placed level with the first one.
  auto columns = [this] {
    int count = 0;
    const int placed = m_arrangement.Num();
    const int top = placed > 0 ? m_arrangement.Placement(0).m_top : 0;
    while (count < placed && m_arrangement.Placement(count).m_top == top) ++count;
    return std::max(1, count);
  };
  int target = 0;
  switch (key) {
    // Left and Right stop at the ends rather than wrapping.
    case Qt::Key_Left: target = at < 0 ? 0 : std::max(0, at - 1); break;
    case Qt::Key_Right: target = at < 0 ? 0 : std::min(n - 1, at + 1); break;
    case Qt::Key_Up: {
      const int row = columns();
      // Up moves one row back when there is a full row above and otherwise stays put. For example,
      // with 3 per row, index 1 stays at 1.
      target = at < 0 ? 0 : (at - row >= 0 ? at - row : at);
      break;
    }
    case Qt::Key_Down: {
      const int row = columns();
      // From a row above the last, Down reaches the last row even where it
      // is short.
      if (at < 0) target = 0;
      else if (at + row <= n - 1) target = at + row;
      else target = at / row < (n - 1) / row ? n - 1 : at;
      break;
    }
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = n - 1; break;
    default: return false;
  }
  // With no photos, the target values worked out above are never used to index the order.
  if (n == 0) return true;
  // The photo moved to is selected alone.
  const int id = order[static_cast<std::size_t>(target)];
  // Everything else is unselected first, then the target is selected, so it ends up the only
  // selected photo.
  UnselectAllButOne(id);
  Select(id, true);
  SetCurrentPhoto(id, true);
  m_lastSelected = target;
  if (Callback()) Callback()->SelectionChanged();
  return true;
}

void CSelectGallery::KeyboardMenu() {
  // As a right click on the current photo (the first when none is): it is
  // selected alone unless it is selected already, and the host is told of
  // the right button at its picture, where its menu opens.
  const std::vector<int>& order = m_photoOrder->Ids();
  // With no current photo, the first photo is used. With no photos at all, the menu opens at
  // viewport point (8, 8).
  int id = CurrentPhoto();
  if (!id && !order.empty()) id = order.front();
  QPoint at(8, 8);
  if (id) {
    if (!IsSelected(id)) {
      SelectNone();
      Select(id, true);
    }
    SetCurrentPhoto(id, true);
    // The menu point is the centre of the photo's image area, mapped into viewport coordinates.
    if (auto* w = GetThumbnailPtr(id)) at = w->mapTo(viewport(), CSelectThumbnail::ImageArea().center());
  }
  CGalleryCallback* host = Callback();
  if (!host) return;
  // The host gets a right-button down, a selection change and a right-button up at that point, as
  // for a real right click.
  host->MouseDown(2, 0, at.x(), at.y());
  host->SelectionChanged();
  host->MouseUp(2, 0, at.x(), at.y());
}

void CSelectGallery::contextMenuEvent(QContextMenuEvent* event) {
  // The menu key as the platform delivers it; the pointer's menus are the
  // thumbnails' and the host's.
  if (event->reason() == QContextMenuEvent::Keyboard) {
    event->accept();
    KeyboardMenu();
    return;
  }
  QScrollArea::contextMenuEvent(event);
}

// The current photo is repainted on focus changes because MarksAsCurrent depends on hasFocus.
void CSelectGallery::focusInEvent(QFocusEvent* event) {
  QScrollArea::focusInEvent(event);
  if (auto* w = GetThumbnailPtr(m_current)) w->update();
}

void CSelectGallery::focusOutEvent(QFocusEvent* event) {
  QScrollArea::focusOutEvent(event);
  if (auto* w = GetThumbnailPtr(m_current)) w->update();
}

void CSelectGallery::keyPressEvent(QKeyEvent* event) {
  // The arrows, Home, End and Space choose and select photos; the menu key
  // and Shift+F10 open the menu of the current one.
  if (MoveByKey(event)) {
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::Paste)) {
    Paste();
    return;
  }
  if (event->matches(QKeySequence::Copy)) {
    CopySelected(false);
    return;
  }
  if (event->matches(QKeySequence::Cut)) {
    CopySelected(true);
    return;
  }
  if (event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier)) {
    Broadcast("SelectGalleryExit", nullptr);
    return;
  }
  // Return and Enter are broadcast and then still passed to the base class.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) Broadcast("SelectGalleryReturn", nullptr);
  QScrollArea::keyPressEvent(event);
}

void CSelectGallery::keyReleaseEvent(QKeyEvent* event) {
  QScrollArea::keyReleaseEvent(event);
  // The host gets the key, 1 for an auto-repeat, and the modifiers shifted the same way as for
  // mouse events.
  if (Callback()) Callback()->KeyUp(event->key(), event->isAutoRepeat() ? 1 : 0, static_cast<int>(event->modifiers() >> 25));
}

void CSelectGallery::wheelEvent(QWheelEvent* event) { QScrollArea::wheelEvent(event); }

// ---- Broadcasts -------------------------------------------------------------------------------------------

void CSelectGallery::Receive(std::string channel, CParameter* param) {
  // The cast gives null when the parameter is missing or not an integer, and each branch checks
  // for that.
  auto* intParam = dynamic_cast<CParamInt*>(param);
  if (channel == "SelectThumbnail" || channel == "SelectThumbnailOn") {
    // Obsolete messages are noted, not shown to the user.
    if (intParam && intParam->Value() != 0) qCInfo(lcGallery, "Received obselete broadcast message: %s", channel.c_str());
  } else if (channel == "SelectAll") {
    SelectAll();
  } else if (channel == "InvertSelection") {
    InvertSelection();
  } else if (channel == "SelectNone") {
    SelectNone();
  } else if (channel == "RemoveSelected") {
    RemoveSelected();
  } else if (channel == "MarkAllNotFromViewer") {
    MarkAllNotFromViewer();
  } else if (channel == "SelectAllFromViewer") {
    SelectAllFromViewer();
  } else if (channel == "UnselectAllButOne") {
    // A zero id is ignored instead of unselecting everything.
    if (intParam && intParam->Value() != 0) UnselectAllButOne(intParam->Value());
  } else if (channel == "AddThumbnail") {
    // AddThumbnail is acted on only while the gallery is visible and its viewport is not empty.
    if (param && isVisible() && !viewport()->rect().isEmpty())
      AddThumbnail(intParam ? intParam->Value() : param->PhotoId(), "");
  }
}

// ---- Drag and drop ----------------------------------------------------------------------------------------

void CSelectGallery::BeginDrag(CSelectThumbnail* from) {
  if (!from) return;
  const auto ids = SelectedInOrder();
  if (ids.empty()) return;
  CDropSource& source = from->DropSource();
  // The drop source gets the selected ids in gallery order, whether the host or the gallery runs
  // the drag.
  source.m_ids = ids;
  source.m_several = ids.size() > 1;
  // A host that handles drags takes over here, and no QDrag is started.
  if (Callback() && Callback()->HostHandlesDrag()) {
    Callback()->HostBeginDrag(&source);
    return;
  }
  // Without m_dragSite the gallery starts no drag of its own.
  if (!m_dragSite) return;
  // The drag belongs to the gallery: a photo window going while it runs
  // cannot take it along.
  QDrag drag(this);
  drag.setMimeData(DragData(ids, from->PhotoId()));
  // exec runs until the drop or cancel, offering copy or move with copy as the default. The drop
  // marker is removed afterwards.
  drag.exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
  HighlightDropArea(false, QPoint());
}

// Builds the drag payload: the gallery format with this gallery's token and the ids, the
// attributes of the photo the drag began on, location data, and the file paths of every dragged
// photo that has attributes. The QMimeData is returned for QDrag::setMimeData, which takes
// ownership of it.
QMimeData* CSelectGallery::DragData(const std::vector<int>& ids, int fromId) const {
  auto* data = new QMimeData;
  data->setData(vexa::gallery::kGalleryFormat, vexa::gallery::EncodeGalleryFormat(m_token, ids));
  if (const CPhotoAttributes* a = m_photoList->Attributes(fromId)) {
    vexa::gallery::TPhotoAttributes t;
    t.id = a->Id();
    t.copies = a->m_copies;
    t.width = a->m_size1.width();
    t.height = a->m_size1.height();
    t.sourceType = a->m_sourceType;
    t.selected = a->m_selected;
    t.visible = a->m_visible;
    t.saved = a->IsSaved();
    t.filtered = a->m_filtered;
    t.downloaded = a->m_downloaded;
    vexa::gallery::PhotoAttr(data, t, this, true);
  }
  vexa::gallery::LocnList(data, this);
  std::vector<std::string> paths;
  for (int id : ids)
    if (auto* a = m_photoList->Attributes(id)) paths.push_back(a->m_fileName);
  vexa::gallery::SetFileList(data, paths);
  return data;
}

// Decides the action for drag data. Gallery data carrying this gallery's own token moves photos
// only when ordered drops are allowed. Data from another gallery is copied when this one is a drop
// site. Desktop URLs are copied only with external drag and drop on. Gallery data that cannot be
// decoded is refused.
Qt::DropAction CSelectGallery::DropEffectFor(const QMimeData* data) const {
  if (!data) return Qt::IgnoreAction;
  std::uint64_t token = 0;
  if (data->hasFormat(vexa::gallery::kGalleryFormat)) {
    if (!vexa::gallery::DecodeGalleryFormat(data->data(vexa::gallery::kGalleryFormat), &token, nullptr))
      return Qt::IgnoreAction;
    if (token == m_token) return m_orderedDrop ? Qt::MoveAction : Qt::IgnoreAction;
    return m_dropSite ? Qt::CopyAction : Qt::IgnoreAction;
  }
  // Files from the desktop only when the host allows them.
  if (m_externalDragDrop && m_dropSite && data->hasUrls()) return Qt::CopyAction;
  return Qt::IgnoreAction;
}

bool CSelectGallery::DropData(const QMimeData* data, QPoint client) {
  HighlightDropArea(false, client);
  const Qt::DropAction effect = DropEffectFor(data);
  if (effect == Qt::IgnoreAction) return false;
  // A move reorders the dragged ids to the photo at the drop point. Ids no longer in the order,
  // and the target photo itself, are skipped. Then the arrangement is rebuilt and the host is
  // told.
  if (effect == Qt::MoveAction) {
    std::vector<int> ids;
    vexa::gallery::DecodeGalleryFormat(data->data(vexa::gallery::kGalleryFormat), nullptr, &ids);
    const int target = GetThumbnailAfterPoint(client);
    for (int id : ids)
      if (m_photoOrder->Find(id) && id != target) m_photoOrder->Move(id, target);
    CreateArrangement(m_showAll);
    if (Callback()) Callback()->ContentsChanged();
    return true;
  }
  std::vector<std::string> files = vexa::gallery::FileListOf(data);
  // Files dragged from another gallery are passed on unfiltered. Desktop files are kept only when
  // they match the supported filter.
  if (!data->hasFormat(vexa::gallery::kGalleryFormat)) {
    // Desktop files: only the supported kinds.
    const std::string filter = vexa::gallery::SupportedFileFilter();
    std::erase_if(files, [&](const std::string& f) { return !vexa::gallery::MatchesFilter(f, filter); });
  }
  if (files.empty()) return false;
  SelectNone();
  // The host gets the files together with the photo they should go before, taken from the drop
  // point.
  if (Callback()) Callback()->FilesDropped(files, GetThumbnailBeforePoint(client));
  return true;
}

void CSelectGallery::DocumentDrag(QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* e = static_cast<QDragMoveEvent*>(event);
      const Qt::DropAction effect = DropEffectFor(e->mimeData());
      if (effect == Qt::IgnoreAction) {
        e->ignore();
        return;
      }
      const QPoint client = m_document->mapTo(viewport(), e->position().toPoint());
      // The insertion marker is drawn only for gallery data that is being reordered. Other
      // accepted drops show no marker.
      if (e->mimeData()->hasFormat(vexa::gallery::kGalleryFormat) && m_orderedDrop) HighlightDropArea(true, client);
      e->setDropAction(effect);
      e->accept();
      break;
    }
    case QEvent::DragLeave:
      HighlightDropArea(false, QPoint());
      break;
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      const QPoint client = m_document->mapTo(viewport(), e->position().toPoint());
      const Qt::DropAction effect = DropEffectFor(e->mimeData());
      DropData(e->mimeData(), client);
      // A drop is always reported as done.
      e->setDropAction(effect == Qt::IgnoreAction ? Qt::CopyAction : effect);
      e->accept();
      break;
    }
    default:
      break;
  }
}

// Collects the document rectangles of the selected, shown photos into a window drawn over the
// document, which DrawDragImage then moves by the pointer's offset from the start point.
void CSelectGallery::InitOutlineDrag(QPoint client) {
  std::vector<QRect> rects;
  for (int id : SelectedInOrder())
    if (auto* w = GetThumbnailPtr(id)) rects.push_back(w->geometry());
  m_outlineStart = ToDocument(client);
  m_outline = std::make_unique<CDragWnd>(m_document, m_document->rect(), std::move(rects));
  m_outline->show();
  m_outline->raise();
}

void CSelectGallery::DrawDragImage(QPoint client) {
  // The offset is measured in document coordinates, so scrolling during the drag moves the outline
  // with the content.
  if (m_outline) m_outline->SetOffset(ToDocument(client) - m_outlineStart);
}

void CSelectGallery::EndOutlineDrag() { m_outline.reset(); }

void CSelectGallery::HighlightDropArea(bool show, QPoint client) {
  const QPoint d = ToDocument(client);
  // Both the current and the previous marker rects are repainted, so no old marker stays on screen
  // when it moves or hides.
  if (!m_markerRect.isNull()) m_document->update(m_markerRect);
  if (!m_markerPrevious.isNull()) m_document->update(m_markerPrevious);
  if (!show) {
    m_marker.reset();
    m_markerRect = QRect();
    return;
  }
  const CButtonDescriptor cell = ButtonDescriptor(0);
  const int w = cell.m_width;
  int h = cell.m_height;
  // Without file names of either kind, the row height is 26 pixels smaller than the descriptor's
  // cell height.
  if (!m_fileName && !m_readOnlyFileName) h -= 26;
  // Finds the cell boundary nearest the point. For example, with w = 100, h = 100 and d = (260,
  // 140) in the non-vertical layout, r = 1 and c = (260 + 50) / 100 = 3.
  int r = m_orientation == 2 ? (d.y() + h / 2) / h : d.y() / h;
  int c = (d.x() + w / 2) / w;
  const int n = std::max(1, viewport()->width() / w);
  const int m = m_arrangement.Num();
  // A position past the last photo is clamped to just after it. For example, with 4 per row and 5
  // photos, c + r * n = 3 + 4 > 5 gives r = 1 and c = 1. With 8 photos, r = 2 and c = 0 become c =
  // 4 and r = 1, the end of the second row.
  if (c + r * n > m) {
    r = m / n;
    c = m % n;
    if (c == 0) {
      c = n;
      if (m_orientation != 2) r -= 1;
    }
  }
  const CViewDescriptor v = ViewDescriptor(6);
  QRect rect;
  // With m_orientation 2, the marker is the view's size turned sideways and centred on the row
  // boundary. Otherwise it is centred on the column boundary and shifted down by the view's
  // offset.
  if (m_orientation == 2) rect = QRect(QPoint(w / 2 - v.m_h / 2, r * h - v.m_w / 2), QSize(v.m_h, v.m_w));
  else rect = QRect(QPoint(c * w - v.m_w / 2, r * h + v.m_offsetY), QSize(v.m_w, v.m_h));
  // The previous rect is remembered only when the marker moves, so the next call repaints where it
  // was.
  if (rect != m_markerRect) m_markerPrevious = m_markerRect;
  m_markerRect = rect;
  // The marker view is created once and rotated for orientation 2. Later calls only move it and
  // bring it to the front.
  if (!m_marker) {
    m_marker = std::make_unique<CUserView>(m_document, rect, 6);
    if (m_orientation == 2) m_marker->rotate90();
  }
  m_marker->setGeometry(rect);
  m_marker->raise();
  m_marker->show();
  m_marker->update();
}

}  // namespace vexa::gallery
