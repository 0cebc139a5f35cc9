#pragma once
// How a simulated viewer of the local class takes part in the anchor's answer
// cards: it acknowledges each card that starts and, a few seconds later,
// answers the way its character says (right, wrong, 不会, or never).

#include <QObject>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>

namespace dodori {

class CardAnswerer : public QObject {
  Q_OBJECT
public:
  enum class Character { Right, Wrong, GiveUp, Silent };

  // The character of the simulated viewer with this index (0-based): the first
  // four are right, wrong, 不会 and silent; the rest answer right or wrong.
  static Character CharacterOf(int index, unsigned seed);

  // `send` puts a payload into the room and says whether it went out.
  CardAnswerer(uint32_t userid, Character character, std::function<bool(const std::string&)> send, unsigned seed,
               QObject* parent = nullptr);

  // A received extended payload (tagged). A started card is acknowledged at
  // once and answered later; anything else is ignored.
  void OnPayload(std::string_view text);
  int Answered() const { return answered_; }

  // The texts this viewer sends for question `id`.
  static std::string Acknowledgement(int32_t id, uint32_t userid);
  static std::string Answer(int32_t id, uint32_t userid, Character character);

private:
  uint32_t userid_;
  Character character_;
  std::function<bool(const std::string&)> send_;
  std::mt19937 random_;
  int answered_ = 0;
};

}  // namespace dodori
