#pragma once
// What a click on a picture row opens in a real window: the picture viewer,
// run modally over the clicked window until the user closes it. Installed with
// CChatDlg::SetPictureViewer; tests install hooks of their own.

#include <vector>

#include "CaptureSave.h"
#include "MsgItem.h"

namespace dodori {

class CChatDlg;

// Opens the viewer on `item` with the clicked window's navigation list `pictures`
// (less the pictures that cannot be shown) and returns when it has closed; does
// nothing when `item` itself cannot be shown. Its "编辑" starts the capture tool on the
// shown picture (one at a time, closed with the viewer); the picture of the
// tool's done command goes to `onCaptured`.
void OpenPictureViewer(CChatDlg& window, const MsgItemPtr& item, const std::vector<MsgItemPtr>& pictures,
                       const CaptureDoneHandler& onCaptured);

// The capture tool's save command in a chat window's host: the file dialog,
// the window's prompt for a failed write, the file copied to the clipboard.
class ChatCaptureSaveHost : public CaptureSaveHost {
public:
  std::optional<QString> AskFileName(QWidget* owner, const QString& suggested) override;
  void ShowWriteFailure(QWidget* owner, const QString& path) override;
  void PutFileOnClipboard(const QString& path) override;
};

}  // namespace dodori
