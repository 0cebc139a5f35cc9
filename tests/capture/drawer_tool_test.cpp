// The tool window: the main bar's layout, choosing tools, the option bars and
// the settings each tool keeps, keys passed on, and a tool closed by a command.
#include <gtest/gtest.h>

#include <memory>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "DrawerTool.h"
#include "ImageStrip.h"
#include "ToolTestSupport.h"

using namespace dodori;

namespace {

struct Layout {
  int id;  // -1: a label
  int x;
  int width;
  // Lets whole vectors of items be compared with ==, so that order, positions and widths are
  // checked in one go.
  bool operator==(const Layout&) const = default;
};
// Used by GoogleTest to print a mismatch readably, such as "{100 at 0, 28 wide}".
std::ostream& operator<<(std::ostream& out, const Layout& l) {
  return out << "{" << l.id << " at " << l.x << ", " << l.width << " wide}";
}

// Keeps the bar's own item order and does not sort by x, so an item out of order fails the
// comparison.
std::vector<Layout> LayoutOf(const CToolBarWindow& bar) {
  std::vector<Layout> layout;
  for (const auto& item : bar.Items()) layout.push_back({item->id, item->x, item->width});
  return layout;
}

// The owner stands for the editing window, the surface for the drawing panel.
class DrawerToolTest : public ::testing::Test {
protected:
  void SetUp() override {
    owner = std::make_unique<RecordingWindow>("owner", &log);
    owner->setGeometry(0, 0, 800, 600);
    surface = std::make_unique<RecordingWindow>("surface", &log);
    tool = std::make_unique<CDrawerTool>();
    ASSERT_TRUE(tool->Create(owner.get()));
    tool->SetDrawingSurface(surface.get());
  }
  // Clicks a button of the main bar (bar 0) or of the option bar (bar 1).
  void ClickButton(int id, bool option = false) {
    CToolBarWindow* bar = option ? tool->OptionBar() : tool->MainBar();
    ASSERT_NE(bar, nullptr);
    const CToolBarWindow::ItemBase* item = bar->FindItem(id);
    ASSERT_NE(item, nullptr) << id;
    // Three pixels in from the item's corner is inside even the narrowest button, which is 23
    // wide.
    Click(bar->Window(), {item->x + 3, item->y + 3});
  }
  int MainState(int id) const { return tool->MainBar()->FindButton(id)->state; }
  // Ids come in bar order, sizes before colours, as in {300, 200}. An option bar has to be open.
  // The kind is tested first because the cast to ItemButton holds for buttons alone.
  std::vector<int> ChosenOptions() const {
    std::vector<int> chosen;
    for (const auto& item : tool->OptionBar()->Items())
      if (item->kind == CToolBarWindow::kButton &&
          static_cast<CToolBarWindow::ItemButton*>(item.get())->state == CToolBarWindow::kChosen)
        chosen.push_back(item->id);
    return chosen;
  }
  // Runs the posted events first, so that those still waiting are counted too. The log is never
  // cleared, so the number runs from SetUp on and grows over a test.
  int Count(const char* who, QEvent::Type type) {
    DeliverPosted();
    int n = 0;
    for (const Received& r : log) n += r.who == who && r.type == type;
    return n;
  }

