/*
 * Builds the tool bars and turns their commands into a chosen tool and stored settings. A command
 * arrives in `WindowProc`, and `OnCommand` sorts it by the bar that sent it: a tool button opens
 * or closes the option bar, an option button stores a value. Settings are kept as text in one map
 * by tool and kind, so they survive the option bar, which is built anew for each choice. The
 * drawing surface learns of a change by a posted message and reads the values through `ColourFor`
 * and `WidthFor`.
 */
#include "DrawerTool.h"

#include <climits>
#include <cstdlib>

#include <QKeyEvent>
#include <QPainter>

namespace dodori {

namespace {

const QString kSplit = QStringLiteral("screen/split.png");
const QString kMain = QStringLiteral("screen/main.png");
const QString kSize = QStringLiteral("screen/size.png");
const QString kColour = QStringLiteral("screen/color.png");
const QString kHead = QStringLiteral("screen/head.png");
const QString kDefaultFontSize = QStringLiteral("14");
// Includes `kDefaultFontSize`, so a text tool opened for the first time has an entry to select.
const QStringList kFontSizes = {"8", "9", "10", "11", "12", "14", "16", "18", "20", "40"};

// Must not exceed the length of `kToolPalette`: `ColourFor` checks its index against this number.
// `kSizeCount` and `kToolPenWidths` are tied in the same way.
constexpr int kColourCount = 6;
constexpr int kSizeCount = 3;

// Relies on the tool ids being consecutive, 100 to 104. Undo and the ids after it fall outside and
// are left to the other listeners.
bool IsToolCommand(int id) { return id >= kCmdRectangle && id <= kCmdText; }

// The separator: a label of a freshly added split strip, when it loads.
void AddSeparator(CToolBarWindow& bar) {
  if (bar.AddStrip(kSplit, 1, 5, 26, 1) == 0) bar.AddLabel(-1);
}

// Buttons first..first+count-1 of a strip, the one at chosen in the chosen
// state; none when the strip does not load.
void AddButtons(CToolBarWindow& bar, const QString& path, int columns, int width, int first, int count, int chosen) {
  // `AddStrip` returns 0 on success. With first 200 and count 6 the buttons get ids 200 to 205; a
  // chosen index outside 0 to 5 leaves none chosen.
  if (bar.AddStrip(path, columns, width, 78, 3) != 0) return;
  for (int i = 0; i < count; ++i) {
    bar.AddNextButton(first + i, i);
    if (i == chosen)
      if (auto* button = bar.FindButton(first + i)) button->state = CToolBarWindow::kChosen;
  }
}

// "发送" in the main skin's manner, drawn: normal, hovered and pressed, one above the other.
QImage SendButtonStrip() {
  // The height of 78 is three cells of 26. The fill is needed because a new image starts with
  // undefined pixels.
  QImage strip(CDrawerTool::kSendButtonWidth, 78, QImage::Format_ARGB32);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor fills[3] = {QColor(0, 0, 0, 0), QColor(220, 232, 248), QColor(190, 210, 238)};
  for (int row = 0; row < 3; ++row) {
    // The half pixel puts the 1 px outline on whole pixels under antialiasing. Row 1 spans y =
    // 28.5 to 49.5.
    const QRectF cell(0.5, row * 26 + 2.5, CDrawerTool::kSendButtonWidth - 1, 21);
    p.setPen(row == 0 ? Qt::NoPen : QPen(QColor(120, 150, 200), 1));
    p.setBrush(fills[row]);
    p.drawRoundedRect(cell, 3, 3);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    // Text is drawn with the pen, and the first row has set none, so the pen is chosen again here.
    p.setPen(QColor(30, 60, 120));
    p.drawText(cell, Qt::AlignCenter, QStringLiteral("发送"));
  }
  return strip;
}

}  // namespace

CDrawerTool::CDrawerTool() = default;

CDrawerTool::~CDrawerTool() {
  CloseWindow();
  option_bar_.reset();
  main_bar_.reset();
}

// Can run again: the option bar and chosen tool are reset, while the stored settings stay.
bool CDrawerTool::Create(QWidget* owner) {
  owner_ = owner;
  const bool made = CToolWindow::Create(ToolWindowStyle::Popup | ToolWindowStyle::Visible, 0, 0, 1, 1, owner,
                                        ToolWindowExStyle::ToolWindow | ToolWindowExStyle::NoActivate |
                                            ToolWindowExStyle::KeyColour | ToolWindowExStyle::Topmost);
  if (!made) return false;
  option_bar_.reset();
  current_tool_ = -1;
  main_bar_ = std::make_unique<CToolBarWindow>();
  // The width is 262, or 262 + 5 + 40 = 307 with the send button and its separator.
  if (!main_bar_->Create(kMainBarWidth + (offers_send_ ? 5 + kSendButtonWidth : 0), Window())) return false;
  // A missing separator picture only leaves the separators out.
  const bool split = main_bar_->AddStrip(kSplit, 1, 5, 26, 1) == 0;
  // Without the buttons' skin there is nothing to press: no tool.
  if (main_bar_->AddStrip(kMain, 9, 252, 78, 3) != 0) {
    main_bar_.reset();
    CloseWindow();
    return false;
  }
  for (int i = 0; i < 9; ++i) {
    main_bar_->AddNextButton(kCmdRectangle + i, i);
    // Separators follow the text button (i = 4) and the exit button (i = 7).
    if (split && (i == 4 || i == 7)) main_bar_->AddLabel(0);
  }
  if (offers_send_) {
    if (split) main_bar_->AddLabel(0);
    if (main_bar_->AddStrip(SendButtonStrip(), 1, kSendButtonWidth, 78, 3) == 0) main_bar_->AddNextButton(kCmdSend, 0);
  }
  Relayout();
  return true;
}

// Takes the wider bar's width and the sum of the heights: bars of 262 by 30 and 227 by 30 give 262
// by 60. Without an option bar the window has the main bar's size.
void CDrawerTool::Relayout() {
  if (!main_bar_ || !main_bar_->Window() || !Window()) return;
  QSize size = main_bar_->Window()->size();
  if (option_bar_ && option_bar_->Window()) {
    QWidget* option = option_bar_->Window();
    option->move(0, main_bar_->Window()->height());
    size = QSize(std::max(size.width(), option->width()), size.height() + option->height());
  }
  ResizeWindow(size);
}

// Reads "14" as 14, "12pt" as 12 and "abc" as 0. The clamp matters where `long` is wider than
// `int`.
int CDrawerTool::SettingNumber(int tool, int kind) const {
  const auto it = settings_.find(SettingKey(tool, kind));
  if (it == settings_.end()) return 0;
  const QByteArray text = it->second.toLatin1();
  const long value = std::strtol(text.constData(), nullptr, 10);  // 0 when no number starts the text
  return int(std::clamp<long>(value, INT_MIN, INT_MAX));
}

int CDrawerTool::ColourIndex(int tool) const { return SettingNumber(tool, kKindColour); }
int CDrawerTool::SizeIndex(int tool) const { return SettingNumber(tool, kKindSize); }

// Tells an absent setting from a stored one, which `SettingNumber` cannot, as it gives 0 for both
// absent and "0".
std::optional<QString> CDrawerTool::FontSizeText(int tool) const {
  const auto it = settings_.find(SettingKey(tool, kKindSize));
  if (it == settings_.end()) return std::nullopt;
  return it->second;
}

void CDrawerTool::StoreSetting(int tool, int kind, const QString& value) {
  settings_[SettingKey(tool, kind)] = value;
  // Posted on each store, even when the value is the same as before.
  PostStyle(surface_);
}

QColor CDrawerTool::ColourFor(int tool) const {
  int index = ColourIndex(tool);
  if (index < 0 || index >= kColourCount) index = 0;
  return QColor::fromRgb(kToolPalette[index]);
}

// The size setting has two meanings: for the text tool it is the font size itself, for the others
// an index, so 2 gives a pen of 10 and an index of 7 falls back to 0 and gives 2.
int CDrawerTool::WidthFor(int tool) const {
  if (tool == kCmdText) return SettingNumber(tool, kKindSize);
  int index = SizeIndex(tool);
  if (index < 0 || index >= kSizeCount) index = 0;
  return kToolPenWidths[index];
}

bool CDrawerTool::WindowProc(QWidget* window, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      PostKey(owner_, *key);  // the editing window exits
      return true;
    }
    // Ctrl combinations can carry no text, so the modifier is tested too; otherwise a paste typed
    // here might not reach the drawing surface.
    if (!key->text().isEmpty() || key->modifiers() & Qt::ControlModifier) {
      if (Window() != nullptr) PostKey(surface_, *key);
      return true;
    }
    return DefaultProc(window, event);
  }
  if (event->type() == TWM_COMMAND && OnCommand(*static_cast<ToolMessage*>(event))) return true;
  return DefaultProc(window, event);
}

