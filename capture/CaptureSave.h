#pragma once
// What leaves the capture tool: the file name rules of the save command, the
// picture composed from a fresh capture and the committed shapes, and the
// JPEG written and put on the clipboard.

#include <functional>
#include <optional>

#include <QDateTime>
#include <QImage>
#include <QString>

class QWidget;

namespace dodori {

// The name the save dialog suggests: local time as "%Y-%m-%d %H_%M_%S.jpg".
QString DefaultCaptureFileName(const QDateTime& localTime);
// The chosen name with ".jpg" appended unless it already ends in ".jpg" (any case).
QString WithJpgSuffix(const QString& name);

// What saving needs from its surroundings: the save dialog, a message box and
// the clipboard. The host application installs one built on its own prompt and
// clipboard; tests install one that records.
class CaptureSaveHost {
public:
  virtual ~CaptureSaveHost() = default;
  // The file name the user chose in a save dialog over `owner` (suggesting
  // `suggested`, filter "JPG (*.jpg)"), or none when the user cancelled.
  virtual std::optional<QString> AskFileName(QWidget* owner, const QString& suggested) = 0;
  // The picture could not be written to `path`: tells the user.
  virtual void ShowWriteFailure(QWidget* owner, const QString& path) = 0;
  // Puts the file on the clipboard as one copied file.
  virtual void PutFileOnClipboard(const QString& path) = 0;
};

// The text of the message when a picture could not be written.
QString CaptureWriteFailureText(const QString& path);

// Writes the picture as a JPEG (the encoder's default quality); puts the file
// on the clipboard only when it was written, and otherwise says so. True when
// written.
bool WriteCaptureJpeg(const QImage& picture, const QString& path, CaptureSaveHost& host, QWidget* owner);

// Receives the annotated picture of the done command.
using CaptureDoneHandler = std::function<void(const QImage& picture)>;

// The done result: the picture's pixels in the byte order red, green, blue,
// alpha with alpha 255 (the composed picture converted), width x height x 4 bytes.
QImage CaptureDoneResult(const QImage& composed);

}  // namespace dodori
