#pragma once
// A fixture for the classroom tests: the reference servers (statistics service
// included) on loopback in this process, chat windows with the classroom tools
// talking to that service, and helpers that run the event loop until a
// condition holds.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "CChatDlg.h"
#include "CDlgQuesion.h"
#include "CListBoxEx.h"
#include "ClassroomTools.h"
#include "LocalServers.h"
#include "Prompt.h"

using namespace dodori;

namespace classroom_test {

namespace srv = dodori::servers;

constexpr uint32_t kAnchorId = srv::kDemoAnchor;
const QString kInRoom = QStringLiteral("现在可以尽情聊天了 :)");

// What the control's process start-up does before any transfer.
inline void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

inline bool HasRow(const CListBoxEx* list, const QString& text) {
  for (int i = 0; i < list->Count(); ++i)
    if (list->RowText(i) == text) return true;
  return false;
}

class ClassroomTest : public testing::Test {
protected:
  // Replies in this many pieces (the service's test switch).
  virtual unsigned ReplyChunks() const { return 1; }

  void SetUp() override {
    InitCurlOnce();
    ASSERT_TRUE(dir_.isValid());
    srv::ServerOptions options = srv::LocalDefaults();
    options.log = [](const std::string&) {};
    options.run_store = false;
    options.stat_reply_chunks = ReplyChunks();
    std::string error;
    ASSERT_TRUE(servers_.Start(options, &error)) << error;
    settings_.data_dir = (dir_.path() + "/data").toStdString();
    settings_.centre_password = srv::kLocalCentrePassword;
    stat_url_ = "http://127.0.0.1:" + std::to_string(servers_.stat_port());
  }

  std::unique_ptr<CChatDlg> Window() {
    auto w = std::make_unique<CChatDlg>(settings_, nullptr);
    InstallClassroom(*w, stat_url_);
    return w;
  }
  static ClassroomTools& Tools(CChatDlg& w) { return *static_cast<ClassroomTools*>(w.Classroom()); }

  // Runs the windows and the event loop until `done` holds; false after 8 seconds.
  static bool WaitFor(std::initializer_list<CChatDlg*> windows, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (std::chrono::steady_clock::now() < deadline) {
      for (CChatDlg* w : windows) w->Session().DrainEvents();
      QApplication::processEvents();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Until every transfer of `w`'s client has ended and its replies were handled.
  static bool Settle(CChatDlg& w) {
    if (!WaitFor({&w}, [&] { return Tools(w).Client().Pending() == 0; })) return false;
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    return true;
  }

  // Configures, connects and starts the window (which asks for the question types), then waits for the room.
  void Join(CChatDlg& w, uint32_t userid, uint32_t broadcast_role, const QString& nick) {
    w.SetSvrInfo(QStringLiteral("127.0.0.1"), servers_.centre_port(), srv::kDemoRoomId, 100);
    w.SetUserInfo(userid, 0, broadcast_role, nick);
    ASSERT_EQ(w.Connect(), 0);
    w.Session().OnStartTimer();
    ASSERT_TRUE(WaitFor({&w}, [&] { return HasRow(w.ListAll(), kInRoom) && w.Connection().Chat().InRoom(); }));
  }

  // Posts one reply chunk to the window as the client would.
  static void Deliver(CChatDlg& w, int kind, const std::string& chunk) { Tools(w).HandleReply(w, kind, chunk); }

  QTemporaryDir dir_;
  srv::LocalServers servers_;
  Settings settings_;
  std::string stat_url_;
  RecordingPrompt prompt_;
};

}  // namespace classroom_test
