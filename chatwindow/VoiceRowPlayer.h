#pragma once
// The voice clips of one chat window: clicks on its voice rows start and stop
// them on the window's own players, timer 1005 ends a clip at its announced
// duration. The playing row is the selected row of the list it was started
// from (drawn with the pause icon); a clip that cannot play leaves no row
// selected and says so through `showFailure`.

#include <QObject>
#include <QString>
#include <functional>

#include "VoicePlayers.h"

class QTimer;

namespace dodori {

class CListBoxEx;

class VoiceRowPlayer : public QObject {
  Q_OBJECT
public:
  // The window's all-messages and featured lists (outliving the player, a child of the window).
  VoiceRowPlayer(CListBoxEx* all, CListBoxEx* featured, std::function<void()> showFailure, QObject* parent);
  ~VoiceRowPlayer() override;

  // Replaces the players with those `factory` makes (the device's when empty).
  void SetPlayers(const VoicePlayerFactory& factory);
  // A click on voice row `row`: the playing row stops, any other starts.
  void OnRowClicked(bool featured, int row);
  // Ends the clip that plays, if one does, and clears its row's selection.
  void StopPlaying();
  // Play starts timer 1005 for the clip's announced duration and is true, or false
  // (no timer) when the clip cannot play: a missing or undecodable file, no sound
  // device. Stop stops the timer and the clip.
  bool Play(const QString& path, int tenths);
  void StopClip(const QString& path);
  void OnEndTimer();  // 1005

  bool Playing() const { return playing_; }
  // The playing row: its list (featured or not) and index; -1 when idle.
  int Index() const { return index_; }
  bool InFeatured() const { return in_featured_; }
  // The file name of the clip that plays, empty when idle.
  QString PlayingName() const;
  QTimer& EndTimer() const { return *end_timer_; }

private:
  CListBoxEx* PlayingList() const;
  // A clip that turned out not to play after it started.
  void OnClipFailed(const QString& path);

  CListBoxEx* all_;
  CListBoxEx* featured_;
  std::function<void()> show_failure_;
  QTimer* end_timer_;
  VoicePlayers players_;
  bool playing_ = false;
  int index_ = -1;
  bool in_featured_ = false;  // the list index_ refers to
};

}  // namespace dodori
