#pragma once
// Where dodori keeps the picture of the capture tool's done command: a PNG in
// the data folder's "capture" folder, announced as one line on standard output.

#include <QDateTime>
#include <QImage>
#include <QString>
#include <optional>
#include <string>

namespace dodori {

// Writes the picture as <dataDir>/capture/capture-<yyyyMMdd-HHmmss-zzz>.png
// (a number added when that name is taken); the path, or none with `error` set.
std::optional<QString> SaveCapturedPicture(const QImage& picture, const QString& dataDir, const QDateTime& now,
                                           std::string* error);

// "captured PATH WIDTHxHEIGHT", the path kept on one line.
std::string CapturedLine(const QString& path, QSize size);

}  // namespace dodori
