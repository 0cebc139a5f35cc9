#pragma once
// A picture handed to a chat window by the clipboard or a drop: the image
// itself (a screenshot copied) or a copied or dragged local file. What it
// holds is decided here; MediaSender decides whether the room takes it.

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QMimeData;
class QWidget;

namespace dodori {

struct OfferedPicture {
  QString path;  // a local file, when the data named one
  QImage image;  // otherwise the image itself
};

// The picture in `data`: its first local picture file (by its name), else its image;
// nullopt for text and the rest.
std::optional<OfferedPicture> PictureOfMime(const QMimeData* data);

// Makes `target` take dropped pictures (files or images), handing each to `take`.
void AcceptPictureDrops(QWidget* target, std::function<void(const OfferedPicture&)> take);

}  // namespace dodori
