// The capture tool's one private window class: a QWidget that hands every
// event to the CToolWindow bound to it. Only CToolWindow creates and binds it.
#pragma once

#include <QWidget>

#include "ToolWindow.h"

namespace dodori {

class ToolWindowWidget : public QWidget {
  Q_OBJECT
public:
  ToolWindowWidget(QWidget* parent, Qt::WindowFlags flags, ToolWindowExStyle exStyle);
  ~ToolWindowWidget() override;

  CToolWindow* Bound() const { return bound_; }
  void Bind(CToolWindow* object) { bound_ = object; }
  ToolWindowExStyle ExStyle() const { return ex_style_; }
  int Opacity() const { return opacity_; }
  void SetOpacity(int alpha) { opacity_ = alpha; }
  // Qt's own handling of an event.
  bool BaseEvent(QEvent* event) { return QWidget::event(event); }

protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  CToolWindow* bound_ = nullptr;
  ToolWindowExStyle ex_style_;
  int opacity_ = kPanelOpacity;
};

}  // namespace dodori
