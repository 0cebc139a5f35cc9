/*
 * A 100 ms timer drains the connection's events and from them drives the viewer: room
 * configurations switch pictures and audio on or off, payloads go to the card answerer, and a chat
 * line from the anchor may earn a reply. The first tick that finds the viewer in the room
 * schedules the greeting, which starts a chain of remarks that each arm the next. Whatever is sent
 * needs InRoom at that moment and is otherwise dropped, not queued.
 */
#include "SimulatedViewer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "EventOutcome.h"
#include "ExtPayload.h"
#include "SimulatedMemberLink.h"
#include "Wire.h"

namespace dodori {

namespace {

constexpr int kPollMs = 100;
// One remark in this many is a picture while the room allows them.
constexpr int kPictureRemarkOdds = 10;
// And one in this many a voice clip while the room allows audio.
constexpr int kVoiceRemarkOdds = 8;

const std::array<const char*, 4> kGreetings = {
    "老师好！",
    "大家好，我来上课了",
    "老师好，今天讲什么？",
    "来啦来啦，老师好",
};

const std::array<const char*, 24> kRemarks = {
    "这一步我听懂了",
    "老师能再讲一遍刚才那个例子吗？",
    "声音很清楚",
    "笔记记好了",
    "这个公式要背下来吗？",
    "原来是这样！",
    "第二题我算出来是 42",
    "老师讲得真好",
    "画面有点卡，现在好了",
    "明天的作业是哪几页？",
    "同意楼上",
    "有没有课后练习？",
    "顶点坐标怎么求来着？",
    "开口向上是因为 a 大于 0 吧",
    "我用配方法也做出来了",
    "刚才那页课件能再放一下吗",
    "这个考试会考吗？",
    "懂了懂了",
    "对称轴是 x = -b/2a",
    "我刚进来，讲到哪了？",
    "这节课有回放吗？",
    "例题三好难",
    "前排听课",
    "老师今天状态很好",
};

// One deck of remarks for every viewer of the class, dealt in a shuffled order
// and reshuffled when used up, so the room does not hear the same line twice in a row.
const char* NextRemark() {
  // The fixed seed is separate from the viewers' own seeds. Deck and generator are shared without
  // a lock, so the viewers must run on one thread.
  static std::mt19937 random(20240917u);
  static std::vector<const char*> deck;
  // With 24 remarks, the 25th call finds the deck empty and deals afresh.
  if (deck.empty()) {
    deck.assign(kRemarks.begin(), kRemarks.end());
    std::shuffle(deck.begin(), deck.end(), random);
  }
  const char* remark = deck.back();
  deck.pop_back();
  return remark;
}

const std::array<const char*, 5> kReplies = {
    "收到，老师！", "明白了", "好的", "嗯嗯，懂了", "谢谢老师",
};

}  // namespace

SimulatedViewer::SimulatedViewer(Identity who, std::string centre_host, uint16_t centre_port, uint32_t room_id,
                                 std::string centre_password, unsigned seed, QObject* parent)
    : QObject(parent),
      who_(std::move(who)),
      host_(std::move(centre_host)),
      port_(centre_port),
      room_id_(room_id),
      password_(std::move(centre_password)),
      random_(seed) {
  connection_.SetSvrInfo(host_, port_, room_id_, 500);
  connection_.SetUserInfo(who_.nickname, who_.userid, 0, 0);
  poll_.setInterval(kPollMs);
  QObject::connect(&poll_, &QTimer::timeout, this, &SimulatedViewer::Tick);
  // Single shot, because each remark draws a new random pause for the next one.
  remark_.setSingleShot(true);
  QObject::connect(&remark_, &QTimer::timeout, this, [this] {
    // The voice draw is made only when no picture was chosen. With both allowed and in stock, a
    // picture comes 1 time in 10, a voice clip 9/10 * 1/8, about 11 in 100, and text the rest.
    if (pictures_allowed_ && !pictures_.empty() &&
        std::uniform_int_distribution<int>(1, kPictureRemarkOdds)(random_) == 1)
      PostPicture();
    else if (audio_allowed_ && !voices_.empty() &&
             std::uniform_int_distribution<int>(1, kVoiceRemarkOdds)(random_) == 1)
      PostVoice();
    else Say(NextRemark());
    ScheduleNextRemark();
  });
}

SimulatedViewer::~SimulatedViewer() { connection_.CloseAll(); }

// Keeps 1 <= min <= max, which the distribution in ScheduleNextRemark relies on: (5000, 2000)
// becomes 5000 to 5000. A pause already running is not changed.
void SimulatedViewer::SetChatInterval(int min_ms, int max_ms) {
  min_ms_ = std::max(1, min_ms);
  max_ms_ = std::max(min_ms_, max_ms);
}

// The empty check matters, since size() - 1 would wrap around to a huge index bound.
void SimulatedViewer::SetPictures(std::vector<DemoPicture> pictures, bool eager) {
  pictures_ = std::move(pictures);
  eager_ = eager;
  // The eager one shows its homework first; the others start anywhere.
  if (!eager && !pictures_.empty())
    next_picture_ = std::uniform_int_distribution<size_t>(0, pictures_.size() - 1)(random_);
}

void SimulatedViewer::Start() {
  StartRoomLookup(connection_, host_, port_, password_);
  poll_.start();
}

bool SimulatedViewer::InRoom() const { return InChatRoom(connection_); }

void SimulatedViewer::Tick() {
  DrainDecidedEvents(connection_, [this](const EventOutcome& outcome) {
    if (outcome.action == EventOutcome::Action::kRoomConfig) OnRoomConfig(outcome.text);
    // Without a card answerer payloads are skipped; with one, it sees at most kMaxTextBytes of the
    // event.
    if (outcome.kind == EventOutcome::Kind::kPayload && cards_)
      cards_->OnPayload(outcome.event_text.substr(0, EventOutcome::kMaxTextBytes));
    // The anchor spoke: answer a little later, now and then.
    if (outcome.kind == EventOutcome::Kind::kChatText && outcome.from_anchor && outcome.sender_id != who_.userid &&
        !reply_pending_ && std::uniform_int_distribution<int>(0, 2)(random_) == 0) {
      // One reply at a time: anchor lines that arrive during the delay are not answered. The
      // random draw lets about one line in three through.
      reply_pending_ = true;
      const int delay = std::uniform_int_distribution<int>(1200, 3500)(random_);
      // Passing `this` as context cancels the call if the viewer is destroyed during the delay.
      QTimer::singleShot(delay, this, [this] {
        reply_pending_ = false;
        std::uniform_int_distribution<size_t> pick(0, kReplies.size() - 1);
        Say(kReplies[pick(random_)]);
      });
    }
  });
  // greeted_ is never cleared, so entering again brings no second greeting, and no second chain of
  // remarks is started beside the first.
  if (!greeted_ && InRoom()) {
    greeted_ = true;
    const int delay = std::uniform_int_distribution<int>(300, 2500)(random_);
    QTimer::singleShot(delay, this, [this] {
      std::uniform_int_distribution<size_t> pick(0, kGreetings.size() - 1);
      Say(kGreetings[pick(random_)]);
      ScheduleNextRemark();
    });
  }
}

void SimulatedViewer::ScheduleNextRemark() {
  remark_.start(std::uniform_int_distribution<int>(min_ms_, max_ms_)(random_));
}

// A text that does not parse leaves both permissions as they were.
void SimulatedViewer::OnRoomConfig(std::string_view eventText) {
  const std::optional<RoomConfig> config = ParseRoomConfig(eventText);
  if (!config) return;
  const bool allowed = !config->forbid_picture;
  // The anchor has just allowed pictures: someone shows their homework.
  if (allowed && !pictures_allowed_ && eager_ && !pictures_.empty()) {
    // Only the change from forbidden to allowed gets here; a repeated configuration that still
    // allows pictures posts nothing extra.
    const int delay = std::uniform_int_distribution<int>(1200, 2500)(random_);
    // The permission is read again when the delay ends, as the anchor may have withdrawn it
    // meanwhile.
    QTimer::singleShot(delay, this, [this] {
      if (pictures_allowed_) PostPicture();
    });
  }
  // Stored after the test above, which needs the previous value.
  pictures_allowed_ = allowed;
  // The anchor has just allowed audio: someone answers aloud.
  if (!config->forbid_audio && !audio_allowed_ && eager_voice_ && !voices_.empty()) {
    const int delay = std::uniform_int_distribution<int>(1500, 3000)(random_);
    QTimer::singleShot(delay, this, [this] {
      if (audio_allowed_) PostVoice();
    });
  }
  audio_allowed_ = !config->forbid_audio;
}

void SimulatedViewer::PostPicture() {
  if (!InRoom() || pictures_.empty()) return;
  // The counter runs on and the remainder picks the picture: with 3 pictures, count 5 gives index
  // 2. It advances even when the send fails, so a failed picture is passed over, not retried.
  const DemoPicture& picture = pictures_[next_picture_++ % pictures_.size()];
  if (connection_.Chat().SendText(DemoPicturePayload(picture)) == 0) ++pictures_sent_;
}

void SimulatedViewer::SetVoices(std::vector<DemoVoice> voices, bool eager) {
  voices_ = std::move(voices);
  eager_voice_ = eager;
  // Unlike with pictures, an eager viewer also starts at a random clip.
  if (!voices_.empty()) next_voice_ = std::uniform_int_distribution<size_t>(0, voices_.size() - 1)(random_);
}

void SimulatedViewer::PostVoice() {
  if (!InRoom() || voices_.empty()) return;
  const DemoVoice& voice = voices_[next_voice_++ % voices_.size()];
  if (connection_.Chat().SendText(DemoVoicePayload(voice)) == 0) ++voices_sent_;
}

// Calling again replaces the answerer, and its count of answered cards goes with it. The new one
// is a child of the viewer and is seeded from the viewer's generator.
void SimulatedViewer::AnswerCards(CardAnswerer::Character character) {
  delete cards_;
  cards_ = new CardAnswerer(
      who_.userid, character,
      [this](const std::string& text) { return InRoom() && connection_.Chat().SendText(text) == 0; },
      static_cast<unsigned>(random_()), this);
}

// sent_ covers greetings, replies and remarks; pictures and voice clips have their own counters.
void SimulatedViewer::Say(const std::string& text) {
  if (!InRoom()) return;
  if (connection_.Chat().SendText(text) == 0) ++sent_;
}

}  // namespace dodori
