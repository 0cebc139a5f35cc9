#include "DodoriControl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QResizeEvent>

#include "AboutDialog.h"
#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "ClassroomTools.h"
#include "CopyFromScreen.h"
#include "DodoriModule.h"
#include "MediaSender.h"
#include "ModuleSettings.h"
#include "PictureViewerHook.h"
#include "Settings.h"
#include "TicketText.h"

namespace dodori {

namespace {

// The size of the chat window's dialog template.
constexpr QSize kDesignedSize(440, 494);

}  // namespace

DodoriControl::DodoriControl(QWidget* parent) : QWidget(parent) {
  DodoriModule::Startup();
  setWindowIcon(ControlIcon());
  // A chat fills the room a host gives it; beside a label it must not settle for half.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  chat_ = new CChatDlg(ModuleSettings(), this);
  // A dialog class would open as a window of its own; inside the control it is a plain child.
  chat_->setParent(this, Qt::Widget);
  // A click on a picture row opens the picture viewer over the window clicked.
  // Its "编辑" opens the capture tool, whose done result the control hands on.
  chat_->SetPictureViewer([this](CChatDlg& window, const MsgItemPtr& item, const std::vector<MsgItemPtr>& pictures) {
    OpenPictureViewer(window, item, pictures, [this](const QImage& picture) { emit Captured(picture); });
  });
  // "点名" and "出题" talk to the statistics service.
  InstallClassroom(*chat_, ModuleSettings().stat_url);
  FillClientArea();
  // Application-wide, because Enter must send whichever child of the control has the focus.
  qApp->installEventFilter(this);
}

DodoriControl::~DodoriControl() {
  capture_.reset();
  qApp->removeEventFilter(this);
  delete chat_;
  chat_ = nullptr;
}

bool DodoriControl::StartCapture(const QRect& area) {
  capture_.reset();
  capture_ = std::make_unique<CCopyFromScreen>();
  capture_->SetSaveHost(std::make_shared<ChatCaptureSaveHost>());
  capture_->SetDoneHandler([this](const QImage& picture) { emit Captured(picture); });
  // "发送" hands the annotated homework to the session, as "发图" would.
  capture_->SetSendHandler([this](const QImage& picture) { chat_->Session().Media().SendPictureImage(picture); });
  if (area.isEmpty()) return capture_->Start(0, 0, 0, 0);
  return capture_->Start(area.left(), area.top(), area.left() + area.width(), area.top() + area.height());
}

void DodoriControl::set_svr_info(QString ip, quint16 port, qint32 roomid, qint32 max_connections) {
  chat_->SetSvrInfo(ip, port, static_cast<uint32_t>(roomid), max_connections);
}

void DodoriControl::set_userinfo(quint32 userid, quint16 user_role, quint8 broadcast_role, QString nickname) {
  chat_->SetUserInfo(userid, user_role, broadcast_role, nickname);
}

quint8 DodoriControl::set_ticket(QString ticket) {
  // Measured before it is converted: an oversized one costs no copy.
  if (ticket.size() > static_cast<qsizetype>(kMaxTicketTextBytes)) return 0;
  std::string text = ticket.toStdString();
  if (TicketTextProblem(text)) return 0;
  chat_->SetTicket(std::move(text));
  return 1;
}

void DodoriControl::set_schedule(qint32 broadcast_begin, qint32 broadcast_end, qint32 viewer_enter, qint32 anchor_enter,
                                 qint32 close_chatroom, qint32 adjust) {
  chat_->SetSchedule(static_cast<uint32_t>(broadcast_begin), static_cast<uint32_t>(broadcast_end),
                     static_cast<uint32_t>(viewer_enter), static_cast<uint32_t>(anchor_enter),
                     static_cast<uint32_t>(close_chatroom), static_cast<uint32_t>(adjust));
}

void DodoriControl::reset_schedule(qint32 broadcast_begin, qint32 broadcast_end, qint32 viewer_enter,
                                   qint32 anchor_enter, qint32 close_chatroom, qint32 adjust) {
  chat_->ResetSchedule(static_cast<uint32_t>(broadcast_begin), static_cast<uint32_t>(broadcast_end),
                       static_cast<uint32_t>(viewer_enter), static_cast<uint32_t>(anchor_enter),
                       static_cast<uint32_t>(close_chatroom), static_cast<uint32_t>(adjust));
}

quint8 DodoriControl::connect() { return static_cast<quint8>(chat_->Connect()); }

void DodoriControl::close() { chat_->Close(); }

quint8 DodoriControl::send_msg(QString msg) { return chat_->SendMsg(msg) ? 1 : 0; }

void DodoriControl::AboutBox() {
  if (about_open_) return;  // a second box over the first would only stack up
  about_open_ = true;
  AboutDialog box(this);
  box.exec();
  about_open_ = false;
}

QStringList DodoriControl::LastRowTexts(int count) const {
  QStringList texts;
  const CListBoxEx* list = chat_->ListAll();
  const int n = list->Count();
  for (int row = std::max(0, n - std::max(0, count)); row < n; ++row) texts << list->RowText(row);
  return texts;
}

QSize DodoriControl::sizeHint() const { return kDesignedSize; }

void DodoriControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FillClientArea();
}

void DodoriControl::FillClientArea() {
  if (chat_->parentWidget() != this) chat_->setParent(this, Qt::Widget);
  chat_->setGeometry(rect());
  chat_->show();
}

bool DodoriControl::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || !chat_ || (widget != this && !isAncestorOf(widget))) return false;
  // An ignored key travels up to the parents; act on its first receiver only.
  QWidget* first = widget->window()->focusWidget();
  if (!first) first = widget->window();
  if (widget != first) return false;
  chat_->OnEnter(first);
  return false;  // the key is then handled as usual too
}

}  // namespace dodori
