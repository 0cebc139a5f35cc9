#include "CListBoxEx.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <limits>

#include "NewRowsMarker.h"
#include "RepaintThrottle.h"
#include "RowGeometry.h"
#include "ThumbnailCache.h"

namespace dodori {

namespace {
int ScrollMax(int64_t v) { return int(std::clamp<int64_t>(v, 0, std::numeric_limits<int>::max())); }
}  // namespace

CListBoxEx::CListBoxEx(QWidget* parent, bool horizontalExtent)
    : QAbstractScrollArea(parent),
      horizontal_extent_(horizontalExtent),
      metrics_(std::make_unique<GlyphMetrics>(font())),
      thumbs_(std::make_unique<ThumbnailCache>()),
      throttle_(std::make_unique<RepaintThrottle>([this] { OnFrameDue(); })),
      colours_(ListColours(palette())),
      store_(std::make_shared<RowStore>(font())) {
  store_->AddObserver(this);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  setHorizontalScrollBarPolicy(horizontalExtent ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  marker_ = MakeNewRowsMarker(viewport());
  connect(marker_, &QPushButton::clicked, this, &CListBoxEx::JumpToEnd);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CListBoxEx::OnScrolled);
  width_ = viewport()->width();
  UpdateScrollBars();
}

CListBoxEx::~CListBoxEx() { store_->RemoveObserver(this); }

// ---- heights ----------------------------------------------------------------

int CListBoxEx::TextHeight(int row) const {
  return rowgeom::TextRowHeight(
      Wrap(store_->At(row).wrap, width_ - 2 * rowgeom::kTextMargin, rowgeom::kMaxRowHeight).height);
}

int CListBoxEx::MediaHeight(int row) const {
  const MsgItemPtr& item = store_->At(row).item;
  const int kind = item ? item->kind : ItemText;
  if (kind == ItemPicture) return rowgeom::PictureRowHeight(item->width, item->height, width_);
  // From the measured "ext" rather than the current height, so a second call does not grow the row.
  if (kind == ItemVoice) return rowgeom::VoiceRowHeight(TextHeight(row));
  return heights_[size_t(row)];
}

int CListBoxEx::RemeasuredHeight(int row) const {
  const MsgItemPtr& item = store_->At(row).item;
  const int kind = item ? item->kind : ItemText;
  if (kind == ItemPicture) return MediaHeight(row);
  if (kind == ItemVoice || kind == ItemGift) return heights_[size_t(row)];
  return TextHeight(row);
}

void CListBoxEx::SetHeight(int row, int height) {
  int& h = heights_[size_t(row)];
  if (h == height) return;
  const int64_t delta = int64_t(height) - h;
  h = height;
  for (size_t i = size_t(row) + 1; i < tops_.size(); ++i) tops_[i] += delta;
}

void CListBoxEx::RebuildTops(int from) {
  tops_.resize(heights_.size() + 1);
  for (size_t i = size_t(from); i < heights_.size(); ++i) tops_[i + 1] = tops_[i] + heights_[i];
}

void CListBoxEx::Remeasure(bool reanalyse) {
  const bool stick = following_;
  const int anchorRow = RowAt(QPoint(0, 0));
  const int64_t anchorOffset = anchorRow >= 0 ? verticalScrollBar()->value() - tops_[size_t(anchorRow)] : 0;
  width_ = viewport()->width();
  heights_.resize(size_t(store_->Count()));
  for (int i = 0; i < store_->Count(); ++i) {
    if (reanalyse) {
      heights_[size_t(i)] = TextHeight(i);
      heights_[size_t(i)] = MediaHeight(i);
    } else {
      heights_[size_t(i)] = RemeasuredHeight(i);
    }
  }
  RebuildTops(0);
  if (reanalyse) RecomputeExtent();
  UpdateScrollBars();
  // Keep the reader's place: the end stays the end, otherwise the same row stays on top.
  if (stick) {
    JumpToEnd();
  } else if (anchorRow >= 0) {
    const int64_t offset = std::min<int64_t>(anchorOffset, heights_[size_t(anchorRow)]);
    verticalScrollBar()->setValue(ScrollMax(tops_[size_t(anchorRow)] + offset));
  }
  viewport()->update();
}

// ---- rows -------------------------------------------------------------------

int CListBoxEx::AddRow(const QString& text, MsgItemPtr item) { return store_->Append(text, std::move(item)); }

void CListBoxEx::RowAppended(int row, bool media) {
  // First, so that the scroll bars' repaints for this row wait with it.
  RepaintRows();
  heights_.push_back(0);
  heights_.back() = TextHeight(row);
  if (media) heights_.back() = MediaHeight(row);
  tops_.push_back(tops_.back() + heights_.back());
  extent_ = std::max(extent_, store_->At(row).stringWidth);
  UpdateScrollBars();
  if (!following_ && marker_->isHidden()) {
    marker_->show();
    PlaceMarker();
  }
}

void CListBoxEx::SetItemHeight(int row) {
  if (row < 0 || row >= Count()) return;
  SetHeight(row, MediaHeight(row));
  UpdateScrollBars();
  viewport()->update();
}

void CListBoxEx::ShareRows(std::shared_ptr<RowStore> store) {
  if (!store || store == store_) return;
  store_->RemoveObserver(this);
  store_ = std::move(store);
  // Shaped in this list's font (the lists of one store share theirs), told to the others.
  store_->SetFont(font());
  store_->AddObserver(this);
  selected_ = -1;
  following_ = true;
  marker_->hide();
  heights_.clear();
  Remeasure(true);
  JumpToEnd();
}

void CListBoxEx::RemoveRow(int row) { store_->Remove(row); }

void CListBoxEx::RowRemoved(int row) {
  heights_.erase(heights_.begin() + row);
  RebuildTops(row);
  if (selected_ == row) selected_ = -1;
  else if (selected_ > row) --selected_;
  RecomputeExtent();
  UpdateScrollBars();
  viewport()->update();
}

void CListBoxEx::Clear() { store_->Clear(); }

void CListBoxEx::RowsCleared() {
  heights_.clear();
  tops_.assign(1, 0);
  selected_ = -1;
  extent_ = 0;
  following_ = true;
  marker_->hide();
  UpdateScrollBars();
  viewport()->update();
}

void CListBoxEx::RowsReshaped() { Remeasure(true); }

void CListBoxEx::RecomputeExtent() {
  extent_ = 0;
  for (int i = 0; i < store_->Count(); ++i) extent_ = std::max(extent_, store_->At(i).stringWidth);
}

void CListBoxEx::ScrollToEnd() {
  if (following_) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CListBoxEx::JumpToEnd() {
  following_ = true;
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  marker_->hide();
}

QWidget* CListBoxEx::NewRowsMarker() const { return marker_; }

bool CListBoxEx::RepaintHeld() const { return throttle_->Holding(); }

void CListBoxEx::RepaintRows() {
  if (throttle_->Admit()) {
    viewport()->update();
    return;
  }
  // Held: the scroll bars, which every row moves, repaint at the frame's end as well.
  verticalScrollBar()->setUpdatesEnabled(false);
  if (horizontal_extent_) horizontalScrollBar()->setUpdatesEnabled(false);
}

void CListBoxEx::OnFrameDue() {
  verticalScrollBar()->setUpdatesEnabled(true);
  if (horizontal_extent_) horizontalScrollBar()->setUpdatesEnabled(true);
  viewport()->update();
}

// Every change of the view, by the reader or by the list: at the bottom the view
// follows new rows again and the marker has nothing left to offer.
void CListBoxEx::OnScrolled() {
  following_ = AtEnd();
  if (following_) marker_->hide();
}

void CListBoxEx::PlaceMarker() { PlaceNewRowsMarker(marker_); }

int CListBoxEx::Count() const { return int(heights_.size()); }

QString CListBoxEx::RowText(int row) const { return row >= 0 && row < Count() ? store_->At(row).text : QString(); }

MsgItemPtr CListBoxEx::RowItem(int row) const { return row >= 0 && row < Count() ? store_->At(row).item : nullptr; }

int CListBoxEx::RowHeight(int row) const { return row >= 0 && row < Count() ? heights_[size_t(row)] : 0; }

int64_t CListBoxEx::RowTop(int row) const { return tops_[size_t(std::clamp(row, 0, Count()))]; }

int CListBoxEx::RowAt(const QPoint& p) const {
  if (p.y() < 0 || p.y() >= viewport()->height()) return -1;
  const int64_t y = int64_t(verticalScrollBar()->value()) + p.y();
  if (heights_.empty() || y >= tops_.back()) return -1;
  return int(std::upper_bound(tops_.begin(), tops_.end(), y) - tops_.begin()) - 1;
}

int CListBoxEx::SelectedRow() const { return selected_; }

void CListBoxEx::SetSelectedRow(int row) {
  selected_ = row >= 0 && row < Count() ? row : -1;
  viewport()->update();
}

void CListBoxEx::SetOwnId(uint32_t id) {
  own_id_ = id;
  viewport()->update();
}

uint32_t CListBoxEx::OwnId() const { return own_id_; }

int CListBoxEx::HorizontalExtent() const { return extent_; }

int CListBoxEx::ClientWidth() const { return width_; }

// ---- scrolling and painting ---------------------------------------------------

void CListBoxEx::UpdateScrollBars() {
  QScrollBar* v = verticalScrollBar();
  const int page = viewport()->height();
  v->setPageStep(std::max(page, 1));
  v->setSingleStep(std::max(int(std::ceil(metrics_->Empty().ascent + metrics_->Empty().descent)), 1) +
                   rowgeom::kRowPadding);
  SetVerticalRange(ScrollMax(tops_.back() - page));
  // Rows added or grown at the bottom scroll into view; a reader's place stays.
  if (following_) v->setValue(v->maximum());
  if (horizontal_extent_) {
    QScrollBar* h = horizontalScrollBar();
    h->setPageStep(std::max(viewport()->width(), 1));
    h->setSingleStep(8);
    h->setRange(0, std::max(extent_ - viewport()->width(), 0));
  }
}

void CListBoxEx::SetVerticalRange(int max) {
  QScrollBar* v = verticalScrollBar();
  if (v->maximum() == max && v->minimum() == 0) return;
  // Every change of the range queues the scroll area's check whether the bar is
  // needed, so a burst of rows would queue one per row and list. One check per
  // turn of the event loop sees the last range all the same. Quiet only where
  // the value stays, so that no change of it goes unannounced.
  const bool quiet = range_check_queued_ && max >= v->value();
  if (!quiet) {
    range_check_queued_ = true;
    // Queued before the scroll area's check, so that a range changed by the check itself is checked again.
    QMetaObject::invokeMethod(
        this, [this] { range_check_queued_ = false; }, Qt::QueuedConnection);
  }
  const QSignalBlocker blocker(quiet ? v : nullptr);
  v->setRange(0, max);
}

bool CListBoxEx::AtEnd() const { return verticalScrollBar()->value() >= verticalScrollBar()->maximum(); }

void CListBoxEx::scrollContentsBy(int, int) {
  // A scroll by rows held for the frame is painted with them.
  if (!throttle_->Holding()) viewport()->update();
}

RowPaint CListBoxEx::PaintArgs(int row, const QRect& rect, QString* display) const {
  const RowStore::Row& r = store_->At(row);
  RowPaint p;
  p.rect = rect;
  p.item = r.item.get();
  if (!p.item || p.item->kind == ItemText || p.item->kind == ItemUpload) {
    *display = DisplayText(r.text);
    p.display = display;
    p.wrap = &r.wrap;
  }
  p.selected = row == selected_;
  p.own = IsOwnRow(p.item, own_id_);
  p.enabled = isEnabled();
  return p;
}

PictureProblem CListBoxEx::PictureProblemAt(int row) const {
  if (row < 0 || row >= Count()) return PictureProblem::kNone;
  const MsgItem* item = store_->At(row).item.get();
  if (!item || item->kind != ItemPicture) return PictureProblem::kNone;
  return PictureRowThumbnail(*item, width_, *thumbs_).problem;
}

void CListBoxEx::RenderRow(QPainter& painter, int row, const QRect& rect) const {
  if (row < 0 || row >= Count()) return;
  QString display;
  painter.save();
  painter.setClipRect(rect);
  PaintRow(painter, PaintArgs(row, rect, &display), colours_, *metrics_, *thumbs_);
  painter.restore();
}

void CListBoxEx::paintEvent(QPaintEvent* event) {
  throttle_->Painted();
  if (heights_.empty()) return;
  QPainter painter(viewport());
  const QRect dirty = event->rect();
  const int64_t scrollY = verticalScrollBar()->value();
  const int x = horizontal_extent_ ? -horizontalScrollBar()->value() : 0;
  // Only the rows that meet the dirty area: the first found by binary search on the row tops.
  int64_t y = scrollY + dirty.top();
  int first = int(std::upper_bound(tops_.begin(), tops_.end(), y) - tops_.begin()) - 1;
  for (int i = std::max(first, 0); i < Count() && tops_[size_t(i)] < scrollY + dirty.bottom() + 1; ++i) {
    const QRect rect(x, int(tops_[size_t(i)] - scrollY), width_, heights_[size_t(i)]);
    RenderRow(painter, i, rect);
  }
  // While the list has the keyboard focus, the row with the caret (the selected
  // row, else the first) carries the dotted focus rectangle, drawn inverting.
  const int caret = selected_ >= 0 ? selected_ : 0;
  if (hasFocus() && caret < Count()) {
    const QRect rect(x, int(tops_[size_t(caret)] - scrollY), width_, heights_[size_t(caret)]);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
  }
}

void CListBoxEx::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void CListBoxEx::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void CListBoxEx::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (viewport()->width() != width_) Remeasure(false);
  else UpdateScrollBars();
  PlaceMarker();
}

void CListBoxEx::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    metrics_ = std::make_unique<GlyphMetrics>(font());
    // Reshaping tells every list of the store, this one included.
    if (store_->Font() != font()) store_->SetFont(font());
    else Remeasure(true);
  } else if (event->type() == QEvent::PaletteChange) {
    colours_ = ListColours(palette());
    viewport()->update();
  } else if (event->type() == QEvent::EnabledChange) {
    viewport()->update();
  }
}

