#pragma once
// One chat window's picture and voice controls: "发图", "按住说话", pictures
// pasted into the input box or dropped onto the list. Thin: every decision is the
// session's MediaSender's; this shows its progress and its recording.

#include <QObject>
#include <QString>
#include <functional>

namespace dodori {

class CChatDlg;
class ChatControls;
class MediaSender;

class ChatMediaControls : public QObject {
  Q_OBJECT
public:
  // The file "发图" offers; tests and the host put their own in place of the file dialog.
  using PictureChooser = std::function<QString(QWidget* parent)>;

  ChatMediaControls(CChatDlg& window, const ChatControls& ui, MediaSender& media);
  void SetPictureChooser(PictureChooser chooser) { chooser_ = std::move(chooser); }

private:
  void OnSendPictureClicked();

  CChatDlg& window_;
  MediaSender& media_;
  PictureChooser chooser_;
};

}  // namespace dodori
