/*
 * Drives the input box with key, clipboard and input method events and checks when it asks for a
 * send, how it holds its text to 200 UTF-16 units and when it reports that limit. The fixture puts
 * the box in a dialog and counts its signals. Its handler for a send request clears the box or
 * leaves it, which decides what the following key release does. Parameterised fixtures reuse all
 * this for the Enter keys and the paste table. A QApplication must exist before a fixture is
 * built, since it holds widgets.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <ostream>
#include <string>
#include <vector>

#include "CEditEx.h"

using namespace dodori;

namespace {

// The box inside a dialog with a default button, as the chat window has one:
// an Enter that escaped the box would click it.
class EditExTest : public ::testing::Test {
protected:
  void SetUp() override {
    dialog_.resize(320, 200);
    // The dialog owns its child widgets and deletes them with itself, so edit_ must not be deleted
    // by hand.
    edit_ = new CEditEx(&dialog_);
    edit_->setGeometry(0, 0, 320, 120);
    auto* send = new QPushButton(QStringLiteral("发送"), &dialog_);
    send->setGeometry(0, 130, 80, 30);
    send->setDefault(true);
    QObject::connect(send, &QPushButton::clicked, [this] { ++default_clicks_; });
    QObject::connect(edit_, &CEditEx::SendRequested, [this] {
      // Taken before the clear, so the tests see what would have been sent.
      sent_texts_.push_back(edit_->Text());
      if (clear_on_send_) edit_->Clear();
    });
    QObject::connect(edit_, &CEditEx::LimitReached, [this] { ++limits_; });
    dialog_.show();
    edit_->setFocus();
  }

  // Types each character as a key press and release, as a keyboard layout
  // that yields it would (QTest::keyClicks knows ASCII keys only).
  void Type(const QString& text) {
    // Key_unknown leaves the box nothing but the event's text to go by. Each QChar is one UTF-16
    // unit, so a character outside the basic plane would arrive as two halves.
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, edit_, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }

  void Paste(const QString& text) {
    // The clipboard is shared by the whole application, so the text stays there for later tests
    // until it is replaced.
    QApplication::clipboard()->setText(text);
    QTest::keyClick(edit_, Qt::Key_V, Qt::ControlModifier);
  }

  QDialog dialog_;
  CEditEx* edit_ = nullptr;
  bool clear_on_send_ = true;  // a send that succeeds empties the box
  std::vector<QString> sent_texts_;
  int limits_ = 0;
  int default_clicks_ = 0;
};

struct EnterKey {
  const char* what;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
};

void PrintTo(const EnterKey& k, std::ostream* os) { *os << k.what; }

class EditExEnterTest : public EditExTest, public ::testing::WithParamInterface<EnterKey> {};

TEST_P(EditExEnterTest, InAnEmptyBoxSendsNothingAndBreaksNoLine) {
  QTest::keyClick(edit_, GetParam().key, GetParam().modifiers);
  EXPECT_TRUE(sent_texts_.empty());
  EXPECT_EQ(edit_->Text(), QString());
  EXPECT_EQ(default_clicks_, 0) << "the key must not reach the default button";
}

// The press sends and empties the box. The release then finds nothing to send, as in the test
// above, so the count is one, not two.
TEST_P(EditExEnterTest, AfterTypingSendsOnceWhenTheSendEmptiesTheBox) {
  Type(QStringLiteral("同学们好"));
  QTest::keyClick(edit_, GetParam().key, GetParam().modifiers);
  ASSERT_EQ(sent_texts_.size(), 1u);
  EXPECT_EQ(sent_texts_[0], QStringLiteral("同学们好"));
  EXPECT_EQ(edit_->Text(), QString());
  EXPECT_EQ(default_clicks_, 0);
}

TEST_P(EditExEnterTest, AfterTypingAsksAgainOnReleaseWhenTheTextStayed) {
  // A refused send (muted room, too long) leaves the text: press and release
  // both ask, and still no line break is added.
  clear_on_send_ = false;
  Type(QStringLiteral("abc"));
  QTest::keyClick(edit_, GetParam().key, GetParam().modifiers);
  EXPECT_EQ(sent_texts_, (std::vector<QString>{QStringLiteral("abc"), QStringLiteral("abc")}));
  EXPECT_EQ(edit_->Text(), QStringLiteral("abc"));
  EXPECT_EQ(default_clicks_, 0);
}

// Names come from the index, because a test name cannot hold the space or the plus sign of the
// labels.
INSTANTIATE_TEST_SUITE_P(Keys, EditExEnterTest,
                         ::testing::Values(EnterKey{"Return", Qt::Key_Return, Qt::NoModifier},
                                           EnterKey{"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
                                           EnterKey{"Shift+Return", Qt::Key_Return, Qt::ShiftModifier}),
                         [](const auto& info) { return std::to_string(info.index); });

// The last constructor argument marks an auto-repeat. The first press, the repeated press and the
// final release make three requests; the repeated release adds none.
TEST_F(EditExTest, HeldEnterSendsOnEachRepeatButNotOnRepeatedReleases) {
  clear_on_send_ = false;
  Type(QStringLiteral("x"));
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
  QKeyEvent repeatPress(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  for (QKeyEvent* e : {&press, &repeatRelease, &repeatPress, &release}) QApplication::sendEvent(edit_, e);
  EXPECT_EQ(sent_texts_.size(), 3u);
  EXPECT_EQ(edit_->Text(), QStringLiteral("x"));
}

TEST_F(EditExTest, OtherKeysEditAsUsual) {
  Type(QStringLiteral("abcd"));
  QTest::keyClick(edit_, Qt::Key_Backspace);
  QTest::keyClick(edit_, Qt::Key_Home);
  Type(QStringLiteral("X"));
  EXPECT_EQ(edit_->Text(), QStringLiteral("Xabc"));
  EXPECT_EQ(limits_, 0);
}

// Paste cases: what the box held, where the cursor (and selection) was, what was
// pasted, and what the box holds after.
struct PasteCase {
  const char* what;
  QString before;
  int anchor;
  // Differs from anchor when there is a selection: 0 and 10 select the first ten characters.
  int position;
  QString pasted;
  QString after;
  int cursorAfter;
  bool limit;
};

void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.what; }

class EditExPasteTest : public EditExTest, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(EditExPasteTest, KeepsWhatFitsIn200) {
  const PasteCase& c = GetParam();
  edit_->SetText(c.before);
  QTextCursor cursor = edit_->textCursor();
  cursor.setPosition(c.anchor);
  cursor.setPosition(c.position, QTextCursor::KeepAnchor);
  // textCursor() returned a copy, so the selection takes effect when it is set back.
  edit_->setTextCursor(cursor);
  Paste(c.pasted);
  EXPECT_EQ(edit_->Text(), c.after);
  EXPECT_EQ(edit_->textCursor().position(), c.cursorAfter);
  // One paste reports the limit once, however much was cut: 50 characters too many still count 1.
  EXPECT_EQ(limits_, c.limit ? 1 : 0);
}

// Two different characters, so left(200) is 50 of the first and 150 of the second, which shows
// that the start of the paste was kept.
const QString k250 = QString(50, u'一') + QString(200, u'x');

// The room is 200 less what stays. "abc" leaves 197, so the cursor ends at 1 + 197 = 198. Ten
// selected characters in a full box free ten places. Ninety "1\r\n" are 270 units but count as 180
// with single line breaks. The emoji needs two units where one is free, so it is dropped whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditExPasteTest,
    ::testing::Values(PasteCase{"250 into an empty box", "", 0, 0, k250, k250.left(200), 200, true},
                      PasteCase{"exactly 200", "", 0, 0, QString(200, u'a'), QString(200, u'a'), 200, false},
                      PasteCase{"into the middle: the box keeps its text and the start of the paste", "abc", 1, 1,
                                QString(250, u'x'), "a" + QString(197, u'x') + "bc", 198, true},
                      PasteCase{"over a selection, which frees its room", QString(200, u'a'), 0, 10, QString(10, u'b'),
                                QString(10, u'b') + QString(190, u'a'), 10, false},
                      PasteCase{"CRLF counts as one line break", "", 0, 0, QString("1\r\n").repeated(90),
                                QString("1\n").repeated(90), 180, false},
                      PasteCase{"never half a character at the limit", QString(199, u'a'), 199, 199,
                                QString::fromUtf8("\xF0\x9F\x98\x80"), QString(199, u'a'), 199, true}),
    [](const auto& info) { return std::to_string(info.index); });

// The clipped insert is an undo step apart from the typing before it. Redo brings back the 197
// characters that fitted, not the 250 on the clipboard.
TEST_F(EditExTest, UndoTakesBackAClippedPasteInOneStep) {
  Type(QStringLiteral("abc"));
  Paste(QString(250, u'x'));
  ASSERT_EQ(edit_->Text().size(), 200);
  edit_->undo();
  EXPECT_EQ(edit_->Text(), QStringLiteral("abc"));
  edit_->redo();
  EXPECT_EQ(edit_->Text(), "abc" + QString(197, u'x'));
}

TEST_F(EditExTest, Typing201stCharacterIsRefused) {
  Type(QString(200, u'a'));
  ASSERT_EQ(limits_, 0);
  Type(QStringLiteral("字"));
  EXPECT_EQ(edit_->Text(), QString(200, u'a'));
  EXPECT_EQ(limits_, 1);
  // Typing over a selection still works at the limit.
  QTest::keyClick(edit_, Qt::Key_Left, Qt::ShiftModifier);
  // The selected character frees its place, so the length stays 200 and the counter stays at 1.
  Type(QStringLiteral("b"));
  EXPECT_EQ(edit_->Text(), QString(199, u'a') + "b");
  EXPECT_EQ(limits_, 1);
}

TEST_F(EditExTest, InputMethodCommitKeepsWhatFits) {
  edit_->SetText(QString(197, u'a'));
  // Composing shows text that is not in the box yet: no refusal while it lasts.
  QInputMethodEvent compose(QStringLiteral("nihaoma"), {});
  QApplication::sendEvent(edit_, &compose);
  EXPECT_EQ(limits_, 0);
  QInputMethodEvent commit;
  // 197 characters leave room for three of these four, so the question mark is cut.
  commit.setCommitString(QStringLiteral("你好吗？"));
  QApplication::sendEvent(edit_, &commit);
  EXPECT_EQ(edit_->Text(), QString(197, u'a') + QStringLiteral("你好吗"));
  EXPECT_EQ(limits_, 1);
}

// Text set by the program is cut without the signal, unlike typed, pasted or composed text.
TEST_F(EditExTest, SetTextKeeps200) {
  edit_->SetText(QString(250, u'a'));
  EXPECT_EQ(edit_->Text(), QString(200, u'a'));
  EXPECT_EQ(limits_, 0);
}

}  // namespace