void CListBoxEx::mousePressEvent(QMouseEvent* event) {
  const int row = RowAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && row >= 0) {
    SetSelectedRow(row);
    emit SelectionChanged(row);
  } else if (event->button() == Qt::RightButton) {
    // The context menu that follows acts on the selected row, so it must be the row
    // the user pointed at. Not reported: a right click opens no picture and plays no clip.
    SetSelectedRow(row);
  }
  QAbstractScrollArea::mousePressEvent(event);
}

void CListBoxEx::keyPressEvent(QKeyEvent* event) {
  // Up, Down, Home and End move the selection as in any list box, and report it as a click does.
  const int last = Count() - 1;
  int row = -1;
  switch (event->key()) {
    case Qt::Key_Up:
      row = std::max(selected_ - 1, 0);
      break;
    case Qt::Key_Down:
      row = selected_ < 0 ? 0 : std::min(selected_ + 1, last);
      break;
    case Qt::Key_Home:
      row = 0;
      break;
    case Qt::Key_End:
      row = last;
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  event->accept();
  if (last < 0 || row == selected_) return;
  SetSelectedRow(row);
  // Scrolled just far enough for the whole row to show.
  QScrollBar* v = verticalScrollBar();
  const int64_t top = tops_[size_t(row)], bottom = tops_[size_t(row) + 1];
  if (top < v->value()) v->setValue(ScrollMax(top));
  else if (bottom > v->value() + viewport()->height()) v->setValue(ScrollMax(bottom - viewport()->height()));
  emit SelectionChanged(row);
}

void CListBoxEx::contextMenuEvent(QContextMenuEvent* event) {
  emit ContextMenuRequested(event->globalPos());
  event->accept();
}

}  // namespace dodori
