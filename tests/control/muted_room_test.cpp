// send_msg in a muted room, through the control against the reference servers:
// refused (0) for a viewer, sent (1) for a member of the broadcast.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "CChatDlg.h"
#include "ChatConnection.h"
#include "DodoriControl.h"
#include "DodoriModule.h"
#include "LocalClass.h"
#include "LocalServers.h"

using namespace dodori;

namespace {

// Runs the event loop (and polls `anchor`) until `done` or 10 s.
bool WaitFor(ChatConnection& anchor, const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 10000) {
    ClientEvent event;
    uint32_t len = 0;
    // Polls at least once per pass and goes on until a poll leaves len at 0, so several queued
    // events are drained before the 20 ms wait. The events are dropped: the callers look at the
    // connection's state and the controls' rows.
    do anchor.Poll(event, len);
    while (len != 0);
    QTest::qWait(20);
  }
  // Asked once more after the loop, so a condition that came true in the last pass counts even if
  // the 10 s are over.
  return done();
}

constexpr const char* kPassword = "muted-room-test-pw-001";

bool InRoom(DodoriControl& c) { return c.ChatWindow()->Connection().Chat().State() == STATE_CHAT_IN_ROOM; }

TEST(MutedRoomTest, SendMsgIsRefusedForAViewerAndSentForAMember) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  qputenv("HOME", dir.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
  qputenv("DODORI_DATA_DIR", dir.filePath("data").toUtf8());
  qputenv("DODORI_CENTRE_PASSWORD", kPassword);
  // Runs after the environment is set and before a control exists, so that module state left by an
  // earlier test in the process does not carry over.
  DodoriModule::Shutdown();
  // The demo room, with userid 3001 as a member of the broadcast.
  dodori::servers::ServerOptions options = dodori::servers::LocalDefaults();
  options.centre_password = kPassword;
  options.log = [](const std::string&) {};
  for (auto& r : options.rooms)
    if (r.id == LocalClass::RoomId()) r.members.insert(3001);
  dodori::servers::LocalServers servers;
  std::string error;
  ASSERT_TRUE(servers.Start(options, &error)) << error;
  const quint16 port = servers.centre_port();
  const qint32 room = static_cast<qint32>(LocalClass::RoomId());

  // The anchor mutes the room over a plain connection of its own.
  ChatConnection anchor;
  anchor.SetSvrInfo("127.0.0.1", port, LocalClass::RoomId(), 500);
  anchor.SetUserInfo("王老师", LocalClass::AnchorId(), 0, 1);
  anchor.Centre().SetServer("127.0.0.1", port, kPassword);
  ASSERT_TRUE(anchor.Centre().Connect(false));

  DodoriControl viewer, member;
  viewer.set_svr_info("127.0.0.1", port, room, 500);
  // The third number is the role: 0 here, 2 for the member below, 1 for the anchor.
  viewer.set_userinfo(2001, 0, 0, QStringLiteral("学生"));
  member.set_svr_info("127.0.0.1", port, room, 500);
  member.set_userinfo(3001, 0, 2, QStringLiteral("助教"));
  // A 0 says only that the attempt began. Entering the room takes the event loop, hence the wait
  // below.
  ASSERT_EQ(viewer.connect(), 0);
  ASSERT_EQ(member.connect(), 0);
  ASSERT_TRUE(
      WaitFor(anchor, [&] { return InRoom(viewer) && InRoom(member) && anchor.Chat().State() == STATE_CHAT_IN_ROOM; }))
      << "viewer " << viewer.ChatWindow()->Connection().Chat().State() << ", member "
      << member.ChatWindow()->Connection().Chat().State() << ", anchor " << anchor.Chat().State() << "\n"
      << viewer.LastRowTexts(5).join('\n').toStdString();
  // The same viewer can send before the mute, so the later 0 is owed to the mute and not to a
  // viewer who could never send.
  EXPECT_EQ(viewer.send_msg(QStringLiteral("禁言前")), 1);

  ASSERT_NE(anchor.Chat().SendMute(1, 0, ""), 0u);
  // The notice row shows that the mute has reached this control. Sending before it arrives could
  // still answer 1 for the viewer.
  auto sawMute = [](DodoriControl& c) { return c.LastRowTexts(50).contains(QStringLiteral("[管理员]：暂时禁言!")); };
  ASSERT_TRUE(WaitFor(anchor, [&] { return sawMute(viewer) && sawMute(member); }))
      << viewer.LastRowTexts(10).join('\n').toStdString();

  EXPECT_EQ(viewer.send_msg(QStringLiteral("禁言中")), 0);
  EXPECT_EQ(member.send_msg(QStringLiteral("禁言中")), 1);
  viewer.close();
  member.close();
  anchor.CloseAll();
  DodoriModule::Shutdown();
  // The variable belongs to the whole process, and later tests would inherit it.
  qunsetenv("DODORI_CENTRE_PASSWORD");
}

}  // namespace
