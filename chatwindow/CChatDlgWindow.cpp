// The chat window's construction, controls, layout, tabs and rows. The
// scripting calls, the timers and sending are in ChatDlg.cpp; the floating copy
// in CChatDlgFloat.cpp; payloads and clicked rows in CChatDlgPayload.cpp.
#include "CChatDlg.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <cstring>

#include "CEditEx.h"
#include "CListBoxEx.h"
#include "Clock.h"
#include "DownloadCache.h"
#include "HotKeys.h"
#include "Prompt.h"
#include "RowStore.h"
#include "Wire.h"

namespace dodori {

namespace {
// Dialog template 201 is 251 x 247 dialog units; this is its size in pixels at our font.
constexpr int kTemplateWidth = 440;
constexpr int kTemplateHeight = 494;
// The rich-text box's default character height: 225 twips.
constexpr double kRollCallPointSize = 225.0 / 20.0;

QRect ToQRect(const LayoutRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

}  // namespace

CChatDlg::CChatDlg(const Settings& settings, QWidget* parent, const Clock* clock)
    : QWidget(parent),
      m_clock(clock ? *clock : SystemClock::Instance()),
      m_settings(settings),
      m_connection(m_clock),
      m_ownState(std::make_unique<ChatRoomState>(font())),
      m_state(m_ownState.get()) {
  // A window that only watches must come back by itself after a long outage.
  m_connection.Chat().SetKeepTrying(true);
  CreateControls();
  Initialise();
}

CChatDlg::CChatDlg(CChatDlg& mainWindow, FloatingTag)
    : QWidget(nullptr, Qt::Window),
      m_clock(mainWindow.m_clock),
      m_settings(mainWindow.m_settings),
      m_isMain(false),
      m_other(&mainWindow),
      m_connection(m_clock),
      m_state(mainWindow.m_state) {
  CreateControls();
  Initialise();
}

CChatDlg::~CChatDlg() {
  // The floating copy goes first, then the hot keys, while the window still
  // exists, then the answer card, which may still read the window's answers.
  m_floatCopy.reset();
  m_closedCopies.clear();
  m_hotKeys.reset();
  m_questionDlg.reset();
  m_classroom.reset();
  m_store.reset();
  // A copy closed during its message box goes after a newer copy may have opened.
  if (!m_isMain && m_other && m_other->m_other == this) m_other->m_other = nullptr;
}

template <class T>
T* CChatDlg::Add(int id, T* widget) {
  m_controls[id] = widget;
  return widget;
}

void CChatDlg::CreateControls() {
  m_send = Add(ChatId::kSend, new QPushButton(QStringLiteral("发送"), this));
  m_send->setDefault(true);
  m_edit = Add(ChatId::kInput, new CEditEx(this));
  m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  connect(m_edit, &CEditEx::SendRequested, this, [this] { OnEnter(m_edit); });
  connect(m_edit, &CEditEx::LimitReached, this, [this] {
    ModalScope modal(this);
    CurrentPrompt().Warning(this, QStringLiteral("提示"), QStringLiteral("发送消息不能超过200个字！"));
  });
  m_listAll = Add(ChatId::kListAll, new CListBoxEx(this));
  m_listFeatured = Add(ChatId::kListFeatured, new CListBoxEx(this, true));
  m_rollCall = Add(ChatId::kRollCallText, new QTextEdit(this));
  m_rollCall->setReadOnly(true);
  m_countdown = Add(ChatId::kCountdown, new QLabel(QStringLiteral("直播倒计时："), this));
  m_countdown->setAlignment(Qt::AlignCenter);
  m_tabAll = Add(ChatId::kTabAll, new QPushButton(QStringLiteral("全部"), this));
  m_tabFeatured = Add(ChatId::kTabFeatured, new QPushButton(QStringLiteral("精选"), this));
  m_tabRollCall = Add(ChatId::kTabRollCall, new QPushButton(QStringLiteral("点名"), this));
  m_question = Add(ChatId::kQuestion, new QPushButton(QStringLiteral("出题"), this));
  m_float = Add(ChatId::kFloat, new QPushButton(QStringLiteral("聊天浮窗"), this));
  m_checkMuteAll = Add(ChatId::kMuteAll, new QCheckBox(QStringLiteral("全部禁言"), this));
  m_checkPinned = Add(ChatId::kPinned, new QCheckBox(QStringLiteral("置顶发送"), this));
  m_checkForbidPicture = Add(ChatId::kForbidPicture, new QCheckBox(QStringLiteral("禁止发图"), this));
  m_checkForbidAudio = Add(ChatId::kForbidAudio, new QCheckBox(QStringLiteral("禁发音频"), this));
  Add(ChatId::kForbidGift, new QCheckBox(QStringLiteral("禁发礼物"), this));
  Add(ChatId::kInvisibleLabel, new QLabel(QStringLiteral("互不可见设置："), this));
  Add(ChatId::kInvisiblePicture, new QCheckBox(QStringLiteral("图片"), this));
  Add(ChatId::kInvisibleAudio, new QCheckBox(QStringLiteral("音频"), this));
  Add(ChatId::kInvisibleText, new QCheckBox(QStringLiteral("文字"), this));
  auto* separator = Add(ChatId::kSeparator, new QFrame(this));
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  Add(ChatId::kAddPicture, new QPushButton(QStringLiteral("添加图片"), this));
  Add(ChatId::kAddDocument, new QPushButton(QStringLiteral("添加文档"), this));
  Add(ChatId::kPicturePreview, new QLabel(QStringLiteral("图片"), this));

  connect(m_send, &QPushButton::clicked, this, &CChatDlg::OnSend);
  connect(m_listAll, &CListBoxEx::ContextMenuRequested, this, &CChatDlg::OpenListMenu);
  connect(m_checkMuteAll, &QCheckBox::clicked, this, &CChatDlg::OnMuteAllClicked);
  connect(m_checkPinned, &QCheckBox::clicked, this, &CChatDlg::OnPinnedClicked);
  for (int id : {ChatId::kForbidPicture, ChatId::kForbidAudio, ChatId::kInvisiblePicture, ChatId::kInvisibleAudio,
                 ChatId::kInvisibleText})
    connect(static_cast<QCheckBox*>(m_controls[id]), &QCheckBox::clicked, this, [this, id] { OnPermissionClicked(id); });
  connect(m_tabAll, &QPushButton::clicked, this, [this] { SetTab(1); });
  connect(m_tabFeatured, &QPushButton::clicked, this, [this] { SetTab(2); });
  connect(m_tabRollCall, &QPushButton::clicked, this, [this] {
    if (ClassroomHooks* classroom = Classroom()) classroom->OnRollCallClicked(*this);
  });
  connect(m_question, &QPushButton::clicked, this, [this] {
    if (ClassroomHooks* classroom = Classroom()) classroom->OnQuestionClicked(*this);
  });
  connect(m_float, &QPushButton::clicked, this, [this] {
    if (m_isMain)
      ToggleFloat();
    else if (m_other)
      m_other->CloseFloatingCopyLater(this);
  });
  connect(m_listAll, &CListBoxEx::SelectionChanged, this, [this](int row) { OnRowClicked(false, row); });
  connect(m_listFeatured, &CListBoxEx::SelectionChanged, this, [this](int row) { OnRowClicked(true, row); });

  MakeTimer(ChatTimer::kStart, true, &CChatDlg::OnStartTimer);
  MakeTimer(ChatTimer::kDrain, false, &CChatDlg::DrainEvents);
  MakeTimer(ChatTimer::kCountdown, false, &CChatDlg::UpdateCountdown);
  MakeTimer(ChatTimer::kMuteAllLock, true, &CChatDlg::OnMuteAllLockTimer);
  MakeTimer(ChatTimer::kVoiceEnd, true, &CChatDlg::OnVoiceEndTimer);
  MakeTimer(ChatTimer::kStatsThrottle, true, &CChatDlg::OnStatsThrottleTimer);
}

QTimer* CChatDlg::MakeTimer(int id, bool singleShot, void (CChatDlg::*handler)()) {
  auto* timer = new QTimer(this);
  timer->setSingleShot(singleShot);
  if (handler) connect(timer, &QTimer::timeout, this, handler);
  m_timers[id] = timer;
  return timer;
}

void CChatDlg::Initialise() {
  resize(kTemplateWidth, kTemplateHeight);
  if (m_isMain) {
    m_hotKeys = std::make_unique<HotKeys>(this);
    connect(m_hotKeys.get(), &HotKeys::Pressed, this, &CChatDlg::OnHotKey);
  } else {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(190, 210, 240));
    setPalette(palette);
  }

