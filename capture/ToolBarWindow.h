// A skinned tool bar: one row of buttons, labels and at most one list, drawn
// from ImageStrips, in a child window 26 px tall.
//
// Commands: a released button (or a new list selection, id 400) calls
// OnCommand(id), which sends TWM_COMMAND (sender this bar, lparam the id) to
// every listener in list order, each delivery finished before the next; the
// parent given to Create is the first listener. A listener may close or
// delete the bar while it handles the command: the bar then touches nothing
// more (the remaining listeners are skipped once the bar object is gone).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>
#include <QStringList>

#include "ImageStrip.h"
#include "ToolWindow.h"

class QComboBox;
class QPainter;

namespace dodori {

class CToolBarWindow : public CToolWindow {
public:
  static constexpr int kHeight = 26;
  static constexpr int kListCommand = 400;
  static constexpr int kListControlId = 1001;
  static constexpr int kListWidth = 50;

  enum ItemKind { kButton = 0, kLabel = 1, kList = 2 };
  enum ButtonState { kNormal = 0, kHovered = 1, kPressed = 2, kChosen = 3 };

  struct ItemBase {
    ItemBase(int kind_, int x_, int y_, int width_, int height_, int id_)
        : kind(kind_), x(x_), y(y_), width(width_), height(height_), id(id_) {}
    virtual ~ItemBase() = default;
    virtual void Draw(QPainter& painter, int index) const = 0;
    bool Contains(int px, int py) const { return x <= px && px < x + width && y <= py && py < y + height; }
    int kind, x, y, width, height, id;
  };
  struct ItemButton : ItemBase {
    ItemButton(int x_, int y_, int w_, int h_, int id_, int column_, const ImageStrip* strip_)
        : ItemBase(kButton, x_, y_, w_, h_, id_), column(column_), strip(strip_) {}
    void Draw(QPainter& painter, int index) const override;
    // The strip row that shows the current state.
    int Row() const;
    int state = kNormal;
    int column;
    const ImageStrip* strip;  // owned by the bar
  };
  struct ItemLabel : ItemBase {
    ItemLabel(int x_, int y_, int w_, int h_, const ImageStrip* strip_)
        : ItemBase(kLabel, x_, y_, w_, h_, -1), strip(strip_) {}
    void Draw(QPainter& painter, int index) const override;
    const ImageStrip* strip;
  };
  struct ItemComboBox : ItemBase {
    ItemComboBox(int x_, int y_, int w_, int h_) : ItemBase(kList, x_, y_, w_, h_, kListCommand) {}
    void Draw(QPainter&, int) const override {}  // the list control draws itself
    QStringList entries;
    QPointer<QComboBox> control;
  };

  CToolBarWindow();
  ~CToolBarWindow() override;

  // A visible child window of parent at (0, 0), width x 26; listeners := [parent];
  // loads the background skin. False without a parent.
  bool Create(int width, QWidget* parent);
  // Slot 4: draws every item in item order (the painter is on the bar's surface).
  virtual void DrawItems(QPainter& painter, int width, int height);
  // Slot 5: TWM_COMMAND to every listener, in order (see above).
  virtual void OnCommand(int commandId);

  // Adds a skin strip from the skin folder: 0, or -1 when the file cannot be
  // loaded (the strip is then not added and later buttons use the previous one).
  int AddStrip(const QString& relativePath, int columns, int width, int height, int rows);
  // The same with an image already decoded.
  int AddStrip(const QImage& image, int columns, int width, int height, int rows);
  // A button in state 0 on the last added strip; nothing when no strip was added.
  void AddButton(int x, int y, int width, int height, int commandId, int column);
  // A button laid out by the builder's rule: x = sum of the item widths so far,
  // y = 0, the last strip's cell size.
  void AddNextButton(int commandId, int column);
  // A label of a strip (index, or -1 for the last added) at x = sum of item
  // widths, y = 0, the strip's size; nothing for no such strip.
  void AddLabel(int stripIndex = -1);
  // The drop-down list (no edit field, no sorting) at x = sum of item widths,
  // 50 px wide, centred vertically. Needs the bar's window.
  void AddList();
  void SetListEntries(const QStringList& entries);
  // Selects the first entry equal to text, or clears the selection.
  void SelectListEntry(const QString& text);
  std::optional<QString> SelectedListEntry() const;

  void AddListener(QWidget* listener);
  ItemBase* FindItem(int commandId) const;
  ItemButton* FindButton(int commandId) const;
  ItemBase* HitTest(int x, int y) const;
  // Every button not chosen (every button with force) back to normal; repaints.
  void ResetStates(bool force);
  // Sets a button's state and repaints; nothing for an unknown id.
  void SetButtonState(int commandId, int state);

  // Sum of the widths of all items so far.
  int ItemsWidth() const;
  int StripCount() const { return int(strips_.size()); }
  const std::vector<std::unique_ptr<ItemBase>>& Items() const { return items_; }
  QComboBox* ListControl() const;

  bool WindowProc(QWidget* window, QEvent* event) override;

private:
  void OnMouseMove(QWidget* window, QPoint pos, bool leftDown);
  void OnLeftDown(QWidget* window, QPoint pos);
  void OnLeftUp(QWidget* window, QPoint pos);
  void OnLeave();
  void OnListSelection();
  void Paint(QWidget* window);
  void Repaint();

  ItemButton* pressed_ = nullptr;
  std::vector<std::unique_ptr<ImageStrip>> strips_;
  std::vector<std::unique_ptr<ItemBase>> items_;
  std::vector<QPointer<QWidget>> listeners_;
  bool leave_tracking_needed_ = true;
  ImageStrip background_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // watched across OnCommand
};

}  // namespace dodori
