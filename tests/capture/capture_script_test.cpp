// The capture line on dodori's standard input: which rectangle it asks for,
// and a rectangle off the screen refused in words before any tool opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "CopyFromScreen.h"
#include "DodoriControl.h"
#include "HostCalls.h"
#include "ToolWindowWidget.h"
#include "support/ControlTest.h"

using namespace dodori;

namespace {

using Lines = std::vector<std::string>;

TEST(CaptureLineErrors, NameTheFirstMissingNumber) {
  struct Case {
    const char* line;
    const char* error;
  };
  const Case cases[] = {
      {"capture 1", "capture: T is missing (expected L T R B)"},
      {"capture 1 2", "capture: R is missing (expected L T R B)"},
      {"capture 1 2 3", "capture: B is missing (expected L T R B)"},
      {"capture 1 2 3 ", "capture: B is missing (expected L T R B)"},
  };
  for (const Case& c : cases) {
    const ParsedLine p = ParseCall(c.line);
    ASSERT_EQ(p.kind, ParsedLine::kError) << c.line;
    EXPECT_EQ(p.error, c.error) << c.line;
  }
  // A number that is there but wrong is named for what is wrong with it.
  const ParsedLine bad = ParseCall("capture 1 x 3 4");
  ASSERT_EQ(bad.kind, ParsedLine::kError);
  EXPECT_NE(bad.error.find("T must be a whole number"), std::string::npos) << bad.error;
}

// The capture tool's window that is open, or null.
QWidget* OpenOverlay() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<ToolWindowWidget*>(w) != nullptr && w->isVisible()) return w;
  return nullptr;
}

using CaptureScriptTest = ControlTest;

TEST_F(CaptureScriptTest, ARectangleWhollyOffTheScreenIsRefusedAndOpensNothing) {
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  const std::string refusal = "error: capture: the rectangle lies outside the screen (" +
                              std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + ")";
  const std::string w = std::to_string(screen.width()), h = std::to_string(screen.height());
  for (const std::string& line : {"capture " + w + " 0 " + std::to_string(screen.width() + 500) + " 100",
                                  "capture 0 " + h + " 100 99999", std::string("capture 0 -500 100 0")}) {
    EXPECT_EQ(Run(line.c_str()), Lines{refusal}) << line;
    EXPECT_EQ(OpenOverlay(), nullptr) << line;
  }
}

TEST_F(CaptureScriptTest, ARectangleReachingPastTheScreenOpensTheTool) {
  EXPECT_EQ(Run("capture 0 0 99999 99999"), Lines{"capture -> 1"});
  EXPECT_NE(OpenOverlay(), nullptr);
}

}  // namespace
