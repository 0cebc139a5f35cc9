/*
 * Keeps the rows and tells the registered observers about each change. New text and a font change
 * both go through the same shaping step, so a row's wrap data and extent match the current font.
 * The row vector is updated before the observers are called, so a callback that reads the store
 * sees the new state.
 */
#include "RowStore.h"

#include <algorithm>

namespace dodori {

namespace {
constexpr int kExtentPad = 3;  // string width + 3, as list boxes without tab stops measure it
}  // namespace

RowStore::RowStore(const QFont& font) : font_(font), metrics_(std::make_unique<GlyphMetrics>(font)) {}

RowStore::~RowStore() = default;

void RowStore::Shape(Row& row) {
  row.wrap = AnalyseText(DisplayText(row.text), *metrics_);
  // Rounds 1/64 px up to whole pixels before padding: a width of 130 gives (130 + 63) / 64 = 3,
  // plus 3 is 6.
  row.stringWidth = int((row.wrap.width + 63) / 64) + kExtentPad;
}

int RowStore::Append(const QString& text, MsgItemPtr item, bool media) {
  Row r;
  r.text = text;
  r.item = std::move(item);
  Shape(r);
  rows_.push_back(std::move(r));
  const int row = Count() - 1;
  for (Observer* o : observers_) o->RowAppended(row, media);
  return row;
}

void RowStore::Remove(int row) {
  if (row < 0 || row >= Count()) return;
  rows_.erase(rows_.begin() + row);
  // The index is the row's former place; after removing the last row it equals Count().
  for (Observer* o : observers_) o->RowRemoved(row);
}

void RowStore::Clear() {
  rows_.clear();
  for (Observer* o : observers_) o->RowsCleared();
}

void RowStore::SetFont(const QFont& font) {
  if (font == font_) return;
  font_ = font;
  // The old cache holds measurements of the old font, so it is replaced before any row is shaped
  // again.
  metrics_ = std::make_unique<GlyphMetrics>(font);
  for (Row& r : rows_) Shape(r);
  for (Observer* o : observers_) o->RowsReshaped();
}

void RowStore::AddObserver(Observer* observer) {
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) observers_.push_back(observer);
}

void RowStore::RemoveObserver(Observer* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

}  // namespace dodori
