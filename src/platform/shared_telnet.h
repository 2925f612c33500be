// The telnet protocol on a caller's line (RFC 854/855): commands and option
// negotiation taken out of the bytes received, the few answers telnet
// requires, and the escape of byte 255 on the way out. Shared by the Linux
// line and the telnet bridge tool; it makes no system calls.
//
// The far end is taken to be set up the way a board serves a door: the
// server echoes and suppresses go-ahead (WILL ECHO, WILL SUPPRESS-GO-AHEAD),
// so DO ECHO and DO SUPPRESS-GO-AHEAD are agreements that need no answer.
// Every other request is refused (DO with WONT, WILL with DONT, except the
// client's WILL SUPPRESS-GO-AHEAD, which gets DO). Each side of an option
// (the door's, asked with DO; the far end's, offered with WILL) is answered
// at most once, so that two parties that disagree never trade the same
// refusal for ever; the two sides are negotiated apart, so a DO and a WILL
// of one option get an answer each. WONT and DONT get no answer.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t TELNET_IAC = 255;
constexpr uint8_t TELNET_DONT = 254;
constexpr uint8_t TELNET_DO = 253;
constexpr uint8_t TELNET_WONT = 252;
constexpr uint8_t TELNET_WILL = 251;
constexpr uint8_t TELNET_SB = 250;
constexpr uint8_t TELNET_SE = 240;
constexpr uint8_t TELNET_ECHO = 1;
constexpr uint8_t TELNET_SGA = 3;

// Where the reading of the received bytes stands between two reads (a
// command may be cut anywhere), and which options were answered: a DO
// (the door's side) and a WILL (the far end's side).
struct TelnetInput {
  uint8_t state = 0;
  uint8_t verb = 0;
  bool answered_do[256] = {};
  bool answered_will[256] = {};
};

// Each side of every option is answered at most once, so no call can
// produce more.
constexpr size_t TELNET_MAX_ANSWERS = 2 * 3 * 256;

// Takes the telnet commands out of `data[0..size)` in place: the caller's
// bytes (IAC IAC as one 255) are moved to the front and counted in the
// result. Answers for the far end are appended to `answers` (room for
// TELNET_MAX_ANSWERS bytes), their length added to `*answer_length`.
size_t telnet_take_commands(TelnetInput* t, uint8_t* data, size_t size, uint8_t* answers,
                            size_t* answer_length);