  m_dataDir = QString::fromStdString(m_settings.data_dir);
  if (!m_dataDir.isEmpty()) {
    QDir dir;
    if (!QFileInfo(m_dataDir).isDir()) dir.mkpath(m_dataDir);
    const QString download = m_dataDir + QStringLiteral("/download");
    if (!QFileInfo(download).isDir()) dir.mkdir(download);
  }
  m_settingsPath = m_dataDir + QStringLiteral("/setting.ini");
  if (m_isMain && !m_dataDir.isEmpty()) {
    // A child object as well, so that tests find it among the window's children.
    m_store = std::make_unique<DownloadCache>(m_dataDir, QString::fromStdString(m_settings.store_url), this);
  }
  if (m_isMain && m_store) {
    // Whatever the outcome, the pictures of that file are no longer on their way:
    // from now on a missing file is a failure, drawn as one.
    connect(m_store.get(), &DownloadCache::FetchFinished, this, [this](const QString&, const QString& path, bool) {
      for (const MsgItemPtr& picture : m_state->Pictures())
        if (picture->fetching && picture->path == path) picture->fetching = false;
    });
  }
  // A fetched picture shows at the next paint of its rows, in either window.
  if (CChatDlg* main = MainWindow(); main && main->m_store) {
    connect(main->m_store.get(), &DownloadCache::FetchFinished, this, [this] {
      m_listAll->viewport()->update();
      m_listFeatured->viewport()->update();
    });
  }

