/*
 * Puts a file or a text on the clipboard, then reads the clipboard back to learn whether the data
 * really arrived, since setting it reports no result.
 */
#include "Clipboard.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace dodori {

namespace {
const QString kGnomeCopied = QStringLiteral("x-special/gnome-copied-files");

QClipboard* Clipboard() {
  // Only a GUI application has a clipboard; under a plain QCoreApplication, or with none, the copy
  // functions return false.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  return QGuiApplication::clipboard();
}

// A clipboard that did not take the data (no owner on the display) reads back without it.
bool Holds(QClipboard* cb, const QString& format) {
  const QMimeData* now = cb->mimeData();
  return now && now->hasFormat(format);
}
}  // namespace

QMimeData* FileCopyMimeData(const QString& path) {
  const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
  auto* data = new QMimeData;
  data->setUrls({url});
  data->setData(kGnomeCopied, QByteArray("copy\n") + url.toEncoded());
  return data;
}

bool CopyFileToClipboard(const QString& path) {
  QClipboard* cb = Clipboard();
  if (!cb) return false;
  if (path.isEmpty()) return true;
  // The clipboard takes ownership of the mime data, so it is not deleted here.
  cb->setMimeData(FileCopyMimeData(path));
  return Holds(cb, kGnomeCopied);
}

bool CopyTextToClipboard(const QString& text) {
  QClipboard* cb = Clipboard();
  if (!cb) return false;
  if (text.isEmpty()) return true;
  cb->setText(text);
  return Holds(cb, QStringLiteral("text/plain"));
}

}  // namespace dodori
