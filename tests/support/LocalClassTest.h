#pragma once
// A test of the embedded default: a temporary home (settings, data folder),
// the servers and the demo room in this process, and the anchor's control
// joined to the room. The test starts the viewers it needs.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "DodoriControl.h"
#include "DodoriModule.h"
#include "LocalClass.h"
#include "support/TemporaryHome.h"

namespace dodori::test {

class LocalClassTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    UseTemporaryHome(dir_);
    // The class brings its own centre password and file store.
    qunsetenv("DODORI_CENTRE_PASSWORD");
    qunsetenv("DODORI_STORE_URL");
    DodoriModule::Shutdown();
  }
  void TearDown() override {
    if (control_) control_->close();
    control_.reset();
    local_.reset();
    DodoriModule::Shutdown();
  }

  // Starts the servers, then the anchor's control joined to the demo room;
  // the control is made after the servers, so it reads the password they use.
  // Call it inside ASSERT_NO_FATAL_FAILURE.
  void StartClass() {
    local_ = std::make_unique<LocalClass>();
    std::string error;
    ASSERT_TRUE(local_->Start(&error)) << error;
    ASSERT_NE(local_->CentrePort(), 0);
    control_ = std::make_unique<DodoriControl>();
    control_->set_svr_info("127.0.0.1", local_->CentrePort(), static_cast<qint32>(LocalClass::RoomId()), 500);
    control_->set_userinfo(LocalClass::AnchorId(), 0, 1, QStringLiteral("王老师"));
    // The class's servers check tickets: the anchor enters with one the class minted.
    ASSERT_EQ(control_->set_ticket(QString::fromStdString(local_->AnchorTicket("王老师"))), 1);
    ASSERT_EQ(control_->connect(), 0);
  }

  // The first row of the anchor's list that is of `kind` (a picture, a clip), or -1.
  int FirstRowOf(int32_t kind) const {
    const CListBoxEx* list = control_->ChatWindow()->ListAll();
    for (int row = 0; row < list->Count(); ++row)
      if (list->RowItem(row)->kind == kind) return row;
    return -1;
  }

  QTemporaryDir dir_;
  std::unique_ptr<LocalClass> local_;
  std::unique_ptr<DodoriControl> control_;
};

// Waits up to `ms` for `done`, keeping the event loop running.
inline bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QTest::qWait(20);
  return done();
}

}  // namespace dodori::test
