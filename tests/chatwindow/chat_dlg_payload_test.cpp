// Extended payloads between two windows in one room: the anchor sends them with
// send_msg, the viewer (with its floating copy open) turns them into rows,
// answer records and fetches from the reference file store.
#include <httplib.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "DownloadCache.h"
#include "ExtPayload.h"
#include "chat_dlg_fixture.h"

using namespace dodori;

namespace {

using namespace chat_dlg_test;

const QColor kRed(220, 0, 0);

QByteArray Png(QSize size, const QColor& colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  int paints = 0;

protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Records what the window asks of its answer card.
class RecordingAnswerCard : public AnswerCardDialog {
public:
  explicit RecordingAnswerCard(int* refreshes) : refreshes_(refreshes) {}
  void RefreshAnswerStats() override { ++*refreshes_; }

private:
  int* refreshes_;
};

class PayloadTest : public ChatDlgTest {
protected:
  void SetUp() override {
    ChatDlgTest::SetUp();
    anchor = Window();
    viewer = Window();
    Join(*anchor, kAnchorId, 1, QStringLiteral("老师"));
    Join(*viewer, kViewerId, 0, QStringLiteral("小明"));
  }

  // Puts a file into the reference store, as a sender's client does before announcing it.
  void Upload(const std::string& name, const QByteArray& body) {
    httplib::Client client("127.0.0.1", servers_.store_port());
    const httplib::Headers key = {{"Authorization", "Bearer " + servers_.store_upload_key()}};
    auto res = client.Post(("/rest/ul?name=" + name).c_str(), key, body.constData(), size_t(body.size()),
                           "application/octet-stream");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status / 100, 2) << name;
  }

  // Sends from `from` and drains both until `to` has `rows` more rows.
  void Deliver(CChatDlg& from, CChatDlg& to, const std::vector<std::string>& payloads, int rows) {
    const int before = to.ListAll()->Count();
    for (const std::string& p : payloads) ASSERT_TRUE(from.SendMsg(QString::fromStdString(p))) << p;
    ASSERT_TRUE(DrainUntil({&from, &to}, [&] { return to.ListAll()->Count() >= before + rows; }))
        << Rows(to.ListAll()).join('|').toStdString();
  }

  QString Downloaded(const QString& name) const { return viewer->Session().DataDir() + "/download/" + name; }

  std::unique_ptr<CChatDlg> anchor;
  std::unique_ptr<CChatDlg> viewer;
};

// One payload and the row it must leave in both of the viewer's windows.
struct PayloadRow {
  std::string payload;
  QString text;
  int kind;
  int width;
  int height;
  uint32_t sender_id;
  const char* fetched;  // the local file that must arrive, or null: nothing is fetched
};

TEST_F(PayloadTest, MediaPayloadsBecomeRowsInBothWindowsAndFetchTheirFiles) {
  viewer->ToggleFloat();
  CChatDlg& copy = *viewer->Other();
  // Every name is in the store, so a file appears for every name that is fetched.
  for (const char* name : {"a.png", "x.gif", "X.GIF", "x.Gif", "gif", "clip.amr"}) Upload(name, Png({8, 6}, kRed));

  const QString refused = QStringLiteral("[老师]:无法显示的图片格式！");
  const std::vector<PayloadRow> cases = {
      {ExtPayloadWriter("image").AddString("Name", "a.png").AddInt("Width", 800).AddInt("Height", 600).Text(), "ext",
       ItemPicture, 800, 600, 0, "a.png"},
      {ExtPayloadWriter("image").AddString("Name", "x.gif").Text(), refused, ItemText, 0, 0, kAnchorId, nullptr},
      {ExtPayloadWriter("image").AddString("Name", "X.GIF").Text(), refused, ItemText, 0, 0, kAnchorId, nullptr},
      {ExtPayloadWriter("image").AddString("Name", "x.Gif").AddInt("Width", 8).Text(), "ext", ItemPicture, 8, 0, 0,
       "x.Gif"},
      {ExtPayloadWriter("image").AddString("Name", "gif").Text(), "ext", ItemPicture, 0, 0, 0, "gif"},
      {ExtPayloadWriter("voice").AddString("Name", "clip.amr").AddInt("Duration", 4570).Text(), "ext", ItemVoice, 45, 0,
       0, "clip.amr"},
      {ExtPayloadWriter("doc").AddString("Name", "notes.pdf").Text(), "ext", ItemText, 0, 0, 0, nullptr},
  };
  std::vector<std::string> payloads;
  for (const PayloadRow& c : cases) payloads.push_back(c.payload);
  const int first = viewer->ListAll()->Count();
  Deliver(*anchor, *viewer, payloads, int(cases.size()));

  int pictures = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const PayloadRow& c = cases[i];
    SCOPED_TRACE(c.payload);
    const int row = first + int(i);
    ASSERT_EQ(viewer->ListAll()->RowText(row), c.text);
    const MsgItemPtr item = viewer->ListAll()->RowItem(row);
    EXPECT_EQ(item, copy.ListAll()->RowItem(row));  // one record for both windows
    EXPECT_EQ(item->kind, c.kind);
    EXPECT_EQ(item->width, c.width);
    EXPECT_EQ(item->height, c.height);
    EXPECT_EQ(item->sender_id, c.sender_id);
    EXPECT_EQ(item->sender_name, "老师");
    if (c.fetched) {
      EXPECT_EQ(item->path, Downloaded(c.fetched));
    }
    if (c.kind == ItemPicture) {
      ASSERT_LT(pictures, int(viewer->PictureItems().size()));
      EXPECT_EQ(viewer->PictureItems()[size_t(pictures++)], item);
    }
  }
  EXPECT_EQ(int(viewer->PictureItems().size()), pictures);
  EXPECT_TRUE(copy.PictureItems().empty());  // the copy has the pictures of its opening only

