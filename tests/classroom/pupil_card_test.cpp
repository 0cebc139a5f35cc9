// The pupil's answer card without a window: its states under the anchor's
// starts and stops and the pupil's presses, the "result" it makes, the kind
// read from GetQst and the fallback when there is none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PupilCard.h"
#include "StatReplies.h"

using namespace dodori;

namespace {

// One step of a card's life.
struct Step {
  // Start to Refused mirror the PupilCard calls that Apply makes, so a table row reads as the
  // card's history in order.
  enum Op { Start, Stop, Kind, Fallback, Toggle, Blank, Giveup, Sent, Refused } op;
  int a = 0;  // question id, option; Kind: main position
  int b = 0;  // Kind: choice count
  // Only Blank and Refused read the text. The members fill in order, so a row must give both
  // numbers first, as in {Step::Blank, 0, 0, "x=2"}.
  const char* text = "";
};

// Builds a question through QuestionFromInfo with an empty type list, so the default order of main
// ids applies: position 0 becomes main id 1, true/false, and position 3 becomes main id 4,
// fill-in. The optional is dereferenced unchecked, so a row must keep to positions 0 to 3 and give
// choice questions at least one option.
CardQuestion QuestionAt(int position, int choices) {
  QuestionInfo info;
  info.main_id = position + 1;
  info.choice_num = choices;
  return *QuestionFromInfo(info, {});
}

// Plays the steps on one card in the order given. Nothing is checked between steps, so a row sees
// only the state after its last step.
void Apply(PupilCard& card, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    switch (s.op) {
      case Step::Start:
        card.Start(s.a);
        break;
      case Step::Stop:
        card.Stop(s.a);
        break;
      case Step::Kind:
        // Step 702 with 5 choices splits into question 7 and position 2, which QuestionAt turns
        // into main id 3, a multiple choice with options A to E. The position must stay below 100
        // or it would spill into the question id.
        card.SetQuestion(s.a / 100, QuestionAt(s.a % 100, s.b));
        break;
      case Step::Fallback:
        // Here the question id is plain, not multiplied by 100, because the fallback has no main
        // position to carry.
        card.SetQuestion(s.a, FallbackQuestion());
        break;
      case Step::Toggle:
        card.Toggle(s.a);
        break;
      case Step::Blank:
        card.SetBlank(QString::fromUtf8(s.text));
        break;
      case Step::Giveup:
        card.SetGiveup(s.a != 0);
        break;
      case Step::Sent:
        card.MarkSent();
        break;
      case Step::Refused:
        card.MarkRefused(QString::fromUtf8(s.text));
        break;
    }
  }
}

