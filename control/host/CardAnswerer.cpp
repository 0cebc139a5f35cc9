/*
 * Plays one simulated pupil's part in an answer card. A received payload is parsed, acknowledged
 * at once and, unless the character is silent, answered later from a timer; both texts leave
 * through the function given to the constructor. The delays are drawn from a generator that the
 * caller seeds.
 */
#include "CardAnswerer.h"

#include <QTimer>

#include "ExtPayload.h"
#include "PayloadReader.h"

namespace dodori {

CardAnswerer::Character CardAnswerer::CharacterOf(int index, unsigned seed) {
  switch (index) {
    case 0:
      return Character::Right;
    case 1:
      return Character::Wrong;
    case 2:
      return Character::GiveUp;
    case 3:
      return Character::Silent;
    default:
      // With seed 2, index 4 sums to 6, a multiple of 3, and gives Wrong; index 5 sums to 7 and
      // gives Right.
      return (seed + static_cast<unsigned>(index)) % 3 == 0 ? Character::Wrong : Character::Right;
  }
}

CardAnswerer::CardAnswerer(uint32_t userid, Character character, std::function<bool(const std::string&)> send,
                           unsigned seed, QObject* parent)
    : QObject(parent), userid_(userid), character_(character), send_(std::move(send)), random_(seed) {}

std::string CardAnswerer::Acknowledgement(int32_t id, uint32_t userid) {
  return ExtPayloadWriter("practise").AddInt("ID", id).AddInt("UserID", static_cast<int32_t>(userid)).Text();
}

std::string CardAnswerer::Answer(int32_t id, uint32_t userid, Character character) {
  ExtPayloadWriter w("result");
  w.AddInt("ID", id).AddInt("UserID", static_cast<int32_t>(userid));
  // The card names no question: "right" is the first option (and a fitting blank), "wrong" the second.
  if (character == Character::GiveUp) return w.AddBool("Giveup", true).Text();
  const bool right = character == Character::Right;
  return w.AddBool("Giveup", false)
      .AddIntArray("Choice", {right ? 1 : 2})
      .AddString("Blank", right ? "北京" : "上海")
      .Text();
}

void CardAnswerer::OnPayload(std::string_view text) {
  const std::optional<Payload> payload = ReadPayloadText(text);
  // Only the teacher's start of a card: the stop (2) and the classmates' answers are no cue.
  if (!payload || payload->type != PayloadType::kPractise || !payload->id || payload->working != 1) return;
  const int32_t qst = *payload->id;
  send_(Acknowledgement(qst, userid_));
  if (character_ == Character::Silent) return;
  const int delay = std::uniform_int_distribution<int>(800, 3500)(random_);
  // This object is the timer's context, so a viewer destroyed during the delay sends nothing. The
  // question id is captured by value because the payload is gone by then.
  QTimer::singleShot(delay, this, [this, qst] {
    if (send_(Answer(qst, userid_, character_))) ++answered_;
  });
}

}  // namespace dodori
