#include "CEditEx.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <algorithm>
#include <string_view>

#include "PictureDrop.h"
#include "TextCut.h"

namespace dodori {

namespace {

bool IsEnter(const QKeyEvent* event) { return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter; }

// Whether the plain edit would insert the key's text; the same test the
// widget applies, so the limit refuses exactly what would have been typed.
bool InsertsText(const QKeyEvent* event) {
  const QString text = event->text();
  if (text.isEmpty()) return false;
  const QChar c = text.at(0);
  if (c.category() == QChar::Other_Format) return true;
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (mods == Qt::ControlModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier)) return false;
  if (c.isPrint() || c.category() == QChar::Other_PrivateUse) return true;
  if (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate()) return true;
  return c == u'\t';
}

// The document stores "\r\n" as one line break; count it the way it is kept.
QString AsStored(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

// The first `room` units of `text`, never ending in half a surrogate pair.
QString Fit(const QString& text, int room) {
  if (room <= 0) return {};
  const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
  return text.left(static_cast<qsizetype>(Utf16PrefixLength(units, static_cast<size_t>(room))));
}

}  // namespace

CEditEx::CEditEx(QWidget* parent) : QPlainTextEdit(parent) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Tab moves on to the next control, as in a dialog's multi-line box.
  setTabChangesFocus(true);
}

QString CEditEx::Text() const { return toPlainText(); }

void CEditEx::SetText(const QString& text) {
  setPlainText(Fit(AsStored(text), kMaxLength));
  moveCursor(QTextCursor::End);
}

void CEditEx::Clear() { clear(); }

int CEditEx::Room(int alsoReplaced) const {
  const QTextCursor cursor = textCursor();
  const int selected = cursor.selectionEnd() - cursor.selectionStart();
  const int kept = std::max(0, static_cast<int>(toPlainText().size()) - selected - std::max(0, alsoReplaced));
  return std::max(0, kMaxLength - kept);
}

void CEditEx::keyPressEvent(QKeyEvent* event) {
  if (IsEnter(event)) {
    // Consumed even when empty: no line break, and no default button behind us.
    if (!Text().isEmpty()) emit SendRequested();
    event->accept();
    return;
  }
  if (InsertsText(event)) {
    const QString text = event->text();
    const int room = Room();
    if (text.size() > room) {
      const QString part = Fit(text, room);
      if (!part.isEmpty()) {
        QTextCursor cursor = textCursor();
        cursor.insertText(part);
        setTextCursor(cursor);
      }
      event->accept();
      emit LimitReached();
      return;
    }
  }
  QPlainTextEdit::keyPressEvent(event);
}

void CEditEx::keyReleaseEvent(QKeyEvent* event) {
  // A held key repeats its press, not its release; only the real release sends.
  if (IsEnter(event) && !event->isAutoRepeat() && !Text().isEmpty()) {
    emit SendRequested();
    event->accept();
    return;
  }
  QPlainTextEdit::keyReleaseEvent(event);
}

void CEditEx::inputMethodEvent(QInputMethodEvent* event) {
  // Only the committed text counts; the composition is not part of the text yet.
  const QString commit = AsStored(event->commitString());
  const int room = Room(event->replacementLength());
  if (commit.size() > room) {
    QInputMethodEvent fitted(event->preeditString(), event->attributes());
    fitted.setCommitString(Fit(commit, room), event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&fitted);
    event->setAccepted(fitted.isAccepted());
    emit LimitReached();
    return;
  }
  QPlainTextEdit::inputMethodEvent(event);
}

bool CEditEx::canInsertFromMimeData(const QMimeData* source) const {
  return PictureOfMime(source).has_value() || QPlainTextEdit::canInsertFromMimeData(source);
}

void CEditEx::insertFromMimeData(const QMimeData* source) {
  if (const std::optional<OfferedPicture> picture = PictureOfMime(source)) {
    emit PicturePasted(picture->path, picture->image);
    return;
  }
  // Plain text only, cut before it goes in, so one undo step takes back the
  // whole paste and no longer text ever reaches the document.
  if (source == nullptr || !source->hasText()) return;
  const QString text = AsStored(source->text());
  const int room = Room();
  QMimeData fitted;
  fitted.setText(Fit(text, room));
  QPlainTextEdit::insertFromMimeData(&fitted);
  if (text.size() > room) emit LimitReached();
}

}  // namespace dodori
