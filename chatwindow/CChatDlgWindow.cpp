// The chat window's construction, the wiring of its controls, its layout and
// page, and how it follows the session's state. Sending and timers are in
// CChatDlgSend.cpp; the floating copy in CChatDlgFloat.cpp; clicked rows in
// CChatDlgPayload.cpp.
#include "CChatDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include "CEditEx.h"
#include "CListBoxEx.h"
#include "DownloadCache.h"
#include "FloatingChatDlg.h"
#include "FloatingCopyKeeper.h"
#include "HotKeys.h"

namespace dodori {

namespace {
// Dialog template 201 is 251 x 247 dialog units; this is its size in pixels at our font.
constexpr int kTemplateWidth = 440;
constexpr int kTemplateHeight = 494;
}  // namespace

CChatDlg::CChatDlg(const Settings& settings, QWidget* parent, const Clock* clock, std::unique_ptr<ChatLink> link)
    : QWidget(parent),
      // A child object as well, so that tests find the session's file store among the window's children.
      m_ownSession(std::make_unique<ChatSession>(settings, font(), clock, std::move(link), this)),
      m_session(*m_ownSession),
      m_ui(this) {
  Initialise();
}

CChatDlg::CChatDlg(CChatDlg& embedded, FloatingTag)
    : QWidget(nullptr, Qt::Window), m_session(embedded.m_session), m_embedded(false), m_other(&embedded), m_ui(this) {
  Initialise();
}

CChatDlg::~CChatDlg() {
  // The floating copy goes first, then the hot keys, while the window still
  // exists, then the session with the answer card, a child window of this one.
  m_copies.reset();
  m_hotKeys.reset();
  m_ownSession.reset();
  // A copy closed during its message box goes after a newer copy may have opened.
  if (!m_embedded && m_other && m_other->m_other == this) m_other->m_other = nullptr;
}

void CChatDlg::ConnectControls() {
  connect(m_ui.edit, &CEditEx::SendRequested, this, [this] { OnEnter(m_ui.edit); });
  connect(m_ui.edit, &CEditEx::LimitReached, this, &CChatDlg::WarnTooLong);
  connect(m_ui.send, &QPushButton::clicked, this, &CChatDlg::OnSend);
  connect(m_ui.list_all, &CListBoxEx::ContextMenuRequested, this, &CChatDlg::OpenListMenu);
  connect(m_ui.mute_all, &QCheckBox::clicked, this, &CChatDlg::OnMuteAllClicked);
  connect(m_ui.pinned, &QCheckBox::clicked, this, &CChatDlg::OnPinnedClicked);
  for (int id : {ChatId::kForbidPicture, ChatId::kForbidAudio, ChatId::kInvisiblePicture, ChatId::kInvisibleAudio,
                 ChatId::kInvisibleText})
    connect(static_cast<QCheckBox*>(Control(id)), &QCheckBox::clicked, this, [this, id] { OnPermissionClicked(id); });
  connect(m_ui.tab_all, &QPushButton::clicked, this, [this] { SetTab(1); });
  connect(m_ui.tab_featured, &QPushButton::clicked, this, [this] { SetTab(2); });
  connect(m_ui.tab_roll_call, &QPushButton::clicked, this, [this] {
    if (ClassroomHooks* classroom = Classroom()) classroom->OnRollCallClicked(*this);
  });
  connect(m_ui.question, &QPushButton::clicked, this, [this] {
    if (ClassroomHooks* classroom = Classroom()) classroom->OnQuestionClicked(*this);
  });
  connect(m_ui.float_button, &QPushButton::clicked, this, [this] {
    if (m_embedded)
      ToggleFloat();
    else if (m_other)
      m_other->CloseFloatingCopyLater(this);
  });
  connect(m_ui.list_all, &CListBoxEx::SelectionChanged, this, [this](int row) { OnRowClicked(false, row); });
  connect(m_ui.list_featured, &CListBoxEx::SelectionChanged, this, [this](int row) { OnRowClicked(true, row); });
}

void CChatDlg::Initialise() {
  ConnectControls();
  m_voice = new VoiceRowPlayer(
      m_ui.list_all, m_ui.list_featured, [this] { AppendMessage(QStringLiteral("语音无法播放"), 0, nullptr); },
      this);
  resize(kTemplateWidth, kTemplateHeight);
  if (m_embedded) {
    m_copies = std::make_unique<FloatingCopyKeeper>(*this);
    m_hotKeys = std::make_unique<HotKeys>(this);
    connect(m_hotKeys.get(), &HotKeys::Pressed, this, &CChatDlg::OnHotKey);
    // The embedded window asks for its question types at every connect; a copy when it needs them.
    connect(&m_session, &ChatSession::ConnectionStarted, this, &CChatDlg::RequestQstTypeList);
  }
  // A fetched picture shows at the next paint of its rows, in either window.
  if (DownloadCache* store = m_session.Store()) {
    connect(store, &DownloadCache::FetchFinished, this, [this] {
      m_ui.list_all->viewport()->update();
      m_ui.list_featured->viewport()->update();
    });
  }
  ObserveState();
  m_ui.ShowSwitches(State().Switches());
  ApplyLayout(false);
  // Each window plays clips on players of its own, made as the session says.
  m_voice->SetPlayers(m_session.VoiceFactory());
  connect(&m_session, &ChatSession::VoicePlayersChanged, this,
          [this] { m_voice->SetPlayers(m_session.VoiceFactory()); });
}

QString CChatDlg::CountdownLabel() const { return m_ui.countdown->text(); }

void CChatDlg::ObserveState() {
  ChatRoomState* state = &m_session.State();
  // The embedded window's lists show the shared rows from the start; the copy's once it opens.
  if (m_embedded) {
    m_ui.list_all->ShareRows(state->AllRows());
    m_ui.list_featured->ShareRows(state->FeaturedRows());
  }
  m_ui.Follow(*state, this);
  connect(state, &ChatRoomState::TabChosen, this, [this](int tab) {
    m_tab = tab;
    LayoutTabs();
    ShowTab();
  });
}

// Layout.

ChatLayout CChatDlg::CurrentLayout() const {
  // The rules measure from the window's own rectangle. The window manager's frame
  // of the floating copy lies outside it: counting it in would put the countdown
  // label under the title bar.
  return ComputeChatLayout({0, 0, width(), height()}, m_embedded, m_tab);
}

void CChatDlg::ApplyLayout(bool tabsOnly) {
  m_ui.ApplyLayout(CurrentLayout(), tabsOnly);
  if (tabsOnly) return;
  ShowTab();
  update();
}

void CChatDlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ApplyLayout(false);
}

void CChatDlg::LayoutTabs() { ApplyLayout(true); }

void CChatDlg::ShowTab() { m_ui.ShowTab(m_tab); }

void CChatDlg::SetTab(int tab) { m_session.State().ChooseTab(tab); }

}  // namespace dodori
