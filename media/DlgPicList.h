#pragma once
// The picture viewer: a modal dialog on one clicked picture row that shows the
// picture fitted into a square above its buttons, steps through the pictures
// received so far, turns the picture by quarter turns (in the viewer only; the
// file stays as it is) and hands the shown picture's place on the screen to the
// annotation tool ("编辑").

#include <QDialog>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <map>

#include "PictureFile.h"
#include "PictureNavigation.h"

class QPushButton;

namespace dodori {

// Control 215: paints its picture over its whole rectangle, or a placeholder
// line ("图片无法显示", "图片太大，无法显示") while it holds none.
class PictureArea : public QWidget {
  Q_OBJECT
public:
  explicit PictureArea(QWidget* parent);
  void SetPicture(QImage picture);
  const QImage& Picture() const { return picture_; }
  // No picture: the area says it cannot show one (`unavailable`, in `line`) or stays blank.
  void SetUnavailable(bool unavailable, QString line = PictureUnavailableText());
  bool Unavailable() const { return unavailable_; }
  const QString& UnavailableLine() const { return line_; }
  // Paint events handled so far (the benchmark waits for the first).
  int PaintCount() const { return paints_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QImage picture_;
  bool unavailable_ = false;
  QString line_ = PictureUnavailableText();
  int paints_ = 0;
};

class DlgPicList : public QDialog {
  Q_OBJECT
public:
  // Control ids of the dialog template.
  static constexpr int kPictureArea = 215;
  static constexpr int kEdit = 209;
  static constexpr int kPrevious = 204;
  static constexpr int kNext = 205;
  static constexpr int kTurnLeft = 206;
  static constexpr int kTurnRight = 207;
  static constexpr int kCopy = 208;  // hidden and disabled

  // Sized and placed on the work area of `parent`'s screen (the primary screen
  // without a parent), titled, and showing the navigation's current picture.
  // Run it with exec(), or show() it and drive it by its buttons.
  explicit DlgPicList(PictureNavigation navigation, QWidget* parent = nullptr);
  ~DlgPicList() override;

  // The buttons' commands.
  void OnEdit();
  void OnPrevious();
  void OnNext();
  void OnTurnLeft();
  void OnTurnRight();

  // The push button with this id, or null.
  QPushButton* Button(int id) const;
  PictureArea* Area() const { return area_; }
  size_t Position() const { return navigation_.Position(); }
  size_t Count() const { return navigation_.Count(); }
  // The decoded picture (turned, when it was), null before one loaded.
  const QImage& LoadedPicture() const { return picture_; }
  // Size of the scaled copy on show; empty while nothing is shown.
  QSize ShownSize() const;
  // Why the current picture is not shown (the area shows the placeholder); kNone while it is.
  PictureProblem CurrentProblem() const { return problem_; }
  // The picture area's rectangle on the screen, as "编辑" hands it on.
  QRect PictureAreaOnScreen() const;
  // The viewer's size of a "上一张" button.
  QSize ButtonSize() const { return button_size_; }

  // The visible viewer, or null.
  static DlgPicList* Visible();
  // Moves an open viewer to another click's pictures, in place of a second viewer
  // over it (each one's loop would hold the one below open, with its memory).
  void ShowInstead(PictureNavigation navigation);
  // "viewer TITLE WxH" (the shown picture's size) for the visible viewer, "viewer
  // TITLE not shown: WHY" when its picture cannot be shown, else "viewer closed".
  static QString Describe();

signals:
  // "编辑": start the annotation tool on this rectangle of the screen.
  void EditRequested(const QRect& screenRect);

protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

private:
  QPushButton* AddButton(int id, const QString& text, void (DlgPicList::*command)());
  void PlaceOnWorkArea();
  // Where the window system adds a frame, the client shrinks by it, so that the
  // whole window keeps the opening rectangle.
  void FitFrameOnce();
  void PlaceButtons();
  void ShowCurrentPicture();
  void FitPicture();
  // The placeholder over the whole picture square, and no command that needs a picture.
  void ShowUnavailable(PictureProblem problem);
  void EnablePictureCommands(bool enabled);
  void Rotate(Turn turn);
  // Left and Right step like the buttons, whichever control has the focus.
  bool StepKey(int key);

  PictureNavigation navigation_;
  QImage picture_;
  PictureProblem problem_ = PictureProblem::kNone;
  QSize button_size_;
  QRect window_rect_;
  bool frame_fitted_ = false;
  PictureArea* area_ = nullptr;
  std::map<int, QPushButton*> buttons_;
};

}  // namespace dodori
