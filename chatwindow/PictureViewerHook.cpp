#include "PictureViewerHook.h"

#include "CChatDlg.h"
#include "DlgPicList.h"

void OpenPictureViewer(CChatDlg& window, const MsgItemPtr& item, const std::vector<MsgItemPtr>& pictures) {
  if (!item) return;
  const auto toPicture = [](const MsgItemPtr& record) {
    return record ? ViewerPicture{record->path, record->sender_name} : ViewerPicture{};
  };
  DlgPicList viewer(PictureNavigation::OnClick(pictures, item, toPicture), &window);
  // A nested loop: the chat goes on (timers, network, standard input) while it is open.
  viewer.exec();
}