  ASSERT_TRUE(DrainUntil({viewer.get()}, [&] {
    for (const PayloadRow& c : cases)
      if (c.fetched && !QFile::exists(Downloaded(c.fetched))) return false;
    return true;
  }));
  EXPECT_FALSE(QFile::exists(Downloaded("x.gif")));
  EXPECT_FALSE(QFile::exists(Downloaded("X.GIF")));
  EXPECT_FALSE(QFile::exists(Downloaded("notes.pdf")));
  // The sender's own window shows none of its payloads.
  EXPECT_EQ(FindRow(anchor->ListAll(), refused), -1);
  EXPECT_EQ(FindRow(anchor->ListAll(), QStringLiteral("ext")), -1);
}

TEST_F(PayloadTest, MissingPictureLeavesNoFileAndTheNextPayloadFetchesIt) {
  QSignalSpy fetched(viewer->findChild<DownloadCache*>(), &DownloadCache::FetchFinished);
  const std::string payload = ExtPayloadWriter("image").AddString("Name", "late.png").Text();
  Deliver(*anchor, *viewer, {payload}, 1);
  ASSERT_TRUE(fetched.count() > 0 || fetched.wait(5000));
  EXPECT_FALSE(fetched.at(0).at(2).toBool());  // the store answered 404
  EXPECT_FALSE(QFile::exists(Downloaded("late.png")));
  EXPECT_EQ(viewer->ListAll()->RowItem(viewer->ListAll()->Count() - 1)->path, Downloaded("late.png"));

  Upload("late.png", Png({8, 6}, kRed));
  Deliver(*anchor, *viewer, {payload}, 1);
  ASSERT_TRUE(fetched.count() > 1 || fetched.wait(5000));
  EXPECT_TRUE(fetched.at(1).at(2).toBool());
  EXPECT_TRUE(QFile::exists(Downloaded("late.png")));
}