  // Declared first and so destroyed last: the windows were given its address. The tool goes before
  // the surface and the owner it was attached to.
  std::vector<Received> log;
  std::unique_ptr<RecordingWindow> owner, surface;
  std::unique_ptr<CDrawerTool> tool;
};

TEST_F(DrawerToolTest, TheMainBarHasTheNineCommandsAndTwoSeparatorsInOneRow) {
  const std::vector<Layout> expected = {{100, 0, 28},   {101, 28, 28}, {102, 56, 28},  {103, 84, 28},
                                        {104, 112, 28}, {-1, 140, 5},  {105, 145, 28}, {106, 173, 28},
                                        {107, 201, 28}, {-1, 229, 5},  {108, 234, 28}};
  EXPECT_EQ(LayoutOf(*tool->MainBar()), expected);
  // Nine buttons of 28 and two separators of 5 make 262.
  EXPECT_EQ(tool->Window()->size(), QSize(262, 26));
  EXPECT_EQ(tool->MainBar()->Window()->size(), QSize(262, 26));
  EXPECT_EQ(tool->CurrentTool(), -1);
  EXPECT_EQ(tool->OptionBar(), nullptr);
}

TEST_F(DrawerToolTest, OfferingSendEndsTheMainBarWithSendAfterASeparator) {
  auto offering = std::make_unique<CDrawerTool>();
  // Offered before Create, which builds the bar from it. Send then follows a separator at 262 + 5
  // = 267, and the window widens by both.
  offering->OfferSend(true);
  ASSERT_TRUE(offering->Create(owner.get()));
  const std::vector<Layout> layout = LayoutOf(*offering->MainBar());
  ASSERT_EQ(layout.size(), 13u);
  EXPECT_EQ(layout[10], (Layout{108, 234, 28}));
  EXPECT_EQ(layout[11], (Layout{-1, 262, 5}));
  EXPECT_EQ(layout[12], (Layout{kCmdSend, 267, CDrawerTool::kSendButtonWidth}));
  EXPECT_EQ(offering->Window()->size(), QSize(267 + CDrawerTool::kSendButtonWidth, 26));
  // Without the offer the bar is as it always was (above): no "发送".
  EXPECT_EQ(tool->MainBar()->FindButton(kCmdSend), nullptr);
}

TEST_F(DrawerToolTest, ChoosingAToolOpensItsOptionBarUnderTheMainBar) {
  ClickButton(kCmdRectangle);
  EXPECT_EQ(MainState(kCmdRectangle), CToolBarWindow::kChosen);
  ASSERT_NE(tool->OptionBar(), nullptr);
  EXPECT_EQ(tool->CurrentTool(), kCmdRectangle);
  const std::vector<Layout> expected = {{300, 0, 28},   {301, 28, 28},  {302, 56, 28},  {-1, 84, 5},    {200, 89, 23},
                                        {201, 112, 23}, {202, 135, 23}, {203, 158, 23}, {204, 181, 23}, {205, 204, 23}};
  EXPECT_EQ(LayoutOf(*tool->OptionBar()), expected);
  // Three sizes of 28, a separator of 5 and six colours of 23 make 227. The bar starts at y = 26,
  // right under the main bar; the tool window keeps the main bar's 262 and doubles in height.
  EXPECT_EQ(tool->OptionBar()->Window()->geometry(), QRect(0, 26, 227, 26));
  EXPECT_EQ(tool->Window()->size(), QSize(262, 52));
  // With nothing stored, the first size and the first colour are marked.
  EXPECT_EQ(ChosenOptions(), (std::vector<int>{300, 200}));
  EXPECT_EQ(Count("owner", TWM_RELAYOUT), 1);
}

TEST_F(DrawerToolTest, ChoosingTheChosenToolAgainClosesItsBarAndAnotherToolMovesTheMark) {
  ClickButton(kCmdEllipse);
  ClickButton(kCmdArrow);
  EXPECT_EQ(MainState(kCmdEllipse), CToolBarWindow::kNormal);
  EXPECT_EQ(MainState(kCmdArrow), CToolBarWindow::kChosen);
  EXPECT_EQ(tool->CurrentTool(), kCmdArrow);
  ClickButton(kCmdArrow);
  EXPECT_NE(MainState(kCmdArrow), CToolBarWindow::kChosen);
  EXPECT_EQ(tool->OptionBar(), nullptr);
  EXPECT_EQ(tool->CurrentTool(), -1);
  EXPECT_EQ(tool->Window()->size(), QSize(262, 26));
  // One relayout each for the ellipse's bar, the switch to the arrow and the closing. The switch
  // counts once, although one bar goes and another comes.
  EXPECT_EQ(Count("owner", TWM_RELAYOUT), 3);
}

TEST_F(DrawerToolTest, TheOtherMainCommandsChooseNothing) {
  for (int id : {kCmdUndo, kCmdSave, kCmdExit, kCmdDone}) ClickButton(id);
  EXPECT_EQ(tool->OptionBar(), nullptr);
  EXPECT_EQ(Count("owner", TWM_RELAYOUT), 0);
}

TEST_F(DrawerToolTest, EachToolKeepsItsOwnColourAndSize) {
  ClickButton(kCmdRectangle);
  ClickButton(203, true);
  ClickButton(302, true);
  EXPECT_EQ(ChosenOptions(), (std::vector<int>{302, 203}));
  // The stored value is the button's place in its group: 203 - 200 = 3 and 302 - 300 = 2. Index 2
  // of the widths is 10.
  EXPECT_EQ(tool->ColourIndex(kCmdRectangle), 3);
  EXPECT_EQ(tool->SizeIndex(kCmdRectangle), 2);
  EXPECT_EQ(tool->ColourFor(kCmdRectangle), QColor(0x5E, 0xBF, 0x78));
  EXPECT_EQ(tool->WidthFor(kCmdRectangle), 10);

  ClickButton(kCmdEllipse);  // never set: index 0
  EXPECT_EQ(ChosenOptions(), (std::vector<int>{300, 200}));
  EXPECT_EQ(tool->WidthFor(kCmdEllipse), 2);
  EXPECT_EQ(tool->ColourFor(kCmdEllipse), QColor(0xFE, 0x65, 0x53));

  ClickButton(kCmdRectangle);
  EXPECT_EQ(ChosenOptions(), (std::vector<int>{302, 203}));
  // Choosing the ellipse and returning to the rectangle reads the settings without storing any, so
  // no further style change is sent.
  EXPECT_EQ(Count("surface", TWM_STYLE), 2);  // one for each choice
}

TEST_F(DrawerToolTest, TheTextToolStoresFourteenAtFirstAndKeepsTheSizePicked) {
  ClickButton(kCmdText);
  EXPECT_EQ(tool->FontSizeText(kCmdText), QString("14"));
  EXPECT_EQ(tool->OptionBar()->SelectedListEntry(), QString("14"));
  // Unlike the shape tools, which leave an unset size absent, opening the text bar writes "14",
  // and the surface hears of it.
  EXPECT_EQ(Count("surface", TWM_STYLE), 1);  // storing the default restyles too
  const std::vector<Layout> expected = {{-1, 0, 32},    {400, 32, 50},  {-1, 82, 5},    {200, 87, 23}, {201, 110, 23},
                                        {202, 133, 23}, {203, 156, 23}, {204, 179, 23}, {205, 202, 23}};
  EXPECT_EQ(LayoutOf(*tool->OptionBar()), expected);
  // A label of 32, a list of 50, a separator of 5 and six colours of 23 make 225.
  EXPECT_EQ(tool->OptionBar()->Window()->width(), 225);

  QComboBox* list = tool->OptionBar()->ListControl();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 10);
  EXPECT_EQ(list->itemText(0), "8");
  EXPECT_EQ(list->itemText(9), "40");
  list->setCurrentIndex(8);
  // setCurrentIndex does not emit activated, which Qt keeps for the user's own choice, so the test
  // emits it by hand.
  emit list->activated(8);  // the user picks "20"
  EXPECT_EQ(tool->FontSizeText(kCmdText), QString("20"));
  EXPECT_EQ(tool->WidthFor(kCmdText), 20);
  EXPECT_EQ(Count("surface", TWM_STYLE), 2);

