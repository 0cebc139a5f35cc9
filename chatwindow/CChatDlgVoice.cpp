// Voice clips in the chat window: clicks on voice rows start and stop them,
// timer 1005 ends a clip at its announced duration. The playing row is the
// selected row of the list it was started from (drawn with the pause icon); a
// clip that cannot play leaves no row selected and says so in a notice row.
#include <QFileInfo>

#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "TextCodec.h"

namespace dodori {

namespace {
bool IsAmrPath(const QString& path) { return path.endsWith(QLatin1String("amr")); }
}  // namespace

void CChatDlg::SetVoicePlayers(VoicePlayerFactory factory) {
  if (m_isMain) m_voiceFactory = factory;
  // The old players go first: a device is played by one of them at a time.
  m_voicePlayers = VoicePlayers();
  m_voicePlayers = factory ? factory() : MakeDeviceVoicePlayers();
  if (m_voicePlayers.amr) m_voicePlayers.amr->Open();
  if (m_voicePlayers.media)
    m_voicePlayers.media->SetFailureHandler([this](const QString& path) { OnVoiceClipFailed(path); });
  if (m_isMain && m_other) m_other->SetVoicePlayers(std::move(factory));
}

CListBoxEx* CChatDlg::VoiceList() const { return m_voiceInFeatured ? m_listFeatured : m_listAll; }

void CChatDlg::OnVoiceRowClicked(bool featured, int row) {
  CListBoxEx* list = featured ? m_listFeatured : m_listAll;
  const MsgItemPtr item = list->RowItem(row);
  if (m_voicePlaying && featured == m_voiceInFeatured && row == m_voiceIndex) {
    // The playing row again: it stops.
    list->SetSelectedRow(-1);
    m_voicePlaying = false;
    m_voiceIndex = -1;
    StopVoiceItem(item->path);
    list->viewport()->update();
    return;
  }
  if (m_voicePlaying) {
    CListBoxEx* playing = VoiceList();
    if (const MsgItemPtr old = playing->RowItem(m_voiceIndex)) StopVoiceItem(old->path);
    // The other list would go on showing its row as playing.
    if (playing != list) playing->SetSelectedRow(-1);
  }
  if (!PlayVoiceItem(item->path, item->width)) {
    // Selected, the row would pass for a clip that plays, silent until its duration ends.
    m_voicePlaying = false;
    m_voiceIndex = -1;
    list->SetSelectedRow(-1);
    ShowVoiceFailure();
    list->viewport()->update();
    return;
  }
  m_voicePlaying = true;
  m_voiceIndex = row;
  m_voiceInFeatured = featured;
  list->viewport()->update();
}

void CChatDlg::OnVoiceClipFailed(const QString& path) {
  if (!m_voicePlaying) return;
  const MsgItemPtr item = VoiceList()->RowItem(m_voiceIndex);
  if (!item || item->path != path) return;
  StopPlayingVoice();
  ShowVoiceFailure();
}

void CChatDlg::ShowVoiceFailure() { AppendMessage(QStringLiteral("语音无法播放"), 0, nullptr); }

void CChatDlg::StopPlayingVoice() {
  if (!m_voicePlaying || m_voiceIndex < 0) return;
  CListBoxEx* list = VoiceList();
  if (const MsgItemPtr item = list->RowItem(m_voiceIndex)) StopVoiceItem(item->path);
  if (list->SelectedRow() == m_voiceIndex) list->SetSelectedRow(-1);
  m_voicePlaying = false;
  m_voiceIndex = -1;
  list->viewport()->update();
}

bool CChatDlg::PlayVoiceItem(const QString& path, int tenths) {
  bool started = false;
  if (!IsAmrPath(path)) {
    if (MediaCommands* media = m_voicePlayers.media.get()) {
      started = media->Send(QStringLiteral("open ") + path) && media->Send(QStringLiteral("play ") + path);
      if (!started) media->Send(QStringLiteral("close ") + path);
    }
  } else if (m_voicePlayers.amr) {
    // False for a missing or undecodable clip, and without a sound device.
    const std::string utf8 = Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(path.utf16()),
                                                              static_cast<size_t>(path.size())));
    started = m_voicePlayers.amr->Play(utf8.c_str(), 0);
  }
  if (started) StartTimer(ChatTimer::kVoiceEnd, std::max(tenths, 0) * 100);
  return started;
}

void CChatDlg::StopVoiceItem(const QString& path) {
  StopTimer(ChatTimer::kVoiceEnd);
  if (!IsAmrPath(path)) {
    if (m_voicePlayers.media) {
      m_voicePlayers.media->Send(QStringLiteral("stop ") + path);
      m_voicePlayers.media->Send(QStringLiteral("close ") + path);
    }
  } else if (m_voicePlayers.amr) {
    m_voicePlayers.amr->Stop();
  }
}

void CChatDlg::OnVoiceEndTimer() {
  StopTimer(ChatTimer::kVoiceEnd);
  CListBoxEx* list = VoiceList();
  const MsgItemPtr item = m_voicePlaying ? list->RowItem(m_voiceIndex) : nullptr;
  if (!item || item->kind != ItemVoice) return;
  StopPlayingVoice();
}

QString CChatDlg::PlayingVoiceName() const {
  if (!m_voicePlaying) return QString();
  const MsgItemPtr item = VoiceList()->RowItem(m_voiceIndex);
  return item ? QFileInfo(item->path).fileName() : QString();
}

}  // namespace dodori