// Returns false for what it does not handle, so that `WindowProc` passes the message to
// `DefaultProc`. Option ids count only when the current option bar sent them.
bool CDrawerTool::OnCommand(const ToolMessage& message) {
  const int id = message.LParam();
  const bool fromMain = main_bar_ && message.Sender() == main_bar_.get();
  const bool fromOption = option_bar_ && message.Sender() == option_bar_.get();
  if (fromMain && IsToolCommand(id)) {
    OnToolCommand(id);
    return true;
  }
  if (!fromOption) return false;
  if (id >= kCmdColour0 && id < kCmdColour0 + kColourCount) {
    ChooseOption(kCmdColour0, kColourCount, id, kKindColour);
  } else if (id >= kCmdSize0 && id < kCmdSize0 + kSizeCount) {
    ChooseOption(kCmdSize0, kSizeCount, id, kKindSize);
  } else if (id == kCmdFontSize) {
    if (const auto text = option_bar_->SelectedListEntry()) StoreSetting(current_tool_, kKindSize, *text);
  } else {
    return false;
  }
  return true;
}

void CDrawerTool::OnToolCommand(int tool) {
  CToolBarWindow::ItemButton* button = main_bar_->FindButton(tool);
  if (button == nullptr) return;
  // Pressing the chosen tool again unchooses it.
  if (button->state == CToolBarWindow::kChosen) {
    main_bar_->SetButtonState(tool, CToolBarWindow::kNormal);
    CloseOptionBar();
  } else {
    // True also clears chosen buttons, so the earlier tool loses its mark before the new one gets
    // it.
    main_bar_->ResetStates(true);
    main_bar_->SetButtonState(tool, CToolBarWindow::kChosen);
    OpenOptionBar(tool);
  }
  Relayout();
  // Posted after `Relayout`, so the owner finds the window at its new size.
  PostRelayout(owner_, this);
}

