// The small text window of the capture tool: hints and the size readout.
//
// It measures its text at the first paint after the text changed, resizes
// itself to the text + 10 px and posts TWM_RELAYOUT to its owner (the window
// given as parent to Create), so that the owner can place it anew.
#pragma once

#include <optional>

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QString>

#include "BitmapSurface.h"
#include "ToolWindow.h"

namespace dodori {

// Where FollowCursor puts a tooltip of the given size for a pointer at
// pointer on a screen of the given size: 40 px right of and below the
// pointer, flipped to the other side where it would pass the screen's edge.
QPoint FollowCursorPosition(QPoint pointer, QSize tip, QSize screen);

// The size a tooltip needs for a text in a font: the text's lines (broken at
// line feeds) measured, + 10 px each way.
QSize ToolTipSizeFor(const QString& text, int fontHeight);

class CToolTipWindow : public CToolWindow {
public:
  static constexpr QRgb kTextColour = 0xff666666u;  // also the border
  static constexpr QRgb kBackground = 0xffffffffu;
  static constexpr int kDefaultFontHeight = 20;

  ~CToolTipWindow() override;

  // A new text (or none: clears the text, keeps the layout flag). A different
  // text is measured at the next paint. Shows a hidden window without
  // activating it, moving it or changing its stacking; repaints.
  void SetText(std::optional<QString> text);
  // Moves the window beside the pointer (FollowCursorPosition) and shows it,
  // size and stacking unchanged.
  void FollowCursor();
  // Font height in px; marks the layout invalid (measured at the next paint).
  void SetFontHeight(int height);

  const QString& Text() const { return text_; }
  int FontHeight() const { return font_height_; }
  bool LayoutValid() const { return layout_valid_; }

  bool WindowProc(QWidget* window, QEvent* event) override;

private:
  void Measure(QWidget* window);
  void Paint(QWidget* window);

  bool layout_valid_ = false;
  QString text_;
  int font_height_ = kDefaultFontHeight;
  BitmapSurface surface_;
};

}  // namespace dodori