  // The first click closes the bar and the second builds it anew. The stored 20 has to win over
  // the default 14.
  ClickButton(kCmdText);
  ClickButton(kCmdText);
  EXPECT_EQ(tool->OptionBar()->SelectedListEntry(), QString("20"));
}

TEST_F(DrawerToolTest, SettingsReadAsNumbersFromTheirLeadingDigits) {
  struct Case {
    const char* stored;
    int number;
  };
  // Reading stops at the first character that is not part of the number, as in "12px"; with no
  // digits at all the result is 0. A minus sign counts, and a number too large for an int is held
  // at 2147483647.
  for (const Case& c : {Case{"12", 12}, Case{"12px", 12}, Case{"px", 0}, Case{"", 0}, Case{"-3", -3},
                        Case{"99999999999999", 2147483647}}) {
    tool->StoreSetting(kCmdPen, CDrawerTool::kKindSize, c.stored);
    EXPECT_EQ(tool->SettingNumber(kCmdPen, CDrawerTool::kKindSize), c.number) << c.stored;
  }
  EXPECT_EQ(tool->SettingNumber(kCmdArrow, CDrawerTool::kKindColour), 0);  // absent
  // Indexes outside the tables read as index 0.
  tool->StoreSetting(kCmdPen, CDrawerTool::kKindColour, "9");
  // The option bar has six colours, 0 to 5, so 9 falls back to the first. Below, -1 falls back to
  // the first width, 2.
  EXPECT_EQ(tool->ColourFor(kCmdPen), QColor::fromRgb(kToolPalette[0]));
  tool->StoreSetting(kCmdPen, CDrawerTool::kKindSize, "-1");
  EXPECT_EQ(tool->WidthFor(kCmdPen), 2);
}

TEST_F(DrawerToolTest, EscGoesToTheOwnerAndTypedCharactersToTheDrawingSurface) {
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
  QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QString(QChar(22)));
  // All three go to the tool's own window, as when it has the focus. Esc also carries text, so it
  // has to be told from typed characters by its key code.
  for (QKeyEvent* key : {&esc, &letter, &paste}) QCoreApplication::sendEvent(tool->Window(), key);
  DeliverPosted();
  ASSERT_EQ(owner->keys.size(), 1u);
  EXPECT_EQ(owner->keys[0].key, Qt::Key_Escape);
  ASSERT_EQ(surface->keys.size(), 2u);
  EXPECT_EQ(surface->keys[0].text, "a");
  EXPECT_EQ(surface->keys[1].key, Qt::Key_V);
  EXPECT_EQ(surface->keys[1].modifiers, Qt::ControlModifier);
}

