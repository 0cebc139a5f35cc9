/*
 * Builds a bar from a list of items, paints them off-screen and turns mouse input into command ids
 * for the listeners. A strip has to be added before the buttons and labels that use it, since
 * those keep a plain pointer to it. The mouse handlers share pressed_ and the button states, and
 * the next paint picks the strip row from the state. A command runs listener code that may delete
 * the bar, so the alive_ token is checked before members are used again.
 */
#include "ToolBarWindow.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QPainter>

#include "BitmapSurface.h"

namespace dodori {

void CToolBarWindow::ItemButton::Draw(QPainter& painter, int) const {
  if (strip != nullptr) strip->DrawCell(painter, x, y, column, Row());
}

// A strip with too few rows falls back to row 0. With two rows a hovered button shows row 1 and a
// pressed one row 0; with three, pressed and chosen share row 2.
int CToolBarWindow::ItemButton::Row() const {
  const int rows = strip != nullptr ? strip->Rows() : 0;
  if (state == kHovered && rows >= 2) return 1;
  if ((state == kPressed || state == kChosen) && rows >= 3) return 2;
  return 0;
}

void CToolBarWindow::ItemLabel::Draw(QPainter& painter, int) const {
  if (strip != nullptr) strip->DrawWhole(painter, x, y);
}

CToolBarWindow::CToolBarWindow() = default;

CToolBarWindow::~CToolBarWindow() {
  // The window goes before the items and strips its events would reach.
  CloseWindow();
}

bool CToolBarWindow::Create(int width, QWidget* parent) {
  if (parent == nullptr) return false;
  // Listeners added before this call are dropped here, so AddListener belongs after Create.
  listeners_.clear();
  listeners_.emplace_back(parent);
  // The result is not checked: without the picture, DrawItems leaves the background out and still
  // draws the items.
  background_.Load(QStringLiteral("screen/back.png"), 1, 2, 26, 1);
  return CToolWindow::Create(ToolWindowStyle::Child | ToolWindowStyle::Visible | ToolWindowStyle::ClipSiblings, 0, 0,
                             width, kHeight, parent, ToolWindowExStyle::None);
}

int CToolBarWindow::AddStrip(const QString& relativePath, int columns, int width, int height, int rows) {
  auto strip = std::make_unique<ImageStrip>();
  if (!strip->Load(relativePath, columns, width, height, rows)) return -1;
  // Growing the vector moves only the owning pointers, not the strips, so the raw pointers held by
  // items stay valid.
  strips_.push_back(std::move(strip));
  return 0;
}

int CToolBarWindow::AddStrip(const QImage& image, int columns, int width, int height, int rows) {
  auto strip = std::make_unique<ImageStrip>();
  if (!strip->Load(image, columns, width, height, rows)) return -1;
  strips_.push_back(std::move(strip));
  return 0;
}

// The width counts towards ItemsWidth() wherever x puts the button, so it shifts items placed
// later by the running sum.
void CToolBarWindow::AddButton(int x, int y, int width, int height, int commandId, int column) {
  if (strips_.empty()) return;
  items_.push_back(std::make_unique<ItemButton>(x, y, width, height, commandId, column, strips_.back().get()));
}

void CToolBarWindow::AddNextButton(int commandId, int column) {
  if (strips_.empty()) return;
  const ImageStrip& strip = *strips_.back();
  // After items 26 and 50 px wide, the next button starts at x = 76.
  AddButton(ItemsWidth(), 0, strip.CellWidth(), strip.CellHeight(), commandId, column);
}

void CToolBarWindow::AddLabel(int stripIndex) {
  // With three strips, -1 becomes 2; with none it stays -1 and the range check below returns.
  if (stripIndex < 0) stripIndex = int(strips_.size()) - 1;
  if (stripIndex < 0 || stripIndex >= int(strips_.size())) return;
  const ImageStrip* strip = strips_[stripIndex].get();
  items_.push_back(std::make_unique<ItemLabel>(ItemsWidth(), 0, strip->Width(), strip->Height(), strip));
}

void CToolBarWindow::AddList() {
  QWidget* window = Window();
  if (window == nullptr) return;
  // The window owns the control and deletes it with itself; the item only watches it through a
  // QPointer.
  auto* combo = new QComboBox(window);
  combo->setEditable(false);
  combo->setObjectName(QStringLiteral("Simple"));
  combo->setProperty("controlId", kListControlId);
  combo->setMaxVisibleItems(10);
  combo->setFocusPolicy(Qt::NoFocus);
  const int x = ItemsWidth();
  // A hint of 22 in a 26 px window gives y = 2; a hint of 30 is cut to 26 and gives y = 0.
  const int height = std::min(combo->sizeHint().height(), window->height());
  combo->setGeometry(x, (window->height() - height) / 2, kListWidth, height);
  combo->show();
  auto item = std::make_unique<ItemComboBox>(x, combo->y(), kListWidth, height);
  item->control = combo;
  items_.push_back(std::move(item));
  // Only a choice of the user is a command, as with the platform's list.
  std::weak_ptr<int> alive = alive_;
  // The control is deleted later than the bar may be, because CloseWindow() defers the deletion;
  // the weak token keeps the lambda from using a bar that is gone.
  QObject::connect(combo, &QComboBox::activated, combo, [this, alive](int) {
    if (!alive.expired()) OnListSelection();
  });
}

namespace {

// The id alone is not enough, as a button may also be given 400; the kind check is what makes the
// cast valid.
CToolBarWindow::ItemComboBox* ListItem(const std::vector<std::unique_ptr<CToolBarWindow::ItemBase>>& items) {
  for (const auto& item : items)
    if (item->id == CToolBarWindow::kListCommand && item->kind == CToolBarWindow::kList)
      return static_cast<CToolBarWindow::ItemComboBox*>(item.get());
  return nullptr;
}

}  // namespace

void CToolBarWindow::SetListEntries(const QStringList& entries) {
  ItemComboBox* list = ListItem(items_);
  if (list == nullptr) return;
  list->entries = entries;
  if (list->control) {
    // Qt selects the first entry when items go into an empty combo box, so a non-empty list has a
    // selection after this.
    list->control->clear();
    list->control->addItems(entries);
  }
}

// Sends no command, because setCurrentIndex does not emit activated.
void CToolBarWindow::SelectListEntry(const QString& text) {
  ItemComboBox* list = ListItem(items_);
  if (list == nullptr || !list->control) return;
  list->control->setCurrentIndex(int(list->entries.indexOf(text)));  // -1 clears the selection
}

std::optional<QString> CToolBarWindow::SelectedListEntry() const {
  ItemComboBox* list = ListItem(items_);
  if (list == nullptr || !list->control) return std::nullopt;
  const int index = list->control->currentIndex();
  if (index < 0 || index >= list->entries.size()) return std::nullopt;
  return list->entries[index];
}

QComboBox* CToolBarWindow::ListControl() const {
  ItemComboBox* list = ListItem(items_);
  return list != nullptr ? list->control.data() : nullptr;
}

void CToolBarWindow::AddListener(QWidget* listener) {
  // Duplicates are kept: a widget added twice receives each command twice.
  if (listener != nullptr) listeners_.emplace_back(listener);
}

// The first item added wins when ids repeat. Labels carry the id -1, so looking up -1 finds the
// first label.
CToolBarWindow::ItemBase* CToolBarWindow::FindItem(int commandId) const {
  for (const auto& item : items_)
    if (item->id == commandId) return item.get();
  return nullptr;
}

CToolBarWindow::ItemButton* CToolBarWindow::FindButton(int commandId) const {
  ItemBase* item = FindItem(commandId);
  return item != nullptr && item->kind == kButton ? static_cast<ItemButton*>(item) : nullptr;
}

// Labels and the list are hits too, so callers check the kind before they cast. Where items
// overlap, the one added first is returned.
CToolBarWindow::ItemBase* CToolBarWindow::HitTest(int x, int y) const {
  for (const auto& item : items_)
    if (item->Contains(x, y)) return item.get();
  return nullptr;
}

void CToolBarWindow::ResetStates(bool force) {
  for (const auto& item : items_) {
    if (item->kind != kButton) continue;
    auto* button = static_cast<ItemButton*>(item.get());
    if (force || button->state != kChosen) button->state = kNormal;
  }
  Repaint();
}

// Other buttons keep their states, so an exclusive choice needs ResetStates(true) first. The mouse
// handlers never set kChosen; it is left to callers.
void CToolBarWindow::SetButtonState(int commandId, int state) {
  if (ItemButton* button = FindButton(commandId)) {
    button->state = state;
    Repaint();
  }
}

int CToolBarWindow::ItemsWidth() const {
  int width = 0;
  for (const auto& item : items_) width += item->width;
  return width;
}

void CToolBarWindow::DrawItems(QPainter& painter, int width, int height) {
  // The background is stretched under the items, so that no part of the bar
  // (above and below the list) stays black.
  if (background_.IsLoaded())
    painter.drawImage(QRect(0, 0, width, height), background_.Image(),
                      QRect(0, 0, background_.Width(), background_.Height()));
  for (int i = 0; i < int(items_.size()); ++i) items_[i]->Draw(painter, i);
}

void CToolBarWindow::OnCommand(int commandId) {
  // Both locals outlive the bar if a listener deletes it, and the copied list keeps the loop valid
  // when a listener calls AddListener.
  const std::vector<QPointer<QWidget>> listeners = listeners_;
  const std::weak_ptr<int> alive = alive_;
  for (const QPointer<QWidget>& listener : listeners) {
    if (listener) SendToolCommand(listener, this, commandId);
    if (alive.expired()) return;  // a listener deleted this bar
  }
}

bool CToolBarWindow::WindowProc(QWidget* window, QEvent* event) {
  switch (event->type()) {
    case QEvent::Paint:
      Paint(window);
      return true;
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      OnMouseMove(window, mouse->position().toPoint(), mouse->buttons() & Qt::LeftButton);
      return true;
    }
    case QEvent::MouseButtonPress:
    // Qt reports the second press of a quick pair as a double click; without this case that press
    // would be lost.
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) OnLeftDown(window, mouse->position().toPoint());
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) OnLeftUp(window, mouse->position().toPoint());
      return true;
    }
    case QEvent::Leave:
      OnLeave();
      return true;
    default:
      return DefaultProc(window, event);
  }
}

