#include "ChatControls.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include "CChatDlgIds.h"
#include "CEditEx.h"
#include "CListBoxEx.h"
#include "HoldToTalkButton.h"

namespace dodori {

namespace {
// The rich-text box's default character height: 225 twips.
constexpr double kRollCallPointSize = 225.0 / 20.0;

// The check box of each room switch.
struct SwitchBox {
  RoomSwitch which;
  int id;
};
const SwitchBox kSwitchBoxes[] = {
    {RoomSwitch::kMuteAll, ChatId::kMuteAll},
    {RoomSwitch::kPinned, ChatId::kPinned},
    {RoomSwitch::kForbidPicture, ChatId::kForbidPicture},
    {RoomSwitch::kForbidAudio, ChatId::kForbidAudio},
    {RoomSwitch::kForbidGift, ChatId::kForbidGift},
    {RoomSwitch::kInvisiblePicture, ChatId::kInvisiblePicture},
    {RoomSwitch::kInvisibleAudio, ChatId::kInvisibleAudio},
    {RoomSwitch::kInvisibleText, ChatId::kInvisibleText},
};

QRect ToQRect(const LayoutRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
}  // namespace

std::optional<RoomSwitch> SwitchOfBox(int id) {
  for (const SwitchBox& b : kSwitchBoxes)
    if (b.id == id) return b.which;
  return std::nullopt;
}

template <class T>
T* ChatControls::Add(int id, T* widget) {
  controls_[id] = widget;
  return widget;
}

ChatControls::ChatControls(QWidget* window) {
  send = Add(ChatId::kSend, new QPushButton(QStringLiteral("发送"), window));
  send->setDefault(true);
  send_picture = Add(ChatId::kSendPicture, new QPushButton(QStringLiteral("发图"), window));
  hold_to_talk = Add(ChatId::kHoldToTalk, new HoldToTalkButton(window));
  edit = Add(ChatId::kInput, new CEditEx(window));
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_all = Add(ChatId::kListAll, new CListBoxEx(window));
  list_featured = Add(ChatId::kListFeatured, new CListBoxEx(window, true));
  roll_call = Add(ChatId::kRollCallText, new QTextEdit(window));
  roll_call->setReadOnly(true);
  countdown = Add(ChatId::kCountdown, new QLabel(QStringLiteral("直播倒计时："), window));
  countdown->setAlignment(Qt::AlignCenter);
  tab_all = Add(ChatId::kTabAll, new QPushButton(QStringLiteral("全部"), window));
  tab_featured = Add(ChatId::kTabFeatured, new QPushButton(QStringLiteral("精选"), window));
  tab_roll_call = Add(ChatId::kTabRollCall, new QPushButton(QStringLiteral("点名"), window));
  question = Add(ChatId::kQuestion, new QPushButton(QStringLiteral("出题"), window));
  float_button = Add(ChatId::kFloat, new QPushButton(QStringLiteral("聊天浮窗"), window));
  mute_all = Add(ChatId::kMuteAll, new QCheckBox(QStringLiteral("全部禁言"), window));
  pinned = Add(ChatId::kPinned, new QCheckBox(QStringLiteral("置顶发送"), window));
  forbid_picture = Add(ChatId::kForbidPicture, new QCheckBox(QStringLiteral("禁止发图"), window));
  forbid_audio = Add(ChatId::kForbidAudio, new QCheckBox(QStringLiteral("禁发音频"), window));
  Add(ChatId::kForbidGift, new QCheckBox(QStringLiteral("禁发礼物"), window));
  Add(ChatId::kInvisibleLabel, new QLabel(QStringLiteral("互不可见设置："), window));
  Add(ChatId::kInvisiblePicture, new QCheckBox(QStringLiteral("图片"), window));
  Add(ChatId::kInvisibleAudio, new QCheckBox(QStringLiteral("音频"), window));
  Add(ChatId::kInvisibleText, new QCheckBox(QStringLiteral("文字"), window));
  auto* separator = Add(ChatId::kSeparator, new QFrame(window));
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  Add(ChatId::kAddPicture, new QPushButton(QStringLiteral("添加图片"), window));
  Add(ChatId::kAddDocument, new QPushButton(QStringLiteral("添加文档"), window));
  Add(ChatId::kPicturePreview, new QLabel(QStringLiteral("图片"), window));

  for (int id : {ChatId::kTabRollCall, ChatId::kQuestion}) {
    controls_[id]->hide();
    controls_[id]->setEnabled(false);
  }
  for (int id : {ChatId::kAddPicture, ChatId::kAddDocument, ChatId::kPicturePreview, ChatId::kPinned,
                 ChatId::kForbidGift, ChatId::kListFeatured})
    controls_[id]->hide();

  QTextCharFormat format;
  format.setFontPointSize(kRollCallPointSize);
  format.setFontWeight(QFont::Normal);
  format.setFontItalic(false);
  format.setFontUnderline(false);
  format.setForeground(Qt::black);
  roll_call->setCurrentCharFormat(format);
}

QWidget* ChatControls::Control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void ChatControls::ShowSwitch(RoomSwitch which, bool on) {
  for (const SwitchBox& b : kSwitchBoxes)
    if (b.which == which) static_cast<QCheckBox*>(controls_.at(b.id))->setChecked(on);
}

void ChatControls::ShowSwitches(const RoomSwitches& switches) {
  for (const SwitchBox& b : kSwitchBoxes) ShowSwitch(b.which, switches.Get(b.which));
}

void ChatControls::ShowStaff(bool staff, bool classroom_shown) {
  // A viewer's clicks on these would only be refused by the server.
  for (int id : {ChatId::kMuteAll, ChatId::kForbidPicture, ChatId::kForbidAudio, ChatId::kInvisibleLabel,
                 ChatId::kInvisiblePicture, ChatId::kInvisibleAudio, ChatId::kInvisibleText})
    controls_.at(id)->setVisible(staff);
  for (QWidget* button : {static_cast<QWidget*>(tab_roll_call), static_cast<QWidget*>(question)}) {
    button->setVisible(staff && classroom_shown);
    button->setEnabled(staff && classroom_shown);
  }
}

void ChatControls::ShowMuteAllReady(bool ready) {
  mute_all->setEnabled(ready);
  if (!ready) return;
  const bool muted = mute_all->isChecked();
  forbid_picture->setEnabled(!muted);
  forbid_audio->setEnabled(!muted);
}

void ChatControls::ShowRoomMuted() {
  forbid_picture->setEnabled(false);
  forbid_audio->setEnabled(false);
}

void ChatControls::Follow(const ChatRoomState& state, QObject* context) {
  const auto showStaff = [this, &state] { ShowStaff(state.RunsTheRoom(), state.ClassroomShown()); };
  QObject::connect(&state, &ChatRoomState::SwitchChanged, context,
                   [this](RoomSwitch which, bool on) { ShowSwitch(which, on); });
  QObject::connect(&state, &ChatRoomState::MuteAllReadyChanged, context,
                   [this](bool ready) { ShowMuteAllReady(ready); });
  QObject::connect(&state, &ChatRoomState::RoomMuted, context, [this] { ShowRoomMuted(); });
  QObject::connect(&state, &ChatRoomState::ClassroomButtonsShown, context, showStaff);
  QObject::connect(&state, &ChatRoomState::StaffChanged, context, showStaff);
  QObject::connect(&state, &ChatRoomState::CountdownChanged, countdown, &QLabel::setText);
  QObject::connect(&state, &ChatRoomState::UserChanged, context, [this](uint32_t userid) {
    list_all->SetOwnId(userid);
    list_featured->SetOwnId(userid);
  });
}

void ChatControls::ApplyLayout(const ChatLayout& layout, bool tabs_only) {
  for (const auto& [id, rect] : layout.rects) {
    if (tabs_only && id != ChatId::kTabAll && id != ChatId::kTabFeatured && id != ChatId::kTabRollCall) continue;
    if (QWidget* control = Control(id)) control->setGeometry(ToQRect(rect));
  }
}

void ChatControls::ShowTab(int tab) {
  list_all->setVisible(tab == 1);
  list_featured->setVisible(tab == 2);
  roll_call->setVisible(tab == 3);
}

}  // namespace dodori