TEST_F(PayloadTest, RowsRepaintInBothWindowsWhenTheirPictureArrives) {
  viewer->resize(440, 494);
  viewer->show();
  viewer->ToggleFloat();
  CChatDlg& copy = *viewer->Other();
  Upload("red.png", Png({80, 60}, kRed));

  PaintCounter mainPaints(viewer->ListAll()->viewport());
  PaintCounter copyPaints(copy.ListAll()->viewport());
  DownloadCache* store = viewer->findChild<DownloadCache*>();
  ASSERT_NE(store, nullptr);
  // Connected after the window, so this runs once the window has reacted to the arrival.
  bool arrived = false;
  QObject::connect(store, &DownloadCache::FetchFinished, [&] {
    arrived = true;
    mainPaints.paints = copyPaints.paints = 0;
  });
  Deliver(*anchor, *viewer,
          {ExtPayloadWriter("image").AddString("Name", "red.png").AddInt("Width", 80).AddInt("Height", 60).Text()}, 1);
  ASSERT_TRUE(DrainUntil({viewer.get()}, [&] {
    QCoreApplication::processEvents();
    return arrived && mainPaints.paints > 0 && copyPaints.paints > 0;
  }));

  const QImage shown = viewer->ListAll()->viewport()->grab().toImage();
  int red = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) red += shown.pixelColor(x, y) == kRed;
  EXPECT_GT(red, 40 * 30);
}

TEST_F(PayloadTest, AnswersFillOneRecordAndRefreshTheStatisticsAtMostOncePerSecond) {
  const auto practise = ExtPayloadWriter("practise").AddInt("ID", 7).AddInt("UserID", int32_t(kViewerId)).Text();
  const auto result = [](std::vector<int32_t> choices) {
    return ExtPayloadWriter("result")
        .AddInt("ID", 7)
        .AddInt("UserID", int32_t(kViewerId))
        .AddIntArray("Choice", choices)
        .Text();
  };
  const auto deliverAnswer = [&](const std::string& payload) {
    const size_t before = anchor->Session().Answers().size();
    const int32_t choicesBefore = before ? int32_t(anchor->Session().Answers()[0].choices.size()) : 0;
    ASSERT_TRUE(viewer->SendMsg(QString::fromStdString(payload)));
    ASSERT_TRUE(DrainUntil({viewer.get(), anchor.get()}, [&] {
      return anchor->Session().Answers().size() > before ||
             (before && int32_t(anchor->Session().Answers()[0].choices.size()) > choicesBefore);
    }));
  };

  // Without an answer card the records are kept and nothing else runs.
  deliverAnswer(practise);
  EXPECT_FALSE(anchor->TimerActive(ChatTimer::kStatsThrottle));

  int refreshes = 0;
  anchor->SetQuestionDialog(std::make_unique<RecordingAnswerCard>(&refreshes));
  deliverAnswer(result({1}));
  EXPECT_EQ(refreshes, 1);  // the first answer at once
  EXPECT_TRUE(anchor->TimerActive(ChatTimer::kStatsThrottle));
  EXPECT_FALSE(anchor->Session().StatsRefreshArmed());
  deliverAnswer(result({2, 3}));
  EXPECT_EQ(refreshes, 1);  // within the second: left to the timer

  ASSERT_EQ(anchor->Session().Answers().size(), 1u);
  const AnswerRecord& record = anchor->Session().Answers()[0];
  EXPECT_EQ(record.user_id, int32_t(kViewerId));
  EXPECT_EQ(record.user_name, "小明");
  EXPECT_EQ(record.qst_id, 7);
  EXPECT_TRUE(record.answered);
  EXPECT_EQ(record.choices, (std::vector<int32_t>{1, 2, 3}));  // the second result appends
  EXPECT_EQ(FindRow(anchor->ListAll(), QStringLiteral("ext")), -1);

  // The timer itself ends the throttle with one more refresh.
  ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes == 2; }, 3000));
  EXPECT_TRUE(anchor->Session().StatsRefreshArmed());
  EXPECT_FALSE(anchor->TimerActive(ChatTimer::kStatsThrottle));

  // Close stops the throttle; the next connection's first answer refreshes at once again.
  deliverAnswer(result({4}));
  EXPECT_EQ(refreshes, 3);
  anchor->Close();
  EXPECT_FALSE(anchor->TimerActive(ChatTimer::kStatsThrottle));
  EXPECT_TRUE(anchor->Session().StatsRefreshArmed());
}

}  // namespace
