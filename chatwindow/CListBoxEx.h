#pragma once
// A message list: rows of a display text and a shared MsgItem, each measured
// once per width and drawn by kind. The rows live in a RowStore, which other
// lists may show as well; the list keeps only its own heights. Appending and scrolling cost nothing in the
// number of rows already there. At the bottom the view follows new rows; a
// reader who scrolled up keeps the place, and a marker offers the new rows.

#include <QAbstractScrollArea>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "MsgItem.h"
#include "RowPainter.h"
#include "RowStore.h"
#include "WrappedText.h"

class QPushButton;

namespace dodori {

class GlyphMetrics;
class RepaintThrottle;
class ThumbnailCache;

class CListBoxEx : public QAbstractScrollArea, private RowStore::Observer {
  Q_OBJECT
public:
  explicit CListBoxEx(QWidget* parent = nullptr, bool horizontalExtent = false);
  ~CListBoxEx() override;

  // Adds a row at the end of the store, measured by the text rule (media rows:
  // call SetItemHeight after); every list of the store shows it.
  int AddRow(const QString& text, MsgItemPtr item);
  // Corrects the height of a picture or voice row in this list by the media rules.
  void SetItemHeight(int row);
  // The rows this list shows; a new list has a store of its own.
  const std::shared_ptr<RowStore>& Rows() const { return store_; }
  // Shows the rows of `store` from now on, each measured for this list's width
  // by the text and then the media rules; the selection goes, the view is at the end.
  void ShareRows(std::shared_ptr<RowStore> store);
  // Removes a row from the store, in every list of it.
  void RemoveRow(int row);
  // Removes every row of the store; the horizontal extent becomes 0.
  void Clear();
  // After rows were added: at the bottom the view shows the new last row; while the
  // reader has scrolled up it stays where it is, and the new-rows marker shows.
  void ScrollToEnd();
  // Shows the last row at the bottom whatever the view; from then on it follows new rows.
  void JumpToEnd();
  // The "有新消息" marker at the bottom of the list: shown when rows arrive while the
  // reader has scrolled up, hidden once the view is at the bottom; a click scrolls there.
  QWidget* NewRowsMarker() const;
  // Rows added in a display frame that has painted already wait for its end to be
  // painted (at most RepaintThrottle::kFrameMs); true while some wait.
  bool RepaintHeld() const;

  int Count() const;
  QString RowText(int row) const;
  MsgItemPtr RowItem(int row) const;
  int RowHeight(int row) const;
  // Top of the row in the list's content, 0 for the first row; Count() gives the content height.
  int64_t RowTop(int row) const;
  // The row under a point of the viewport, -1 for none.
  int RowAt(const QPoint& viewportPos) const;
  // -1 when no row is selected.
  int SelectedRow() const;
  void SetSelectedRow(int row);

  void SetOwnId(uint32_t id);
  uint32_t OwnId() const;
  // Largest string width (+3) over the rows, the featured list's horizontal extent.
  int HorizontalExtent() const;
  int ClientWidth() const;

  // Why the picture of a picture row stands as a placeholder in this list; kNone
  // when it shows (or is still being fetched) and for other rows.
  PictureProblem PictureProblemAt(int row) const;

  // Draws one row into `painter` at `rect`, as the list would; for thumbnails of rows.
  void RenderRow(QPainter& painter, int row, const QRect& rect) const;

signals:
  // The selection changed by a click or the arrow keys (row -1: none). A click on the
  // selected row reports it again.
  void SelectionChanged(int row);
  // Right button inside the list, at `globalPos`. A right click first selects the row
  // under the pointer (none below the last row), without reporting it as a click.
  void ContextMenuRequested(const QPoint& globalPos);

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

private:
  void RowAppended(int row, bool media) override;
  void RowRemoved(int row) override;
  void RowsCleared() override;
  void RowsReshaped() override;

  // Why a row's height is computed: on adding it (text rule), by SetItemHeight
  // (media rules), or again for a new width or font (text and picture rows).
  int TextHeight(int row) const;
  int MediaHeight(int row) const;
  int RemeasuredHeight(int row) const;
  void SetHeight(int row, int height);
  void RebuildTops(int from);
  void Remeasure(bool reanalyse);
  void RecomputeExtent();
  void UpdateScrollBars();
  void SetVerticalRange(int max);
  bool AtEnd() const;
  void OnScrolled();
  void PlaceMarker();
  // Paints what rows added or scrolled in changed: now, or at the end of the frame.
  void RepaintRows();
  void OnFrameDue();
  RowPaint PaintArgs(int row, const QRect& rect, QString* display) const;

  const bool horizontal_extent_;
  std::unique_ptr<GlyphMetrics> metrics_;
  std::unique_ptr<ThumbnailCache> thumbs_;
  std::unique_ptr<RepaintThrottle> throttle_;
  RowColours colours_;
  std::shared_ptr<RowStore> store_;
  std::vector<int> heights_;      // this list's height of each row of the store
  std::vector<int64_t> tops_{0};  // tops_[i] is row i's top; tops_.back() the content height
  int width_ = 0;                 // client width the heights are measured for
  int extent_ = 0;
  int selected_ = -1;
  uint32_t own_id_ = 0xFFFFFFFFu;
  bool range_check_queued_ = false;  // a range change has queued the scroll area's check
  bool following_ = true;            // the view stays at the bottom as rows are added
  QPushButton* marker_ = nullptr;
};

}  // namespace dodori