TEST_F(DrawerToolTest, LaterListenersOfTheMainBarHearToolCommandsAfterTheToolActed) {
  RecordingWindow editor("editor", &log);
  tool->MainBar()->AddListener(&editor);
  bool optionBarOpenForEditor = false;
  // The editor joined after Create, so the tool has already heard the command by the time this
  // runs. Told in the other order, the editor would find no option bar yet.
  editor.onCommand = [&](int) { optionBarOpenForEditor = tool->OptionBar() != nullptr; };
  ClickButton(kCmdPen);
  EXPECT_TRUE(optionBarOpenForEditor);
  EXPECT_EQ(Count("editor", TWM_COMMAND), 1);
}

TEST_F(DrawerToolTest, AToolDeletedWhileItsBarHandlesTheReleaseTouchesNothingMore) {
  RecordingWindow editor("editor", &log);
  tool->MainBar()->AddListener(&editor);
  QPointer<QWidget> toolWindow = tool->Window();
  editor.onCommand = [&](int id) {
    // Deletes the tool from inside its own bar's click handling. Code that runs after the
    // listeners return must not touch the bar or the tool any more.
    if (id == kCmdDone) tool.reset();
  };
  ClickButton(kCmdDone);
  EXPECT_EQ(tool, nullptr);
  // The window itself need not be gone until the posted events have run; the tool object is gone
  // at once.
  DeliverPosted();
  EXPECT_TRUE(toolWindow.isNull());
}

TEST_F(DrawerToolTest, ClosingTheOwnerClosesTheToolWindowAndItsBars) {
  QPointer<QWidget> bar = tool->MainBar()->Window();
  // Qt deletes child windows along with their parent. The tool and bar objects live on, so their
  // window pointers have to become null, as checked below.
  owner.reset();
  EXPECT_TRUE(bar.isNull());
  EXPECT_EQ(tool->Window(), nullptr);
  EXPECT_EQ(tool->MainBar()->Window(), nullptr);
  tool.reset();  // after its windows went
}

// Skins missing: bars are built from the strips that load; without the main
// strip there is no tool.
class MissingSkins : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    QDir().mkpath(folder.path() + "/screen");
  }
  // The skin folder is shared by all tests in the process, and the temporary one disappears with
  // this fixture.
  void TearDown() override { SetSkinFolder({}); }
  // SkinPath must still point at the real skins, so the copies are made before SetSkinFolder is
  // called.
  void CopySkin(const char* name) {
    const QString from = SkinPath(QString("screen/") + name);
    ASSERT_TRUE(QFile::copy(from, folder.path() + "/screen/" + name)) << from.toStdString();
  }
  QTemporaryDir folder;
};

TEST_F(MissingSkins, WithoutTheMainButtonsTheToolCannotBeBuilt) {
  CopySkin("split.png");
  CopySkin("color.png");
  SetSkinFolder(folder.path());
  std::vector<Received> log;
  RecordingWindow owner("owner", &log);
  CDrawerTool tool;
  EXPECT_FALSE(tool.Create(&owner));
  EXPECT_EQ(tool.Window(), nullptr);
}

TEST_F(MissingSkins, WithoutSizesAndSeparatorsTheOptionBarHoldsTheColoursAlone) {
  CopySkin("main.png");
  CopySkin("color.png");
  SetSkinFolder(folder.path());
  std::vector<Received> log;
  RecordingWindow owner("owner", &log);
  CDrawerTool tool;
  ASSERT_TRUE(tool.Create(&owner));
  EXPECT_EQ(tool.MainBar()->Items().size(), 9u);
  // With no separators, the eight buttons before 108 end at 8 x 28 = 224.
  EXPECT_EQ(tool.MainBar()->FindItem(108)->x, 224);
  Click(tool.MainBar()->Window(), {3, 3});
  ASSERT_NE(tool.OptionBar(), nullptr);
  const std::vector<Layout> expected = {{200, 0, 23},  {201, 23, 23}, {202, 46, 23},
                                        {203, 69, 23}, {204, 92, 23}, {205, 115, 23}};
  // The colours move up to x = 0: absent sizes leave no gap.
  EXPECT_EQ(LayoutOf(*tool.OptionBar()), expected);
}

}  // namespace
