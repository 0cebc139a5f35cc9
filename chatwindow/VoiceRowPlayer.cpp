/*
 * Plays one voice clip at a time for two lists, choosing the AMR player or the media command
 * player by the end of the path. A click on a new row leads to Play, which also starts the end
 * timer. A second click, a click on another row, the timer, a reported failure or StopPlaying
 * leads to StopClip, which stops both timer and clip. playing_, index_ and in_featured_ together
 * name the playing row, and index_ is -1 whenever playing_ is false.
 */
#include "VoiceRowPlayer.h"

#include <QFileInfo>
#include <QTimer>
#include <algorithm>

#include "CListBoxEx.h"
#include "QtText.h"
#include "TextCodec.h"

namespace dodori {

namespace {
// Play and StopClip both choose by this test, so a clip is stopped on the player that started it.
bool IsAmrPath(const QString& path) { return path.endsWith(QLatin1String("amr")); }
}  // namespace

VoiceRowPlayer::VoiceRowPlayer(CListBoxEx* all, CListBoxEx* featured, std::function<void()> showFailure,
                               QObject* parent)
    : QObject(parent),
      all_(all),
      featured_(featured),
      show_failure_(std::move(showFailure)),
      end_timer_(new QTimer(this)) {
  end_timer_->setSingleShot(true);
  connect(end_timer_, &QTimer::timeout, this, &VoiceRowPlayer::OnEndTimer);
}

VoiceRowPlayer::~VoiceRowPlayer() = default;

void VoiceRowPlayer::SetPlayers(const VoicePlayerFactory& factory) {
  // The old players go first: a device is played by one of them at a time.
  players_ = VoicePlayers();
  players_ = factory ? factory() : MakeDeviceVoicePlayers();
  if (players_.amr) players_.amr->Open();
  if (players_.media) players_.media->SetFailureHandler([this](const QString& path) { OnClipFailed(path); });
}

CListBoxEx* VoiceRowPlayer::PlayingList() const { return in_featured_ ? featured_ : all_; }

void VoiceRowPlayer::OnRowClicked(bool featured, int row) {
  CListBoxEx* list = featured ? featured_ : all_;
  const MsgItemPtr item = list->RowItem(row);
  // Both lists can have a row with the same index, so the list is compared as well.
  if (playing_ && featured == in_featured_ && row == index_) {
    // The playing row again: it stops.
    list->SetSelectedRow(-1);
    playing_ = false;
    index_ = -1;
    StopClip(item->path);
    list->viewport()->update();
    return;
  }
  // The old clip must stop before Play runs below: StopClip also stops the end timer, which would
  // cut off the new clip's timer if it came later.
  if (playing_) {
    CListBoxEx* playing = PlayingList();
    if (const MsgItemPtr old = playing->RowItem(index_)) StopClip(old->path);
    // The other list would go on showing its row as playing.
    if (playing != list) playing->SetSelectedRow(-1);
  }
  if (!Play(item->path, item->width)) {
    // Selected, the row would pass for a clip that plays, silent until its duration ends.
    playing_ = false;
    index_ = -1;
    list->SetSelectedRow(-1);
    show_failure_();
    list->viewport()->update();
    return;
  }
  playing_ = true;
  index_ = row;
  in_featured_ = featured;
  list->viewport()->update();
}

void VoiceRowPlayer::OnClipFailed(const QString& path) {
  if (!playing_) return;
  const MsgItemPtr item = PlayingList()->RowItem(index_);
  // A report can name a clip that is no longer the playing one, and must not stop the one that is.
  if (!item || item->path != path) return;
  // Stopping first means the failure callback finds the player idle and the row unselected.
  StopPlaying();
  show_failure_();
}

void VoiceRowPlayer::StopPlaying() {
  if (!playing_ || index_ < 0) return;
  CListBoxEx* list = PlayingList();
  if (const MsgItemPtr item = list->RowItem(index_)) StopClip(item->path);
  // The selection may have moved to another row since the clip started; it is cleared only if it
  // is still on the playing row.
  if (list->SelectedRow() == index_) list->SetSelectedRow(-1);
  playing_ = false;
  index_ = -1;
  list->viewport()->update();
}

bool VoiceRowPlayer::Play(const QString& path, int tenths) {
  bool started = false;
  if (!IsAmrPath(path)) {
    if (MediaCommands* media = players_.media.get()) {
      // "play" is sent only if "open" succeeded. If either fails, "close" follows, so a clip that
      // opened but would not play is not left open.
      started = media->Send(QStringLiteral("open ") + path) && media->Send(QStringLiteral("play ") + path);
      if (!started) media->Send(QStringLiteral("close ") + path);
    }
  } else if (players_.amr) {
    // False for a missing or undecodable clip, and without a sound device.
    const std::string utf8 = qt::ToCodecUtf8(path);
    started = players_.amr->Play(utf8.c_str(), 0);
  }
  // Tenths of a second become milliseconds: 45 gives 4500. A negative duration counts as 0, so the
  // timer fires as soon as the event loop gets to it.
  if (started) end_timer_->start(std::max(tenths, 0) * 100);
  return started;
}

void VoiceRowPlayer::StopClip(const QString& path) {
  end_timer_->stop();
  if (!IsAmrPath(path)) {
    if (players_.media) {
      players_.media->Send(QStringLiteral("stop ") + path);
      players_.media->Send(QStringLiteral("close ") + path);
    }
  } else if (players_.amr) {
    players_.amr->Stop();
  }
}

void VoiceRowPlayer::OnEndTimer() {
  end_timer_->stop();
  CListBoxEx* list = PlayingList();
  // When idle, index_ is -1 and names no row, so the list is asked only while a clip plays.
  const MsgItemPtr item = playing_ ? list->RowItem(index_) : nullptr;
  if (!item || item->kind != ItemVoice) return;
  StopPlaying();
}

QString VoiceRowPlayer::PlayingName() const {
  if (!playing_) return QString();
  const MsgItemPtr item = PlayingList()->RowItem(index_);
  return item ? QFileInfo(item->path).fileName() : QString();
}

}  // namespace dodori
