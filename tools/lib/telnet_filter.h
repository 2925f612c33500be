// The server's side of a telnet connection, for serving the door to a
// telnet client: the client is asked to leave echo to the server and to
// send characters at once (WILL ECHO, WILL SUPPRESS-GO-AHEAD), its option
// negotiation and commands are taken out of the stream, its Enter (CR LF or
// CR NUL) reaches the door as one CR, and bytes 255 are escaped. With a
// UTF-8 terminal on the client's side, the door's CP437 characters are sent
// as UTF-8 and typed UTF-8 characters reach the door as CP437.
//
// The door draws for the PC's ANSI screen, where ESC [ 2 J clears the screen
// and homes the cursor; terminals of the VT100 family clear it and leave
// the cursor where it was. The filter sends ESC [ H after every ESC [ 2 J,
// so that text the door writes next (the chat screen's title, the sysop's
// exit message) lands on row 1 there too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/shared_telnet.h"

class TelnetFilter {
 public:
  explicit TelnetFilter(bool utf8_terminal) : utf8_(utf8_terminal) {}

  // What the server sends first.
  static std::string greeting();

  // Bytes from the client: the door's keys into `to_door`, answers to the
  // client's requests into `to_client`.
  void from_client(const uint8_t* data, size_t size, std::string* to_door,
                   std::string* to_client);

  // Bytes from the door, as the client gets them. A sequence may be cut
  // across calls.
  void from_door(const uint8_t* data, size_t size, std::string* to_client);

 private:
  void data_byte(uint8_t c, std::string* to_door);

  bool utf8_;
  TelnetInput protocol_;
  bool after_cr_ = false;
  uint32_t code_point_ = 0;  // a UTF-8 character being read
  int continuation_ = 0;     // its bytes still to come
  size_t clear_matched_ = 0;  // bytes of ESC [ 2 J seen last from the door
};
