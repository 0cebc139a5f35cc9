#pragma once
// What the list's copy command puts on the clipboard.

#include <QString>

class QMimeData;

namespace dodori {

// The file as a copy that file managers paste: text/uri-list and
// x-special/gnome-copied-files ("copy", a line feed, the file URI).
QMimeData* FileCopyMimeData(const QString& path);

// Puts the file on the clipboard. False when no clipboard can be written (the
// caller shows "剪切板打开失败"); an empty path puts nothing on.
bool CopyFileToClipboard(const QString& path);

// Puts the text on the clipboard; false when no clipboard can be written; an
// empty text puts nothing on.
bool CopyTextToClipboard(const QString& text);

}  // namespace dodori
