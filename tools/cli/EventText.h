#pragma once
// How dodori-cli shows an event to a person: chat texts with their sender,
// extended payloads as what they carry (a picture's name and size, a clip's
// length, a gift), the room configuration as what is forbidden and hidden,
// a confirmed schedule as dates and times. Plain functions, no connection.

#include <cstdint>
#include <string>
#include <string_view>

#include "EventOutcome.h"

namespace dodori {

// One event as a line without its time stamp, by what the event is (DecideEvent):
// its whole text, and its sender for chat texts and payloads (other events'
// names are tags such as "reset_schedule"). Unlike the window it shows every
// event. The result is not yet made safe for a terminal.
std::string EventLine(const EventOutcome& outcome);

// The JSON object of an extended payload (after its tag), e.g. "picture x.png 200x150".
std::string DescribePayload(std::string_view json);
// The JSON object of a room configuration (after its tag): what viewers may not send and what they do not see.
std::string DescribeRoomConfig(std::string_view json);
// A confirmed schedule "b,e,v,a,c,adj" as local dates and times; empty when the text is not six numbers.
std::string DescribeSchedule(std::string_view numbers);

}  // namespace dodori
