#pragma once
// The controls of dialog template 201 in one chat window, by id, and how they
// show what the session says: the room's switches, the staff's controls, the
// mute-all lock, the page. The window wires their clicks.

#include <QRect>
#include <map>

#include "ChatLayout.h"
#include "ChatRoomState.h"

class QCheckBox;
class QLabel;
class QObject;
class QPushButton;
class QTextEdit;
class QWidget;

namespace dodori {

class CEditEx;
class HoldToTalkButton;
class CListBoxEx;

class ChatControls {
public:
  // Creates every control as a child of `window`; those never shown are hidden.
  explicit ChatControls(QWidget* window);

  // The control with this id, or null.
  QWidget* Control(int id) const;

  void ShowSwitch(RoomSwitch which, bool on);
  void ShowSwitches(const RoomSwitches& switches);
  // A viewer is offered none of the room's controls; staff the classroom buttons once connected.
  void ShowStaff(bool staff, bool classroom_shown);
  // Locked, the box takes no clicks; released, pictures and audio may be changed unless the room is muted.
  void ShowMuteAllReady(bool ready);
  // While the whole room is muted, pictures and audio may not be changed.
  void ShowRoomMuted();
  // Shows the state's changes from now on; `context` (the window) ends the connections.
  void Follow(const ChatRoomState& state, QObject* context);
  // Places the controls (only the tab buttons when `tabs_only`).
  void ApplyLayout(const ChatLayout& layout, bool tabs_only);
  // 1 all messages, 2 featured, 3 roll call.
  void ShowTab(int tab);

  // The controls the window wires.
  QPushButton* send = nullptr;
  QPushButton* send_picture = nullptr;
  HoldToTalkButton* hold_to_talk = nullptr;
  CEditEx* edit = nullptr;
  CListBoxEx* list_all = nullptr;
  CListBoxEx* list_featured = nullptr;
  QTextEdit* roll_call = nullptr;
  QLabel* countdown = nullptr;
  QPushButton* tab_all = nullptr;
  QPushButton* tab_featured = nullptr;
  QPushButton* tab_roll_call = nullptr;
  QPushButton* question = nullptr;
  QPushButton* float_button = nullptr;
  QCheckBox* mute_all = nullptr;
  QCheckBox* pinned = nullptr;
  QCheckBox* forbid_picture = nullptr;
  QCheckBox* forbid_audio = nullptr;

private:
  template <class T>
  T* Add(int id, T* widget);

  std::map<int, QWidget*> controls_;
};

// The room switch a check box of template 201 shows, if it shows one.
std::optional<RoomSwitch> SwitchOfBox(int id);

}  // namespace dodori
