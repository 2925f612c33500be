// Telnet commands out of the received bytes, and the answers telnet needs.
#include "platform/shared_telnet.h"

namespace {

enum State : uint8_t { DATA, COMMAND, OPTION, SUBNEGOTIATION, SUBNEGOTIATION_IAC };

void answer_option(TelnetInput* t, uint8_t verb, uint8_t option, uint8_t* answers,
                   size_t* answer_length) {
  const bool ours = option == TELNET_ECHO || option == TELNET_SGA;
  uint8_t answer = 0;
  if (verb == TELNET_DO && !ours) answer = TELNET_WONT;
  if (verb == TELNET_WILL) answer = option == TELNET_SGA ? TELNET_DO : TELNET_DONT;
  if (answer == 0) return;
  bool& answered = verb == TELNET_DO ? t->answered_do[option] : t->answered_will[option];
  if (answered) return;
  answered = true;
  if (*answer_length + 3 > TELNET_MAX_ANSWERS) return;  // never: each side of an option once
  answers[(*answer_length)++] = TELNET_IAC;
  answers[(*answer_length)++] = answer;
  answers[(*answer_length)++] = option;
}

}  // namespace

size_t telnet_take_commands(TelnetInput* t, uint8_t* data, size_t size, uint8_t* answers,
                            size_t* answer_length) {
  size_t kept = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    switch (t->state) {
      case DATA:
        if (c == TELNET_IAC) {
          t->state = COMMAND;
        } else {
          data[kept++] = c;
        }
        break;
      case COMMAND:
        if (c == TELNET_IAC) {
          data[kept++] = c;  // an escaped byte 255
          t->state = DATA;
        } else if (c >= TELNET_WILL) {
          t->verb = c;
          t->state = OPTION;
        } else if (c == TELNET_SB) {
          t->state = SUBNEGOTIATION;
        } else {
          t->state = DATA;  // NOP, GA, AYT, IP, a stray SE and the like
        }
        break;
      case OPTION:
        answer_option(t, t->verb, c, answers, answer_length);
        t->state = DATA;
        break;
      case SUBNEGOTIATION:
        if (c == TELNET_IAC) t->state = SUBNEGOTIATION_IAC;
        break;
      default:  // SUBNEGOTIATION_IAC: IAC SE ends it, IAC IAC is its data
        t->state = c == TELNET_SE ? DATA : SUBNEGOTIATION;
        break;
    }
  }
  return kept;
}
