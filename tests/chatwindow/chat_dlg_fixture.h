#pragma once
// Fixtures for chat window tests: a data folder of its own and a recording
// prompt; ChatDlgTest adds the reference servers (file store included) on
// loopback in this process and helpers that drain windows until the network
// has delivered; OfflineChatDlgTest makes windows on a fake link instead, for
// what needs no server.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "CChatDlg.h"
#include "CEditEx.h"
#include "CListBoxEx.h"
#include "FakeChatLink.h"
#include "LocalServers.h"
#include "Prompt.h"

using namespace dodori;

namespace chat_dlg_test {

namespace srv = dodori::servers;

const QString kHelpText = QStringLiteral(
    "温馨提示：\r\n"
    "    1、F10键：弹出 / 关闭聊天窗口。此操作可以让您在电脑上边讲课边进行聊天沟通。\r\n"
    "    2、F11键：切换聊天全部禁言开启 / 关闭\r\n"
    "    3、点击聊天里的图片可看大图，并下载到本地。\r\n"
    "    4、设置互不可见内容后，观看直播的人发布相关的内容时，彼此之间不可见，仅主播可见。\r\n");
const QString kWelcome = QStringLiteral("欢迎进入Zorvik直播现场...");
const QString kConnecting = QStringLiteral("正在连接到聊天室......");
const QString kInRoom = QStringLiteral("现在可以尽情聊天了 :)");

constexpr uint32_t kAnchorId = srv::kDemoAnchor;
constexpr uint32_t kViewerId = 2;

inline QStringList Rows(const CListBoxEx* list) {
  QStringList rows;
  for (int i = 0; i < list->Count(); ++i) rows << list->RowText(i);
  return rows;
}

inline int FindRow(const CListBoxEx* list, const QString& text) { return static_cast<int>(Rows(list).indexOf(text)); }

// Types text as key presses carrying it (QTest's key clicks know only ASCII).
inline void Type(QWidget* box, const QString& text) {
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(box, &release);
  }
}

inline bool Shown(const CChatDlg& w, int id) { return w.Control(id)->isVisibleTo(&w); }
inline bool Enabled(const CChatDlg& w, int id) { return w.Control(id)->isEnabled(); }
inline bool Checked(const CChatDlg& w, int id) { return static_cast<QCheckBox*>(w.Control(id))->isChecked(); }

class OfflineChatDlgTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    settings_.data_dir = (dir_.path() + "/data").toStdString();
  }

  // A window on a link of its own; `room` (made here when null) says what the room does.
  std::unique_ptr<CChatDlg> Window(std::shared_ptr<test::FakeChatLink::State> room = nullptr) {
    if (!room) room = std::make_shared<test::FakeChatLink::State>();
    return std::make_unique<CChatDlg>(settings_, nullptr, nullptr, std::make_unique<test::FakeChatLink>(room));
  }

  QTemporaryDir dir_;
  Settings settings_;
  RecordingPrompt prompt_;
};

class ChatDlgTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    srv::ServerOptions options = srv::LocalDefaults();
    options.log = [](const std::string&) {};
    std::string error;
    ASSERT_TRUE(servers_.Start(options, &error)) << error;
    settings_.data_dir = (dir_.path() + "/data").toStdString();
    settings_.centre_password = srv::kLocalCentrePassword;
    settings_.store_url = "http://127.0.0.1:" + std::to_string(servers_.store_port());
  }

  std::unique_ptr<CChatDlg> Window() { return std::make_unique<CChatDlg>(settings_, nullptr); }

  void Configure(CChatDlg& w, uint32_t userid, uint32_t broadcast_role, const QString& nick) {
    w.SetSvrInfo(QStringLiteral("127.0.0.1"), servers_.centre_port(), srv::kDemoRoomId, 100);
    w.SetUserInfo(userid, 0, broadcast_role, nick);
  }

  // Drains the windows until `done` holds; false after 5 seconds.
  static bool DrainUntil(std::initializer_list<CChatDlg*> windows, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      for (CChatDlg* w : windows) w->Session().DrainEvents();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Configures, connects and starts the window, and waits until it is in the room.
  void Join(CChatDlg& w, uint32_t userid, uint32_t broadcast_role, const QString& nick) {
    Configure(w, userid, broadcast_role, nick);
    ASSERT_EQ(w.Connect(), 0);
    w.Session().OnStartTimer();
    ASSERT_TRUE(DrainUntil({&w}, [&] { return FindRow(w.ListAll(), kInRoom) >= 0; }))
        << Rows(w.ListAll()).join('|').toStdString();
  }

  QTemporaryDir dir_;
  srv::LocalServers servers_;
  Settings settings_;
  RecordingPrompt prompt_;
};

}  // namespace chat_dlg_test