void CToolBarWindow::OnMouseMove(QWidget*, QPoint pos, bool leftDown) {
  // While the button is held, no other item lights up; only the pressed one switches between
  // pressed and normal as the pointer leaves and re-enters it.
  if (leftDown) {
    // The look follows at the next repaint.
    if (pressed_ != nullptr && pressed_->state != kChosen)
      pressed_->state = HitTest(pos.x(), pos.y()) == pressed_ ? kPressed : kNormal;
    return;
  }
  // Qt reports the pointer leaving on its own; the flag only keeps the order of events.
  if (leave_tracking_needed_) leave_tracking_needed_ = false;
  ItemBase* item = HitTest(pos.x(), pos.y());
  if (item == nullptr || item->kind != kButton) return;
  auto* button = static_cast<ItemButton*>(item);
  if (button->state == kChosen) return;
  // The reset has to come first, or it would wipe the hover state set next.
  ResetStates(false);
  button->state = kHovered;
  Repaint();
}

void CToolBarWindow::OnLeftDown(QWidget*, QPoint pos) {
  // Qt keeps the pointer grabbed by the pressed widget until the release.
  ItemBase* item = HitTest(pos.x(), pos.y());
  if (item == nullptr || item->kind != kButton) return;
  auto* button = static_cast<ItemButton*>(item);
  // A chosen button keeps its look but is still recorded in pressed_, so its release sends the
  // command again.
  if (button->state != kChosen) {
    button->state = kPressed;
    Repaint();
  }
  pressed_ = button;
}

