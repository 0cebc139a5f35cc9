#pragma once
// The pupil's answer card on screen ("答题卡"), over both chat windows. A thin
// view of a PupilCard: it draws what the card says and reports each press;
// the card's tools decide what happens.

#include <QDialog>
#include <QString>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QHBoxLayout;

namespace dodori {

class PupilCard;

class PupilCardDialog : public QDialog {
  Q_OBJECT
public:
  explicit PupilCardDialog(QWidget* parent = nullptr);

  // Draws `card`; `note`, when not empty, is the line under the title (the fallback's, a refusal).
  void Show(const PupilCard& card, const QString& note);
  // What the status line says now.
  QString StatusText() const;
  QPushButton* OptionButton(int option) const;  // 1-based; null when none
  QLineEdit* BlankBox() const { return blank_; }
  QPushButton* GiveupButton() const { return giveup_; }
  QPushButton* SubmitButton() const { return submit_; }

signals:
  void OptionPressed(int option);
  void BlankEdited(const QString& text);
  void GiveupToggled(bool on);
  void SubmitPressed();

private:
  void BuildOptions(const PupilCard& card);

  QLabel* title_ = nullptr;
  QLabel* status_ = nullptr;
  QHBoxLayout* options_row_ = nullptr;
  std::vector<QPushButton*> options_;
  int built_id_ = -1;  // the question the option buttons were made for
  int built_count_ = -1;
  QLineEdit* blank_ = nullptr;
  QPushButton* giveup_ = nullptr;
  QPushButton* submit_ = nullptr;
};

}  // namespace dodori