// Kind steps carry the question id and the main position as id*100+position.
TEST(PupilCard, StatesUnderStartsStopsAndPresses) {
  const struct {
    const char* name;
    std::vector<Step> steps;
    // The exact text of Describe after the last step. An open card shows its kind and option count
    // but not the choice made, so a choice shows up here only once the card is sent.
    const char* described;
    bool can_submit;
  } cases[] = {
      {"nothing yet", {}, "card none", false},
      {"started, kind unread", {{Step::Start, 7}}, "card loading", false},
      {"single choice open", {{Step::Start, 7}, {Step::Kind, 701, 4}}, "card 单选题 4 options", false},
      {"a choice makes it sendable",
       {{Step::Start, 7}, {Step::Kind, 701, 4}, {Step::Toggle, 2}},
       "card 单选题 4 options",
       true},
      {"an option past the last is no choice",
       {{Step::Start, 7}, {Step::Kind, 701, 4}, {Step::Toggle, 5}},
       "card 单选题 4 options",
       false},
      {"sent single choice",
       {{Step::Start, 7}, {Step::Kind, 701, 4}, {Step::Toggle, 1}, {Step::Toggle, 2}, {Step::Sent}},
       "card answered B",
       false},
      {"multiple choice keeps the order chosen",
       {{Step::Start, 7}, {Step::Kind, 702, 5}, {Step::Toggle, 3}, {Step::Toggle, 1}, {Step::Sent}},
       "card answered C,A",
       false},
      {"a second press takes an option back",
       {{Step::Start, 7}, {Step::Kind, 702, 5}, {Step::Toggle, 3}, {Step::Toggle, 1}, {Step::Toggle, 3}, {Step::Sent}},
       "card answered A",
       false},
      {"true/false shows its marks",
       {{Step::Start, 7}, {Step::Kind, 700, 2}, {Step::Toggle, 2}, {Step::Sent}},
       "card answered ×",
       false},
      {"fill-in",
       {{Step::Start, 7}, {Step::Kind, 703, 0}, {Step::Blank, 0, 0, "北京"}, {Step::Sent}},
       "card answered 北京",
       false},
      {"a blank of spaces is no answer",
       {{Step::Start, 7}, {Step::Kind, 703, 0}, {Step::Blank, 0, 0, "   "}},
       "card 填空题 blank",
       false},
      {"不会",
       {{Step::Start, 7}, {Step::Kind, 701, 4}, {Step::Toggle, 1}, {Step::Giveup, 1}, {Step::Sent}},
       "card answered 不会",
       false},
      {"the fallback takes choices and a blank",
       {{Step::Start, 7}, {Step::Fallback, 7}, {Step::Toggle, 6}, {Step::Blank, 0, 0, "x=2"}, {Step::Sent}},
       "card answered F x=2",
       false},
      {"the fallback says what it is", {{Step::Start, 7}, {Step::Fallback, 7}}, "card 题型未知 6 options", false},
      {"no second answer",
       {{Step::Start, 7}, {Step::Kind, 701, 4}, {Step::Toggle, 1}, {Step::Sent}, {Step::Toggle, 2}, {Step::Sent}},
       "card answered A",
       false},
      {"a refusal keeps the card open with the choice",
       {{Step::Start, 7}, {Step::Kind, 701, 4}, {Step::Toggle, 2}, {Step::Refused, 0, 0, "答案没有发出"}},
       "card 单选题 4 options",
       true},
      {"the stop closes an open card", {{Step::Start, 7}, {Step::Kind, 701, 4}, {Step::Stop, 7}}, "card closed", false},
      {"the stop closes a loading card", {{Step::Start, 7}, {Step::Stop, 7}}, "card closed", false},
      {"the stop closes an answered card",
       {{Step::Start, 7}, {Step::Kind, 701, 4}, {Step::Toggle, 1}, {Step::Sent}, {Step::Stop, 7}},
       "card closed",
       false},
      {"another question's stop changes nothing",
       {{Step::Start, 7}, {Step::Kind, 701, 4}, {Step::Stop, 6}},
       "card 单选题 4 options",
       false},
      {"a newer question replaces an answered one",
       {{Step::Start, 7}, {Step::Kind, 701, 4}, {Step::Toggle, 1}, {Step::Sent}, {Step::Start, 8}},
       "card loading",
       false},
      {"an older question's kind does not fill the newer card",
       {{Step::Start, 7}, {Step::Start, 8}, {Step::Kind, 701, 4}},
       "card loading",
       false},
      {"a repeated start keeps the answer",
       {{Step::Start, 7}, {Step::Kind, 701, 4}, {Step::Toggle, 1}, {Step::Sent}, {Step::Start, 7}},
       "card answered A",
       false},
      {"a stopped card takes no answer",
       {{Step::Start, 7}, {Step::Kind, 701, 4}, {Step::Stop, 7}, {Step::Toggle, 1}, {Step::Sent}},
       "card closed",
       false},
  };
  // Each row gets a new card, so no answer or question id leaks from one row to the next.
  for (const auto& c : cases) {
    PupilCard card;
    Apply(card, c.steps);
    EXPECT_EQ(card.Describe().toStdString(), c.described) << c.name;
    // Checked apart from the description because an open single choice reads "card 单选题 4 options"
    // both before and after option 2 is pressed; only CanSubmit tells the two apart.
    EXPECT_EQ(card.CanSubmit(), c.can_submit) << c.name;
  }
}