void CToolBarWindow::OnLeftUp(QWidget*, QPoint pos) {
  if (pressed_ == nullptr) return;
  // The hit test decides only the look, not whether the command is sent. The state is set before
  // the command so that one given by a listener, such as kChosen, is not overwritten.
  if (pressed_->state != kChosen) pressed_->state = HitTest(pos.x(), pos.y()) == pressed_ ? kHovered : kNormal;
  const std::weak_ptr<int> alive = alive_;
  OnCommand(pressed_->id);
  // The command may have closed the tool: then this bar touches nothing more.
  if (alive.expired() || Window() == nullptr) return;
  pressed_ = nullptr;
  Repaint();
}

void CToolBarWindow::OnLeave() {
  leave_tracking_needed_ = true;
  ResetStates(false);
}

void CToolBarWindow::OnListSelection() {
  const std::weak_ptr<int> alive = alive_;
  OnCommand(kListCommand);
  if (alive.expired() || Window() == nullptr) return;
  // Gives the keyboard back to the parent after the list was used. It runs after the command,
  // hence the check that the window still exists.
  if (QWidget* parent = Window()->parentWidget()) {
    parent->activateWindow();
    parent->setFocus(Qt::OtherFocusReason);
  }
}

void CToolBarWindow::Repaint() {
  // update() only schedules a paint, so several state changes in one event are merged. Without a
  // window the states still change.
  if (QWidget* window = Window()) window->update();
}

void CToolBarWindow::Paint(QWidget* window) {
  BitmapSurface surface;
  if (!surface.EnsureSize(window)) return;
  {
    // The inner scope ends this painter before the finished image is copied to the window.
    QPainter painter(&surface.Image());
    DrawItems(painter, surface.Width(), surface.Height());
  }
  PaintToWindow(window, surface);
}

}  // namespace dodori
