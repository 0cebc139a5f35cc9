// The tool window of the editing stage: the main tool bar, the option bar of
// the chosen tool under it, and the settings of every tool.
//
// Commands of the main bar reach this object first (it is the bar's first
// listener), then every listener the owner adds with MainBar()->AddListener.
// For 100-104 this object has already chosen or unchosen the tool when the
// later listeners see the command: OptionBar() tells whether one is open.
// Settings changes post TWM_STYLE to the drawing surface's window; tool
// changes post TWM_RELAYOUT (sender this object) to the owner.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include <QColor>
#include <QString>

#include "ToolBarWindow.h"
#include "ToolWindow.h"

namespace dodori {

// The option bars' colour indexes and the pen widths of the size indexes.
inline constexpr QRgb kToolPalette[6] = {0xfffe6553u, 0xfff7b55eu, 0xff48a3d7u, 0xff5ebf78u, 0xffaf6c82u, 0xff000000u};
inline constexpr int kToolPenWidths[3] = {2, 5, 10};

// Main bar command ids.
enum DrawerCommand {
  kCmdRectangle = 100,
  kCmdEllipse = 101,
  kCmdArrow = 102,
  kCmdPen = 103,
  kCmdText = 104,
  kCmdUndo = 105,
  kCmdSave = 106,
  kCmdExit = 107,
  kCmdDone = 108,
  kCmdSend = 109,  // "发送": done, and the result into the chat room (only when the tool offers it)
  kCmdColour0 = 200,
  kCmdSize0 = 300,
  kCmdFontSize = 400,
};

class CDrawerTool : public CToolWindow {
public:
  static constexpr int kMainBarWidth = 262;
  static constexpr int kSendButtonWidth = 40;
  static constexpr int kKindColour = 1;
  static constexpr int kKindSize = 2;

  CDrawerTool();
  ~CDrawerTool() override;

  // The tool window (an owned popup of owner, key-coloured, not activatable,
  // 1 x 1 at (0, 0) until laid out) and its main bar. False when the window or
  // the bar cannot be made (for example every main skin missing).
  bool Create(QWidget* owner);
  // Before Create: the main bar ends with "发送" (kCmdSend), after a separator.
  void OfferSend(bool offer) { offers_send_ = offer; }
  // Option bar under the main bar; the window takes the bars' size.
  void Relayout();

  // Where TWM_STYLE and the typed characters go (the drawing surface).
  void SetDrawingSurface(QWidget* window) { surface_ = window; }
  QWidget* DrawingSurface() const { return surface_; }

  CToolBarWindow* MainBar() const { return main_bar_.get(); }
  CToolBarWindow* OptionBar() const { return option_bar_.get(); }
  // Tool id of the open option bar, -1 for none.
  int CurrentTool() const { return current_tool_; }

  // Settings of a tool (absent: 0, or "14" for the text tool's font size once opened).
  int ColourIndex(int tool) const;
  int SizeIndex(int tool) const;
  std::optional<QString> FontSizeText(int tool) const;
  // The setting read as a number: 0 when absent or not starting with a number.
  int SettingNumber(int tool, int kind) const;
  // Stores a setting and posts TWM_STYLE to the drawing surface.
  void StoreSetting(int tool, int kind, const QString& value);
  // A tool's colour and width as the drawing surface uses them:
  // palette[colour index]; for the text tool the font size as a number,
  // otherwise the pen width of the size index (out-of-range indexes read as 0).
  QColor ColourFor(int tool) const;
  int WidthFor(int tool) const;

  bool WindowProc(QWidget* window, QEvent* event) override;

  static int SettingKey(int tool, int kind) { return kind * 65536 + tool; }

private:
  void OnToolCommand(int tool);
  void OpenOptionBar(int tool);
  void CloseOptionBar();
  void ChooseOption(int first, int count, int id, int kind);
  bool OnCommand(const ToolMessage& message);

  std::unique_ptr<CToolBarWindow> main_bar_;
  std::unique_ptr<CToolBarWindow> option_bar_;
  std::map<int, QString> settings_;
  int current_tool_ = -1;
  QPointer<QWidget> surface_;
  QPointer<QWidget> owner_;
  bool offers_send_ = false;
};

}  // namespace dodori
