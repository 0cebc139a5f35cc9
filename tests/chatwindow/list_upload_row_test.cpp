// The row of a picture or clip on its way to the store: its text and a bar
// filled as far as the upload has come.
#include "ListFixture.h"

using namespace dodori;

namespace {

const QColor kBarFill(51, 153, 255);

// Columns of the row's middle line drawn in the bar's fill.
int FilledColumns(const QImage& img) {
  int n = 0;
  for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, img.height() / 2) == kBarFill;
  return n;
}

TEST_F(ListTest, TheUploadRowFillsItsBarAsFarAsTheUploadHasCome) {
  const MsgItemPtr item = Item(ItemUpload, 7, 0, 0, {}, "小明");
  const int row = list->AddRow(QStringLiteral("[小明]:正在发送图片"), item);
  EXPECT_EQ(list->RowHeight(row), list->RowHeight(list->AddRow(QStringLiteral("[小明]:你好"), Item(ItemText))));
  EXPECT_EQ(FilledColumns(Render(row)), 0);
  item->width = 25;
  const int quarter = FilledColumns(Render(row));
  item->width = 100;
  const int whole = FilledColumns(Render(row));
  EXPECT_GT(quarter, 0);
  EXPECT_NEAR(quarter * 4, whole, 4);
  EXPECT_GE(whole, 100);  // a bar a person sees
}

}  // namespace