void CDrawerTool::CloseOptionBar() {
  option_bar_.reset();
  current_tool_ = -1;
}

void CDrawerTool::OpenOptionBar(int tool) {
  // Must come before the next line, because closing sets `current_tool_` to -1.
  CloseOptionBar();
  current_tool_ = tool;
  auto bar = std::make_unique<CToolBarWindow>();
  if (tool == kCmdText) {
    const QString fontSize = FontSizeText(tool).value_or(kDefaultFontSize);
    // Storing the default at once makes `WidthFor` return 14 instead of 0 before the user picks a
    // size.
    StoreSetting(tool, kKindSize, fontSize);
    if (!bar->Create(225, Window())) return;
    if (bar->AddStrip(kHead, 1, 32, 26, 1) == 0) bar->AddLabel(-1);
    bar->AddList();
    AddSeparator(*bar);
    bar->SetListEntries(kFontSizes);
    bar->SelectListEntry(fontSize);
  } else {
    if (!bar->Create(227, Window())) return;
    AddButtons(*bar, kSize, 3, 84, kCmdSize0, kSizeCount, SizeIndex(tool));
    AddSeparator(*bar);
  }
  AddButtons(*bar, kColour, 6, 140, kCmdColour0, kColourCount, ColourIndex(tool));
  // The member is set once the bar is complete.
  option_bar_ = std::move(bar);
}

// Needs an open option bar, which `OnCommand` has checked through the sender. With first 200 and
// id 203, button 203 becomes the chosen one and "3" is stored.
void CDrawerTool::ChooseOption(int first, int count, int id, int kind) {
  for (int i = 0; i < count; ++i)
    if (auto* button = option_bar_->FindButton(first + i))
      button->state = first + i == id ? CToolBarWindow::kChosen : CToolBarWindow::kNormal;
  option_bar_->ResetStates(false);  // repaints; chosen buttons stay
  StoreSetting(current_tool_, kind, QString::number(id - first));
}

}  // namespace dodori
