#include "PictureViewerHook.h"

#include <QFileDialog>
#include <memory>

#include "CChatDlg.h"
#include "Clipboard.h"
#include "CopyFromScreen.h"
#include "DlgPicList.h"
#include "MediaSender.h"
#include "Prompt.h"

namespace dodori {

void OpenPictureViewer(CChatDlg& window, const MsgItemPtr& item, const std::vector<MsgItemPtr>& pictures,
                       const CaptureDoneHandler& onCaptured) {
  if (!item) return;
  const auto toPicture = [](const MsgItemPtr& record) {
    return record ? ViewerPicture{record->path, record->sender_name} : ViewerPicture{};
  };
  // A picture that cannot be shown stands as a placeholder in its row; the viewer
  // neither opens on it nor counts it.
  const auto canShow = [](const MsgItemPtr& record) {
    return record && CheckPicture(record->path) == PictureProblem::kNone;
  };
  std::optional<PictureNavigation> navigation =
      PictureNavigation::OnClickAmongShown(pictures, item, toPicture, canShow);
  if (!navigation) return;
  if (DlgPicList* open = DlgPicList::Visible()) {
    open->ShowInstead(std::move(*navigation));
    return;
  }
  DlgPicList viewer(std::move(*navigation), &window);
  // Declared after the viewer, so it goes first: its windows are the viewer's.
  std::unique_ptr<CCopyFromScreen> editor;
  QObject::connect(&viewer, &DlgPicList::EditRequested, &viewer, [&](const QRect& area) {
    editor.reset();
    editor = std::make_unique<CCopyFromScreen>();
    // A window of the modal viewer, which would otherwise block its input.
    editor->SetOwnerWindow(&viewer);
    editor->SetSaveHost(std::make_shared<ChatCaptureSaveHost>());
    editor->SetDoneHandler(onCaptured);
    // "发送": the marked-up picture into the room, as "发图" would send it.
    editor->SetSendHandler(
        [session = &window.Session()](const QImage& picture) { session->Media().SendPictureImage(picture); });
    editor->Start(area.left(), area.top(), area.left() + area.width(), area.top() + area.height());
  });
  // A nested loop: the chat goes on (timers, network, standard input) while it is open.
  viewer.exec();
}

std::optional<QString> ChatCaptureSaveHost::AskFileName(QWidget* owner, const QString& suggested) {
  const QString name = QFileDialog::getSaveFileName(owner, QString(), suggested, QStringLiteral("JPG (*.jpg)"));
  if (name.isEmpty()) return std::nullopt;
  return name;
}

void ChatCaptureSaveHost::ShowWriteFailure(QWidget* owner, const QString& path) {
  CurrentPrompt().Warning(owner, QStringLiteral("提示"), CaptureWriteFailureText(path));
}

void ChatCaptureSaveHost::PutFileOnClipboard(const QString& path) { CopyFileToClipboard(path); }

}  // namespace dodori
