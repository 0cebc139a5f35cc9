#pragma once
// The chat window's input box: a multi-line plain-text box where Enter sends
// instead of breaking the line, and whose text never exceeds MaxLength()
// UTF-16 units, however it arrives (typing, paste, drop, input method).

#include <QImage>
#include <QPlainTextEdit>
#include <QString>

class QInputMethodEvent;
class QKeyEvent;
class QMimeData;

namespace dodori {

class CEditEx : public QPlainTextEdit {
  Q_OBJECT
public:
  static constexpr int kMaxLength = 200;

  explicit CEditEx(QWidget* parent = nullptr);

  // The text as typed, line breaks as "\n".
  QString Text() const;
  // Replaces the text, keeping at most MaxLength() units; emits no signal of ours.
  void SetText(const QString& text);
  // Empties the box (also its undo history).
  void Clear();
  static constexpr int MaxLength() { return kMaxLength; }

signals:
  // Enter pressed (and again on its release) while the box holds text. The
  // receiver sends and empties the box, so one press sends once.
  void SendRequested();
  // Typing or pasting would have passed MaxLength(); the box kept what fits.
  void LimitReached();
  // A picture (its file, or the image itself) was pasted: it is sent, not typed.
  void PicturePasted(const QString& path, const QImage& image);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;

private:
  // Units still free if the selection (and `alsoReplaced` more units) were replaced.
  int Room(int alsoReplaced = 0) const;
};

}  // namespace dodori
