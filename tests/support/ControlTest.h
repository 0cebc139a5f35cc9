#pragma once
// A test with a control of its own in a temporary home (settings, data folder),
// and the host's standard-input calls run against it as dodori runs them.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DodoriControl.h"
#include "DodoriModule.h"
#include "ScriptChannel.h"
#include "support/TemporaryHome.h"

using namespace dodori;

class ControlTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    UseTemporaryHome(dir_);
    Environment();
    control_ = std::make_unique<DodoriControl>();
  }
  void TearDown() override {
    control_.reset();
    DodoriModule::Shutdown();
  }
  // More variables of a test's own, set before the control reads its settings.
  virtual void Environment() {}

  // One line of standard input and its answer; `deferred` takes what dodori
  // runs only after the answer is written (a modal window's opening).
  std::vector<std::string> Run(const char* line, std::function<void()>* deferred = nullptr) {
    const ParsedLine p = ParseCall(line);
    EXPECT_EQ(p.kind, ParsedLine::kCall) << line;
    return RunCall(*control_, p.call, deferred);
  }

  QTemporaryDir dir_;
  std::unique_ptr<DodoriControl> control_;
};
