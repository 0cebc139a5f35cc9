#pragma once
// The control's about box: its icon, "dodori Control 1.0 版" and "确定".
// A plain class so that tests can build it and look at it without exec().

#include <QDialog>
#include <QIcon>

class QLabel;
class QPushButton;

namespace dodori {

class AboutDialog : public QDialog {
  Q_OBJECT
public:
  explicit AboutDialog(QWidget* parent = nullptr);

  QLabel* IconLabel() const { return icon_; }
  QLabel* TextLabel() const { return text_; }
  QPushButton* OkButton() const { return ok_; }

private:
  QLabel* icon_;
  QLabel* text_;
  QPushButton* ok_;
};

// The control's icon, drawn here so the module needs no image files.
QIcon ControlIcon();

}  // namespace dodori
