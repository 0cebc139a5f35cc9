#pragma once
// A message list: rows of a display text and a shared MsgItem, each measured
// once per width and drawn by kind. Appending and scrolling cost nothing in the
// number of rows already there.

#include <QAbstractScrollArea>
#include <QString>
#include <cstdint>
#include <vector>

#include "MsgItem.h"

class CListBoxEx : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit CListBoxEx(QWidget* parent = nullptr, bool horizontalExtent = false);

  // Adds a row at the end, measured by the text rule (media rows: call SetItemHeight after).
  int AddRow(const QString& text, MsgItemPtr item);
  // Corrects the height of a picture or voice row by the media rules.
  void SetItemHeight(int row);
  // Empties this list and copies every row of `source` with the same records.
  void MirrorList(const CListBoxEx& source);
  void RemoveRow(int row);
  void ScrollToEnd();

  int Count() const;
  QString RowText(int row) const;
  MsgItemPtr RowItem(int row) const;
  int RowHeight(int row) const;
  // -1 when no row is selected.
  int SelectedRow() const;
  void SetSelectedRow(int row);

  void SetOwnId(uint32_t id);
  uint32_t OwnId() const;
  // Largest string width (+3) over the rows, the featured list's horizontal extent.
  int HorizontalExtent() const;
  int ClientWidth() const;

signals:
  // The selection changed by a click (row -1: none).
  void SelectionChanged(int row);
  // Right button inside the list, at `globalPos`.
  void ContextMenuRequested(const QPoint& globalPos);
};
