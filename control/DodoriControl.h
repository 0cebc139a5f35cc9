#pragma once
// The control a host embeds: one chat window filling the control, and the
// nine scripting methods, callable by name through Qt's meta-object system
// (QMetaObject::invokeMethod) as well as directly.

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <QtGlobal>
#include <memory>

#include "DodoriExport.h"

namespace dodori {

class CChatDlg;
class CCopyFromScreen;

class DODORI_CONTROL_EXPORT DodoriControl : public QWidget {
  Q_OBJECT
public:
  // Runs the process start-up (DodoriModule) if the host has not.
  explicit DodoriControl(QWidget* parent = nullptr);
  ~DodoriControl() override;

  // The centre server's address and port, the room and its capacity.
  Q_INVOKABLE void set_svr_info(QString ip, quint16 port, qint32 roomid, qint32 max_connections);
  // The local user; broadcast_role 0 is a viewer, 1 the anchor.
  Q_INVOKABLE void set_userinfo(quint32 userid, quint16 user_role, quint8 broadcast_role, QString nickname);
  // The access ticket the school's system made for this user (a secret: never
  // logged or shown), sent with the room entry and to the statistics service.
  // Before connect. 1: taken; 0: refused (empty, over 8 KiB, or a character no
  // ticket has), and the ticket set before, if any, stays.
  Q_INVOKABLE quint8 set_ticket(QString ticket);
  // The broadcast times, seconds since 1970.
  Q_INVOKABLE void set_schedule(qint32 broadcast_begin, qint32 broadcast_end, qint32 viewer_enter, qint32 anchor_enter,
                                qint32 close_chatroom, qint32 adjust);
  // Asks the servers to move the schedule; the outcome shows as rows.
  Q_INVOKABLE void reset_schedule(qint32 broadcast_begin, qint32 broadcast_end, qint32 viewer_enter,
                                  qint32 anchor_enter, qint32 close_chatroom, qint32 adjust);
  // 0: the connection sequence started; 1: refused, the userid or the room id is still 0.
  // Hides every QObject::connect overload inside this class and its subclasses, on
  // purpose (hosts call the scripting method by this name): connect signals there,
  // and on a DodoriControl from outside, with QObject::connect(...) written out.
  Q_INVOKABLE quint8 connect();
  // Stops the window's timers and disconnects; a new connect may follow.
  // Hides QWidget::close on purpose: hosts call the scripting method by this name.
  Q_INVOKABLE void close();
  // 1: handed to the network; 0: refused (the reason shows in the window). Adds no row.
  Q_INVOKABLE quint8 send_msg(QString msg);
  // The about box, modal.
  Q_INVOKABLE void AboutBox();

  // Opens the capture tool over the screen: on `area` selected at once, or with
  // an empty `area` for the user to choose. A capture still open is closed.
  // False when the tool could not open.
  bool StartCapture(const QRect& area);

  // The chat window this control owns, never null.
  CChatDlg* ChatWindow() const { return chat_; }
  // The texts of the last `count` rows of the all-messages list, oldest first.
  QStringList LastRowTexts(int count) const;

  // The chat window's designed size; in a layout the control takes whatever room is left
  // to it (an expanding size policy both ways).
  QSize sizeHint() const override;

signals:
  // The capture tool's done command: the chosen region with its annotations.
  void Captured(const QImage& picture);

protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FillClientArea();

  CChatDlg* chat_ = nullptr;
  bool about_open_ = false;
  std::unique_ptr<CCopyFromScreen> capture_;
};

}  // namespace dodori
