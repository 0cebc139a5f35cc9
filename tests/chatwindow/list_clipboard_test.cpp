// The copy command's clipboard contents: a file that file managers paste as a copy, and text.
#include <gtest/gtest.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

#include "Clipboard.h"

using namespace dodori;

namespace {

TEST(ClipboardTest, FileIsOfferedAsAUriListAndAsACopiedFile) {
  const std::unique_ptr<QMimeData> data(FileCopyMimeData(QStringLiteral("/tmp/下载/a b.amr")));
  ASSERT_EQ(data->urls().size(), 1);
  EXPECT_EQ(data->urls().front(), QUrl::fromLocalFile(QStringLiteral("/tmp/下载/a b.amr")));
  EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")),
            QByteArray("copy\nfile:///tmp/%E4%B8%8B%E8%BD%BD/a%20b.amr"));
  // A relative path names the file it means from here.
  const std::unique_ptr<QMimeData> relative(FileCopyMimeData(QStringLiteral("x.jpg")));
  EXPECT_TRUE(relative->urls().front().path().startsWith(QLatin1Char('/')));
}

TEST(ClipboardTest, CopiesReachTheClipboard) {
  QTemporaryDir dir;
  const QString path = dir.filePath("clip.amr");
  if (!CopyTextToClipboard(QStringLiteral("探测"))) GTEST_SKIP() << "this platform keeps no clipboard";
  ASSERT_TRUE(CopyFileToClipboard(path));
  const QMimeData* now = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
  EXPECT_TRUE(now->data(QStringLiteral("x-special/gnome-copied-files")).startsWith("copy\nfile://"));

  ASSERT_TRUE(CopyTextToClipboard(QStringLiteral("[小明]:你好")));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("[小明]:你好"));
  // Nothing to copy leaves the clipboard as it was.
  EXPECT_TRUE(CopyTextToClipboard(QString()));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("[小明]:你好"));
}

}  // namespace