  for (int id : {ChatId::kTabRollCall, ChatId::kQuestion}) {
    m_controls[id]->hide();
    m_controls[id]->setEnabled(false);
  }
  for (int id : {ChatId::kAddPicture, ChatId::kAddDocument, ChatId::kPicturePreview, ChatId::kPinned,
                 ChatId::kForbidGift, ChatId::kListFeatured})
    m_controls[id]->hide();

  QTextCharFormat format;
  format.setFontPointSize(kRollCallPointSize);
  format.setFontWeight(QFont::Normal);
  format.setFontItalic(false);
  format.setFontUnderline(false);
  format.setForeground(Qt::black);
  m_rollCall->setCurrentCharFormat(format);

  ObserveState();
  ShowValues();
  ApplyLayout(false);
  // Each window plays clips on players of its own; a copy gets them as its main window does.
  SetVoicePlayers(m_isMain || !m_other ? VoicePlayerFactory() : m_other->m_voiceFactory);
}

void CChatDlg::ShowStaffControls() {
  // A viewer's clicks on these would only be refused by the server.
  const bool staff = m_state->RunsTheRoom();
  for (int id : {ChatId::kMuteAll, ChatId::kForbidPicture, ChatId::kForbidAudio, ChatId::kInvisibleLabel,
                 ChatId::kInvisiblePicture, ChatId::kInvisibleAudio, ChatId::kInvisibleText})
    m_controls[id]->setVisible(staff);
  for (QWidget* button : {static_cast<QWidget*>(m_tabRollCall), static_cast<QWidget*>(m_question)}) {
    button->setVisible(staff && m_state->ClassroomShown());
    button->setEnabled(staff && m_state->ClassroomShown());
  }
}

QWidget* CChatDlg::Control(int id) const {
  auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

QString CChatDlg::CountdownLabel() const { return m_countdown->text(); }

namespace {
const int kRoomBoxes[] = {ChatId::kMuteAll,        ChatId::kPinned,          ChatId::kForbidPicture,
                          ChatId::kForbidAudio,    ChatId::kForbidGift,      ChatId::kInvisiblePicture,
                          ChatId::kInvisibleAudio, ChatId::kInvisibleText};
}  // namespace

void CChatDlg::ShowValues() {
  for (int id : kRoomBoxes) static_cast<QCheckBox*>(m_controls[id])->setChecked(m_state->Box(id) != 0);
}

void CChatDlg::ObserveState() {
  // The main window's lists show the shared rows from the start; the copy's once it opens.
  if (m_isMain) {
    m_listAll->ShareRows(m_state->AllRows());
    m_listFeatured->ShareRows(m_state->FeaturedRows());
  }
  connect(m_state, &ChatRoomState::BoxChanged, this, [this](int id, int value) {
    if (auto* box = qobject_cast<QCheckBox*>(Control(id))) box->setChecked(value != 0);
  });
  connect(m_state, &ChatRoomState::MuteAllReadyChanged, this, &CChatDlg::ShowMuteAllReady);
  connect(m_state, &ChatRoomState::RoomMuted, this, [this] {
    m_checkForbidPicture->setEnabled(false);
    m_checkForbidAudio->setEnabled(false);
  });
  connect(m_state, &ChatRoomState::ClassroomButtonsShown, this, &CChatDlg::ShowStaffControls);
  connect(m_state, &ChatRoomState::StaffChanged, this, &CChatDlg::ShowStaffControls);
  connect(m_state, &ChatRoomState::CountdownChanged, m_countdown, &QLabel::setText);
  connect(m_state, &ChatRoomState::UserChanged, this, [this](uint32_t userid) {
    m_listAll->SetOwnId(userid);
    m_listFeatured->SetOwnId(userid);
  });
  connect(m_state, &ChatRoomState::TabChosen, this, [this](int tab) {
    m_tab = tab;
    LayoutTabs();
    ShowTab();
  });
}

// Locked, the box takes no clicks; released, pictures and audio may be changed unless the room is muted.
void CChatDlg::ShowMuteAllReady(bool ready) {
  m_checkMuteAll->setEnabled(ready);
  if (!ready) return;
  const bool muted = m_checkMuteAll->isChecked();
  m_checkForbidPicture->setEnabled(!muted);
  m_checkForbidAudio->setEnabled(!muted);
}

// Layout.

ChatLayout CChatDlg::CurrentLayout() const {
  // The rules measure from the window's own rectangle. The window manager's frame
  // of the floating copy lies outside it: counting it in would put the countdown
  // label under the title bar.
  return ComputeChatLayout({0, 0, width(), height()}, m_isMain, m_tab);
}

void CChatDlg::ApplyLayout(bool tabsOnly) {
  const ChatLayout layout = CurrentLayout();
  for (const auto& [id, rect] : layout.rects) {
    if (tabsOnly && id != ChatId::kTabAll && id != ChatId::kTabFeatured && id != ChatId::kTabRollCall)
      continue;
    if (QWidget* control = Control(id)) control->setGeometry(ToQRect(rect));
  }
  if (tabsOnly) return;
  ShowTab();
  update();
}

void CChatDlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ApplyLayout(false);
  UpdateResizeLimits();
}

void CChatDlg::LayoutTabs() { ApplyLayout(true); }

void CChatDlg::ShowTab() {
  m_listAll->setVisible(m_tab == 1);
  m_listFeatured->setVisible(m_tab == 2);
  m_rollCall->setVisible(m_tab == 3);
}

void CChatDlg::SetTab(int tab) { m_state->ChooseTab(tab); }

// Rows.

void CChatDlg::AppendMessage(const QString& text, uint32_t sender_id, const char* sender_name) {
  auto item = std::make_shared<MsgItem>();
  item->kind = ItemText;
  item->sender_id = sender_id;
  if (sender_name && sender_id != 0)
    item->sender_name = CutUtf8(std::string_view(sender_name, strnlen(sender_name, kRowBufferSize)), 63);
  // Both windows' lists show the one store.
  m_state->AllRows()->Append(text, item);
}

}  // namespace dodori
