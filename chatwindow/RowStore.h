#pragma once
// The rows of a message list, kept once however many lists show them: each
// row's text, its shared record and its shaped text, from which any width's
// wrap is arithmetic. Lists observe a store and keep only their own heights
// for their own width; a row added, removed or cleared reaches every list.

#include <QFont>
#include <QString>
#include <memory>
#include <vector>

#include "MsgItem.h"
#include "WrappedText.h"

namespace dodori {

class RowStore {
public:
  struct Row {
    QString text;
    MsgItemPtr item;
    WrapText wrap;        // shaped in the store's font
    int stringWidth = 0;  // for a list's horizontal extent
  };

  // Told of every change, in the order the observers were added.
  class Observer {
  public:
    // Row `row` (the last) was added; `media`: measured by the media rules at once.
    virtual void RowAppended(int row, bool media) = 0;
    virtual void RowRemoved(int row) = 0;
    virtual void RowsCleared() = 0;
    // Every row was shaped again in a new font.
    virtual void RowsReshaped() = 0;

  protected:
    ~Observer() = default;
  };

  explicit RowStore(const QFont& font);
  ~RowStore();
  RowStore(const RowStore&) = delete;
  RowStore& operator=(const RowStore&) = delete;

  // Adds a row at the end and returns its index.
  int Append(const QString& text, MsgItemPtr item, bool media = false);
  void Remove(int row);
  void Clear();
  // Shapes every row again when `font` is not the store's font.
  void SetFont(const QFont& font);
  const QFont& Font() const { return font_; }

  int Count() const { return int(rows_.size()); }
  // Requires 0 <= row < Count().
  const Row& At(int row) const { return rows_[size_t(row)]; }

  void AddObserver(Observer* observer);
  void RemoveObserver(Observer* observer);

private:
  void Shape(Row& row);

  QFont font_;
  std::unique_ptr<GlyphMetrics> metrics_;
  std::vector<Row> rows_;
  std::vector<Observer*> observers_;
};

}  // namespace dodori
