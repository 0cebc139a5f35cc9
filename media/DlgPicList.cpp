#include "DlgPicList.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "PictureGeometry.h"
#include "QtText.h"
#include "TextCodec.h"

namespace dodori {

// Qt does not erase the background of an opaque widget, so paintEvent has to cover the whole
// rectangle itself, with the window colour when there is no picture.
PictureArea::PictureArea(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void PictureArea::SetPicture(QImage picture) {
  picture_ = std::move(picture);
  update();
}

void PictureArea::SetUnavailable(bool unavailable, QString line) {
  unavailable_ = unavailable;
  line_ = std::move(line);
  update();
}

void PictureArea::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!picture_.isNull()) {
    p.drawImage(rect(), picture_);
  } else {
    p.fillRect(rect(), palette().window());
    if (unavailable_) {
      // As a row draws a picture it cannot show, only larger.
      p.setPen(QPen(QColor(192, 192, 192), 1));
      p.setBrush(QColor(235, 235, 235));
      const QRect box = rect().adjusted(8, 8, -9, -9);
      p.drawRect(box);
      QFont font = p.font();
      if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 1.5);
      else font.setPixelSize(font.pixelSize() * 3 / 2);
      p.setFont(font);
      p.setPen(QColor(96, 96, 96));
      p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, line_);
    }
  }
  ++paints_;
}

DlgPicList::DlgPicList(PictureNavigation navigation, QWidget* parent)
    : QDialog(parent), navigation_(std::move(navigation)) {
  area_ = new PictureArea(this);
  area_->hide();
  AddButton(kEdit, QStringLiteral("编辑"), &DlgPicList::OnEdit)->setDefault(true);
  AddButton(kPrevious, QStringLiteral("上一张"), &DlgPicList::OnPrevious);
  AddButton(kNext, QStringLiteral("下一张"), &DlgPicList::OnNext);
  AddButton(kTurnLeft, QStringLiteral("左转"), &DlgPicList::OnTurnLeft);
  AddButton(kTurnRight, QStringLiteral("右转"), &DlgPicList::OnTurnRight);
  QPushButton* copy = AddButton(kCopy, QStringLiteral("复制"), nullptr);
  copy->hide();
  copy->setEnabled(false);

  button_size_ = buttons_.at(kPrevious)->sizeHint();
  for (auto& [id, button] : buttons_) button->resize(button_size_);
  PlaceOnWorkArea();
  ShowCurrentPicture();
}

DlgPicList::~DlgPicList() = default;

QPushButton* DlgPicList::AddButton(int id, const QString& text, void (DlgPicList::*command)()) {
  auto* button = new QPushButton(text, this);
  buttons_[id] = button;
  if (command) connect(button, &QPushButton::clicked, this, command);
  // Lets eventFilter see the arrow keys before the button does.
  button->installEventFilter(this);
  return button;
}

QPushButton* DlgPicList::Button(int id) const {
  const auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

void DlgPicList::PlaceOnWorkArea() {
  QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
  window_rect_ =
      picgeom::DialogRect(screen->geometry().topLeft(), screen->availableGeometry().size(), button_size_, caption);
  // The rectangle is the whole window's; a frame, once known, comes off the client (FitFrameOnce).
  resize(window_rect_.size());
  move(window_rect_.topLeft());
}

void DlgPicList::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FitFrameOnce();
}

void DlgPicList::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // A window manager reports its frame once it has put one around the window.
  if (isVisible()) FitFrameOnce();
}

void DlgPicList::FitFrameOnce() {
  if (frame_fitted_ || window_rect_.isEmpty()) return;
  const QSize frame = frameGeometry().size() - size();
  if (frame.width() <= 0 && frame.height() <= 0) return;
  frame_fitted_ = true;
  resize(window_rect_.size() - frame);
  move(window_rect_.topLeft());
  if (!picture_.isNull()) FitPicture();
  else if (problem_ != PictureProblem::kNone) ShowUnavailable(problem_);
}

void DlgPicList::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  PlaceButtons();
}

void DlgPicList::PlaceButtons() {
  const auto row = picgeom::ButtonRow(size(), button_size_);
  const int order[picgeom::kButtonRowCount] = {kEdit, kPrevious, kNext, kTurnLeft, kTurnRight};
  for (int k = 0; k < picgeom::kButtonRowCount; ++k) buttons_.at(order[k])->setGeometry(row[k]);
}

void DlgPicList::ShowCurrentPicture() {
  const ViewerPicture& current = navigation_.Current();
  const QString sender = qt::FromCodecUtf8(current.sender_name);
  setWindowTitle(picgeom::ViewerTitle(sender, int(navigation_.Position()) + 1, int(navigation_.Count())));
  // A picture that cannot be read takes the previous one off: under the new
  // title it would pass for the sender's picture.
  PictureProblem problem = PictureProblem::kNone;
  std::optional<QImage> loaded = LoadPicture(current.path, &problem);
  if (!loaded) {
    ShowUnavailable(problem);
    return;
  }
  picture_ = std::move(*loaded);
  problem_ = PictureProblem::kNone;
  area_->SetUnavailable(false);
  EnablePictureCommands(true);
  FitPicture();
}