// Compares the whole message text, so a change in key order, spacing or the prefix fails as well
// as a wrong value. The rows never reach Sent: the payload is made from a card that is still open.
TEST(PupilCard, TheResultCarriesWhatTheTeachersStatisticsRead) {
  const struct {
    const char* name;
    std::vector<Step> steps;
    // The fill-in row needs the raw string delimiter x because its answer holds a bracket followed
    // by a quote, which would end a plain raw string early.
    const char* payload;
  } cases[] = {
      {"single choice",
       {{Step::Start, 7}, {Step::Kind, 701, 4}, {Step::Toggle, 3}},
       R"(<zt_chat_ext>{"Type":"result","ID":7,"UserID":2001,"Giveup":false,"Choice":[3]})"},
      {"multiple choice in the order chosen",
       {{Step::Start, 7}, {Step::Kind, 702, 4}, {Step::Toggle, 4}, {Step::Toggle, 2}},
       R"(<zt_chat_ext>{"Type":"result","ID":7,"UserID":2001,"Giveup":false,"Choice":[4,2]})"},
      {"true/false: 2 is ×",
       {{Step::Start, 7}, {Step::Kind, 700, 2}, {Step::Toggle, 2}},
       R"(<zt_chat_ext>{"Type":"result","ID":7,"UserID":2001,"Giveup":false,"Choice":[2]})"},
      {"fill-in, escaped",
       {{Step::Start, 7}, {Step::Kind, 703, 0}, {Step::Blank, 0, 0, "\"顶点\" (0,0)"}},
       R"x(<zt_chat_ext>{"Type":"result","ID":7,"UserID":2001,"Giveup":false,"Blank":"\"顶点\" (0,0)"})x"},
      {"不会 carries no answer",
       {{Step::Start, 7}, {Step::Kind, 701, 4}, {Step::Toggle, 3}, {Step::Giveup, 1}},
       R"(<zt_chat_ext>{"Type":"result","ID":7,"UserID":2001,"Giveup":true})"},
      {"single choice takes no blank",
       {{Step::Start, 7}, {Step::Kind, 701, 4}, {Step::Blank, 0, 0, "x"}, {Step::Toggle, 1}},
       R"(<zt_chat_ext>{"Type":"result","ID":7,"UserID":2001,"Giveup":false,"Choice":[1]})"},
  };
  for (const auto& c : cases) {
    PupilCard card;
    Apply(card, c.steps);
    // The id 7 in the payload comes from the Start step, while the user id comes in here as an
    // argument; the card's steps never set one.
    EXPECT_EQ(card.ResultPayload(2001), c.payload) << c.name;
  }
}

TEST(PupilCard, ABlankKeepsTwoHundredCharactersAndNeverHalfAPair) {
  PupilCard card;
  // 103 is question 1 at position 3, a fill-in, the kind for which zero choices is valid.
  Apply(card, {{Step::Start, 1}, {Step::Kind, 103, 0}});
  // This character takes one UTF-16 unit, so the string's size is 300 and the cut falls between
  // whole characters.
  card.SetBlank(QString(300, u'字'));
  EXPECT_EQ(card.Blank().size(), kMaxBlankChars);
  // A pair across the cut goes whole.
  card.SetBlank(QString(kMaxBlankChars - 1, u'a') + QString::fromUtf8("😀"));
  // The emoji takes two UTF-16 units, so the input is one unit over the limit. A plain cut would
  // keep the first half of the pair; the card drops both halves and ends one short of the limit.
  EXPECT_EQ(card.Blank(), QString(kMaxBlankChars - 1, u'a'));
}

// The question id is the same in every row, since the kind depends on the main id, the choice
// count and the type list.
QuestionInfo Info(int32_t main, int32_t choices) {
  QuestionInfo info;
  info.id = 9;
  info.main_id = main;
  info.choice_num = choices;
  return info;
}

// Leaves the type's name unset, so a match can rest only on the id and the place in the list.
QstType Main(int32_t id) {
  QstType t;
  t.type_id = id;
  return t;
}

