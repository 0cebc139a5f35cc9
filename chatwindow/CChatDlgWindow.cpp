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
      own_session_(std::make_unique<ChatSession>(settings, font(), clock, std::move(link), this)),
      session_(*own_session_),
      ui_(this) {
  Initialise();
}

CChatDlg::CChatDlg(CChatDlg& embedded, FloatingTag)
    : QWidget(nullptr, Qt::Window), session_(embedded.session_), embedded_(false), other_(&embedded), ui_(this) {
  Initialise();
}

CChatDlg::~CChatDlg() {
  // The floating copy goes first, then the hot keys, while the window still
  // exists, then the session with the answer card, a child window of this one.
  copies_.reset();
  hot_keys_.reset();
  own_session_.reset();
  // A copy closed during its message box goes after a newer copy may have opened.
  if (!embedded_ && other_ && other_->other_ == this) other_->other_ = nullptr;
}

void CChatDlg::ConnectControls() {
  connect(ui_.edit, &CEditEx::SendRequested, this, [this] { OnEnter(ui_.edit); });
  connect(ui_.edit, &CEditEx::LimitReached, this, &CChatDlg::WarnTooLong);
  connect(ui_.send, &QPushButton::clicked, this, &CChatDlg::OnSend);
  connect(ui_.list_all, &CListBoxEx::ContextMenuRequested, this, &CChatDlg::OpenListMenu);
  connect(ui_.mute_all, &QCheckBox::clicked, this, &CChatDlg::OnMuteAllClicked);
  connect(ui_.pinned, &QCheckBox::clicked, this, &CChatDlg::OnPinnedClicked);
  for (int id : {ChatId::kForbidPicture, ChatId::kForbidAudio, ChatId::kInvisiblePicture, ChatId::kInvisibleAudio,
                 ChatId::kInvisibleText})
    connect(static_cast<QCheckBox*>(Control(id)), &QCheckBox::clicked, this, [this, id] { OnPermissionClicked(id); });
  connect(ui_.tab_all, &QPushButton::clicked, this, [this] { SetTab(1); });
  connect(ui_.tab_featured, &QPushButton::clicked, this, [this] { SetTab(2); });
  connect(ui_.tab_roll_call, &QPushButton::clicked, this, [this] {
    if (ClassroomHooks* classroom = Classroom()) classroom->OnRollCallClicked(*this);
  });
  connect(ui_.question, &QPushButton::clicked, this, [this] {
    if (ClassroomHooks* classroom = Classroom()) classroom->OnQuestionClicked(*this);
  });
  connect(ui_.float_button, &QPushButton::clicked, this, [this] {
    if (embedded_) ToggleFloat();
    else if (other_) other_->CloseFloatingCopyLater(this);
  });
  connect(ui_.list_all, &CListBoxEx::SelectionChanged, this, [this](int row) { OnRowClicked(false, row); });
  connect(ui_.list_featured, &CListBoxEx::SelectionChanged, this, [this](int row) { OnRowClicked(true, row); });
  media_controls_ = new ChatMediaControls(*this, ui_, session_.Media());
}

void CChatDlg::Initialise() {
  ConnectControls();
  voice_ = new VoiceRowPlayer(
      ui_.list_all, ui_.list_featured, [this] { AppendMessage(QStringLiteral("语音无法播放"), 0, nullptr); }, this);
  resize(kTemplateWidth, kTemplateHeight);
  if (embedded_) {
    copies_ = std::make_unique<FloatingCopyKeeper>(*this);
    hot_keys_ = std::make_unique<HotKeys>(this);
    connect(hot_keys_.get(), &HotKeys::Pressed, this, &CChatDlg::OnHotKey);
    // The embedded window asks for its question types at every connect; a copy when it needs them.
    connect(&session_, &ChatSession::ConnectionStarted, this, &CChatDlg::RequestQstTypeList);
  }
  // A fetched picture shows at the next paint of its rows, in either window.
  if (DownloadCache* store = session_.Store()) {
    connect(store, &DownloadCache::FetchFinished, this, [this] {
      ui_.list_all->viewport()->update();
      ui_.list_featured->viewport()->update();
    });
  }
  ObserveState();
  ui_.ShowSwitches(State().Switches());
  ApplyLayout(false);
  // Each window plays clips on players of its own, made as the session says.
  voice_->SetPlayers(session_.VoiceFactory());
  connect(&session_, &ChatSession::VoicePlayersChanged, this, [this] { voice_->SetPlayers(session_.VoiceFactory()); });
}

QString CChatDlg::CountdownLabel() const { return ui_.countdown->text(); }

void CChatDlg::ObserveState() {
  ChatRoomState* state = &session_.State();
  // The embedded window's lists show the shared rows from the start; the copy's once it opens.
  if (embedded_) {
    ui_.list_all->ShareRows(state->AllRows());
    ui_.list_featured->ShareRows(state->FeaturedRows());
  }
  ui_.Follow(*state, this);
  connect(state, &ChatRoomState::TabChosen, this, [this](int tab) {
    tab_ = tab;
    LayoutTabs();
    ShowTab();
  });
}

// Layout.

ChatLayout CChatDlg::CurrentLayout() const {
  // The rules measure from the window's own rectangle. The window manager's frame
  // of the floating copy lies outside it: counting it in would put the countdown
  // label under the title bar.
  return ComputeChatLayout({0, 0, width(), height()}, embedded_, tab_);
}

void CChatDlg::ApplyLayout(bool tabsOnly) {
  ui_.ApplyLayout(CurrentLayout(), tabsOnly);
  if (tabsOnly) return;
  ShowTab();
  update();
}

void CChatDlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ApplyLayout(false);
}

void CChatDlg::LayoutTabs() { ApplyLayout(true); }

void CChatDlg::ShowTab() { ui_.ShowTab(tab_); }

void CChatDlg::SetTab(int tab) { session_.State().ChooseTab(tab); }

}  // namespace dodori