void DlgPicList::ShowUnavailable(PictureProblem problem) {
  picture_ = QImage();
  problem_ = problem;
  area_->SetPicture(QImage());
  area_->SetUnavailable(true, PictureProblemLine(problem));
  const int side = width();
  area_->setGeometry(picgeom::FitPictureRect(side, QSize(side, side)));
  area_->show();
  EnablePictureCommands(false);
}

void DlgPicList::EnablePictureCommands(bool enabled) {
  for (int id : {kEdit, kTurnLeft, kTurnRight}) buttons_.at(id)->setEnabled(enabled);
}

// Scales from the full picture_, not from the copy on show, so repeated turns do not blur it
// further. An empty target leaves the area as it was.
void DlgPicList::FitPicture() {
  const QRect target = picgeom::FitPictureRect(width(), picture_.size());
  if (target.isEmpty()) return;
  QImage scaled = target.size() == picture_.size()
                      ? picture_
                      : picture_.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  area_->SetPicture(std::move(scaled));
  area_->setGeometry(target);
  area_->show();
  area_->update();
}

void DlgPicList::OnPrevious() {
  if (navigation_.Previous()) ShowCurrentPicture();
}

void DlgPicList::OnNext() {
  if (navigation_.Next()) ShowCurrentPicture();
}

void DlgPicList::OnTurnLeft() { Rotate(Turn::Left); }
void DlgPicList::OnTurnRight() { Rotate(Turn::Right); }

// Turns add up in picture_, so four to the same side give the first view again. Stepping away and
// back decodes the file anew and loses them.
void DlgPicList::Rotate(Turn turn) {
  if (picture_.isNull()) return;
  QImage turned = RotatePicture(picture_, turn);
  if (turned.isNull()) return;
  picture_ = std::move(turned);
  FitPicture();
}

void DlgPicList::OnEdit() {
  // Nothing to mark up while the area shows the placeholder.
  if (picture_.isNull()) return;
  emit EditRequested(PictureAreaOnScreen());
}

QRect DlgPicList::PictureAreaOnScreen() const { return QRect(area_->mapToGlobal(QPoint(0, 0)), area_->size()); }

QSize DlgPicList::ShownSize() const {
  // isHidden looks at the area's own state, so the size is known even before the dialog itself is
  // shown.
  if (area_->isHidden() || area_->Picture().isNull()) return {};
  return area_->Picture().size();
}

// True means the key was an arrow, not that the picture changed: at either end of the list the key
// is still used up.
bool DlgPicList::StepKey(int key) {
  if (key == Qt::Key_Left) OnPrevious();
  else if (key == Qt::Key_Right) OnNext();
  else return false;
  return true;
}

void DlgPicList::keyPressEvent(QKeyEvent* event) {
  // Arrows on the numeric keypad carry a modifier of their own in Qt and so go to the base class.
  if (event->modifiers() == Qt::NoModifier && StepKey(event->key())) return;
  QDialog::keyPressEvent(event);
}

bool DlgPicList::eventFilter(QObject* watched, QEvent* event) {
  // A focused push button would take the arrow keys to move the focus.
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() == Qt::NoModifier && StepKey(key->key())) return true;
  }
  return QDialog::eventFilter(watched, event);
}

void DlgPicList::done(int result) {
  // The decoded picture can be large; it goes with the viewer's run, not its object.
  picture_ = QImage();
  // The area holds its own scaled copy, which has to be released as well; ShownSize is empty from
  // here on.
  area_->SetPicture(QImage());
  QDialog::done(result);
}

void DlgPicList::ShowInstead(PictureNavigation navigation) {
  navigation_ = std::move(navigation);
  ShowCurrentPicture();
  raise();
  activateWindow();
}

DlgPicList* DlgPicList::Visible() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* viewer = qobject_cast<DlgPicList*>(w); viewer && viewer->isVisible()) return viewer;
  return nullptr;
}

QString DlgPicList::Describe() {
  const DlgPicList* viewer = Visible();
  if (!viewer) return QStringLiteral("viewer closed");
  if (viewer->CurrentProblem() != PictureProblem::kNone)
    return QStringLiteral("viewer %1 not shown: %2")
        .arg(viewer->windowTitle(), PictureProblemText(viewer->CurrentProblem()));
  const QSize shown = viewer->ShownSize();
  return QStringLiteral("viewer %1 %2x%3")
      .arg(viewer->windowTitle(), QString::number(shown.width()), QString::number(shown.height()));
}

}  // namespace dodori
