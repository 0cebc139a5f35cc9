/*
 * Draws a PupilCard and reports presses as signals, without changing the card itself. Show redraws
 * the whole dialog from the card, so it has to be called after each change for the screen to
 * match. Option buttons are kept between draws and rebuilt when the question or its option count
 * changes. Programmatic updates must not come back as user input, which decides the signals
 * connected and where they are blocked.
 */
#include "PupilCardDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "PupilCard.h"

namespace dodori {

namespace {

const QString kEnded = QStringLiteral("答题已结束");
const QString kLoading = QStringLiteral("正在读取题目...");

// `note` has an effect only while the card is open; the other phases have fixed wording. An ended
// card still names the answer if one was sent.
QString StatusOf(const PupilCard& card, const QString& note) {
  switch (card.State()) {
    case PupilCard::Phase::kNone:
    case PupilCard::Phase::kLoading:
      return kLoading;
    case PupilCard::Phase::kOpen:
      return note.isEmpty() ? QStringLiteral("请选择答案后提交") : note;
    case PupilCard::Phase::kSent:
      return QStringLiteral("你的答案：%1　已提交").arg(card.SentText());
    case PupilCard::Phase::kEnded:
      return card.SentText().isEmpty() ? kEnded : QStringLiteral("你的答案：%1　%2").arg(card.SentText(), kEnded);
  }
  return {};
}

}  // namespace

PupilCardDialog::PupilCardDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("答题卡"));
  // Over the embedded window and the floating copy alike, without taking the keyboard from the chat.
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  title_ = new QLabel(this);
  QFont big = title_->font();
  big.setPointSize(big.pointSize() + 3);
  big.setBold(true);
  title_->setFont(big);
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  options_row_ = new QHBoxLayout;
  blank_ = new QLineEdit(this);
  blank_->setMaxLength(kMaxBlankChars);
  blank_->setPlaceholderText(QStringLiteral("在这里填写答案"));
  giveup_ = new QPushButton(QStringLiteral("不会"), this);
  giveup_->setCheckable(true);
  submit_ = new QPushButton(QStringLiteral("提交"), this);
  submit_->setDefault(true);
  auto* actions = new QHBoxLayout;
  actions->addWidget(giveup_);
  actions->addStretch();
  actions->addWidget(submit_);
  layout->addWidget(title_);
  layout->addWidget(status_);
  layout->addLayout(options_row_);
  layout->addWidget(blank_);
  layout->addLayout(actions);
  // textEdited fires for typing but not for setText, so Show can fill the box without reporting an
  // edit.
  connect(blank_, &QLineEdit::textEdited, this, &PupilCardDialog::BlankEdited);
  connect(giveup_, &QPushButton::toggled, this, &PupilCardDialog::GiveupToggled);
  connect(submit_, &QPushButton::clicked, this, &PupilCardDialog::SubmitPressed);
  setMinimumWidth(360);
}

void PupilCardDialog::BuildOptions(const PupilCard& card) {
  // While loading the count is 0, which clears the previous question's buttons before the new kind
  // is known.
  const int count = card.State() == PupilCard::Phase::kLoading ? 0 : card.Question().options;
  // This early return also protects a click: its handler leads back here through Show, and
  // rebuilding then would delete the button whose signal is still running.
  if (built_id_ == card.QuestionId() && built_count_ == count) return;
  // Deleting a widget also takes it out of its layout and its parent.
  for (QPushButton* b : options_) delete b;
  options_.clear();
  for (int option = 1; option <= count; ++option) {
    auto* b = new QPushButton(OptionLabel(card.Question(), option), this);
    b->setCheckable(true);
    b->setMinimumSize(44, 36);
    connect(b, &QPushButton::clicked, this, [this, option] { emit OptionPressed(option); });
    options_row_->addWidget(b);
    options_.push_back(b);
  }
  built_id_ = card.QuestionId();
  built_count_ = count;
}

void PupilCardDialog::Show(const PupilCard& card, const QString& note) {
  const bool loading = card.State() == PupilCard::Phase::kLoading;
  const CardQuestion& q = card.Question();
  QString title = QStringLiteral("答题卡");
  if (!loading) title += QStringLiteral(" · ") + (q.known ? KindName(q.kind) : QStringLiteral("题型未知"));
  title_->setText(title);
  status_->setText(StatusOf(card, note));
  BuildOptions(card);
  const bool open = card.State() == PupilCard::Phase::kOpen;
  for (size_t i = 0; i < options_.size(); ++i) {
    const int option = static_cast<int>(i) + 1;
    const QSignalBlocker block(options_[i]);
    // A checkable button flips itself when clicked, so the card's view is put back here. Clicking
    // the chosen B again on a single choice unchecks the button, but the card keeps 2 and B is
    // checked again.
    options_[i]->setChecked(!card.Giveup() &&
                            std::find(card.Choices().begin(), card.Choices().end(), option) != card.Choices().end());
    options_[i]->setEnabled(open);
  }
  blank_->setVisible(!loading && (!q.known || q.kind == QuestionKind::FillIn));
  blank_->setEnabled(open);
  // Setting equal text would still move the cursor to the end, which would disturb typing in the
  // middle of the answer.
  if (blank_->text() != card.Blank()) blank_->setText(card.Blank());
  {
    // toggled also fires on setChecked. Unblocked, clearing 不会 after an option was picked would be
    // reported as a press and start another redraw inside this one.
    const QSignalBlocker block(giveup_);
    giveup_->setChecked(card.Giveup());
  }
  giveup_->setEnabled(open);
  submit_->setEnabled(card.CanSubmit());
  submit_->setText(card.State() == PupilCard::Phase::kSent ? QStringLiteral("已提交") : QStringLiteral("提交"));
}

QString PupilCardDialog::StatusText() const { return status_->text(); }

QPushButton* PupilCardDialog::OptionButton(int option) const {
  if (option < 1 || option > static_cast<int>(options_.size())) return nullptr;
  return options_[static_cast<size_t>(option) - 1];
}

}  // namespace dodori