TEST(PupilCard, TheKindComesFromTheMainTypesPositionOrTheDefaultOrder) {
  // Places decide the kinds, not the size of the ids: 30 comes first and is true/false, 10 comes
  // second and is single choice. Once a list is given the default order no longer applies, so main
  // id 2 is unknown here although it means single choice with an empty list.
  const std::vector<QstType> reordered = {Main(30), Main(10), Main(40), Main(20)};
  const struct {
    const char* name;
    QuestionInfo info;
    std::vector<QstType> mains;
    // When this is false, the kind and options in the row are fillers and are never compared.
    bool known;
    QuestionKind kind;
    int options;
  } cases[] = {
      {"default 判断题", Info(1, 2), {}, true, QuestionKind::TrueFalse, 2},
      {"default 单选题", Info(2, 4), {}, true, QuestionKind::SingleChoice, 4},
      {"default 多选题", Info(3, 6), {}, true, QuestionKind::MultipleChoice, 6},
      {"default 填空题", Info(4, 0), {}, true, QuestionKind::FillIn, 0},
      {"true/false has two marks whatever the count", Info(1, 5), {}, true, QuestionKind::TrueFalse, 2},
      {"by position in the loaded list", Info(10, 3), reordered, true, QuestionKind::SingleChoice, 3},
      {"the list's first is 判断题", Info(30, 2), reordered, true, QuestionKind::TrueFalse, 2},
      {"a main type not in the list", Info(2, 4), reordered, false, {}, 0},
      {"an unknown main id", Info(5, 4), {}, false, {}, 0},
      {"a choice without options", Info(2, 0), {}, false, {}, 0},
  };
  for (const auto& c : cases) {
    const std::optional<CardQuestion> q = QuestionFromInfo(c.info, c.mains);
    // Must be an ASSERT: a row that should be known but gives no question would otherwise be
    // skipped by the next line, leaving its kind and options unchecked.
    ASSERT_EQ(q.has_value(), c.known) << c.name;
    if (!q) continue;
    EXPECT_EQ(q->kind, c.kind) << c.name;
    EXPECT_EQ(q->options, c.options) << c.name;
  }
  const CardQuestion fallback = FallbackQuestion();
  EXPECT_FALSE(fallback.known);
  // Six options are A to F, which is why toggling option 6 on the fallback card is shown as F in
  // the states test.
  EXPECT_EQ(fallback.options, 6);
}

// ReadQuestionChunk gathers the pieces in the caller's string and reports complete once the reply
// can be judged, with a question only if it was readable.
TEST(PupilCard, GetQstRepliesReadWholeEvenInPieces) {
  const std::string ok =
      R"({"result":0,"data":{"id":12,"live_id":1001,"qst_type_id":23,"main_id":2,"type_name":"四选一","choice_num":4}})";
  std::string pending;
  // The cuts leave a lone opening brace, a break inside the text, and a reply that lacks just its
  // last brace.
  for (size_t cut : {size_t(1), size_t(20), ok.size() - 1}) {
    // Each cut starts from an empty buffer, so leftovers of the round before cannot complete or
    // spoil this one.
    pending.clear();
    EXPECT_FALSE(ReadQuestionChunk(pending, ok.substr(0, cut)).complete) << cut;
    const QuestionReply r = ReadQuestionChunk(pending, ok.substr(cut));
    // Both parts are asserted because the lines below dereference the question.
    ASSERT_TRUE(r.complete && r.question) << cut;
    EXPECT_EQ(r.question->id, 12);
    EXPECT_EQ(r.question->main_id, 2);
    EXPECT_EQ(r.question->qst_type_id, 23);
    EXPECT_EQ(r.question->choice_num, 4);
    EXPECT_EQ(r.question->type_name, QStringLiteral("四选一"));
  }
  // Four ways to get no question: a refusal by the service, data without the needed fields, data
  // that is a list instead of an object, and a body that is not JSON.
  for (const char* bad : {R"({"result":4,"msg":"没有找到题目 12"})", R"({"result":0,"data":{"id":12}})",
                          R"({"result":0,"data":[]})", "<html>502</html>"}) {
    pending.clear();
    const QuestionReply r = ReadQuestionChunk(pending, bad);
    // A bad reply must still count as complete. If it were taken for a first piece, the caller
    // would go on waiting for a rest that never comes.
    EXPECT_TRUE(r.complete) << bad;
    EXPECT_FALSE(r.question) << bad;
  }
}

}  // namespace
