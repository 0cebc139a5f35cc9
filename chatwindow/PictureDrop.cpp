/*
 * Decides whether mime data holds a picture and hands dropped ones to a callback.
 * AcceptPictureDrops installs a DropFilter on the target, and the filter puts drag and drop events
 * alike through PictureOfMime, so a hovering drag is judged by the same rule as the final drop.
 */
#include "PictureDrop.h"

#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace dodori {

namespace {
// A GIF counts too: it is refused in the room's words rather than pasted as its name.
bool IsPictureFileName(const QString& path) {
  // Only the last suffix counts, whatever its case: "a.b.PNG" gives "png" and passes. The file
  // itself is not opened.
  const QString suffix = QFileInfo(path).suffix().toLower();
  for (const char* known : {"png", "jpg", "jpeg", "bmp", "webp", "gif"})
    if (suffix == QLatin1String(known)) return true;
  return false;
}
}  // namespace

std::optional<OfferedPicture> PictureOfMime(const QMimeData* data) {
  if (!data) return std::nullopt;
  // A file copied in a file manager also carries its name as text: the file wins.
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && IsPictureFileName(url.toLocalFile())) return OfferedPicture{url.toLocalFile(), QImage()};
  if (data->hasImage()) {
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (!image.isNull()) return OfferedPicture{QString(), image};
  }
  return std::nullopt;
}

namespace {

class DropFilter : public QObject {
public:
  // The target is the filter's parent, so filter and callback are deleted with the widget.
  DropFilter(QWidget* target, std::function<void(const OfferedPicture&)> take)
      : QObject(target), take_(std::move(take)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // Drag enter and move events both derive from QDropEvent, so one cast serves both.
        auto* drag = static_cast<QDropEvent*>(event);
        // Returning false leaves other data, such as text, to the widget's own handling.
        if (!PictureOfMime(drag->mimeData())) return false;
        drag->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::optional<OfferedPicture> picture = PictureOfMime(drop->mimeData());
        if (!picture) return false;
        drop->acceptProposedAction();
        take_(*picture);
        return true;
      }
      default:
        return QObject::eventFilter(watched, event);
    }
  }

private:
  std::function<void(const OfferedPicture&)> take_;
};

}  // namespace

void AcceptPictureDrops(QWidget* target, std::function<void(const OfferedPicture&)> take) {
  target->setAcceptDrops(true);
  target->installEventFilter(new DropFilter(target, std::move(take)));
}

}  // namespace dodori
