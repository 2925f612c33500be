// A terminal model for the tests: parses bytes as xterm does in a UTF-8
// locale and lists every control function it would carry out, so that a
// test can say what a text makes a terminal do.
//
// Written from the published rules: the DEC/ECMA-48 parser states (ground,
// escape, escape intermediate, CSI entry/param/intermediate/ignore, the
// OSC/DCS/SOS/PM/APC strings ended by BEL or ST, CAN and SUB cancelling),
// xterm's ESC k title string, and what xterm 379 was seen to do: the bytes
// are decoded as UTF-8 first; inside an escape or control sequence a C1
// character (U+0080 to U+009F) is skipped and the sequence goes on, and a
// character from U+00A0 to U+00FF counts as the byte 128 below it (so
// "ESC [ 6 U+00EE" is a cursor report query); in ground a C1 character
// does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xterm_model {

struct Action {
  std::string kind;    // "exec" (a C0 control), "esc", "csi", "string"
  std::string params;  // private marker and parameters (csi), opener (string)
  std::string intermediates;
  char final = 0;
  uint32_t control = 0;  // exec
};

// UTF-8 into code points; a byte that begins no valid sequence is U+FFFD.
inline std::vector<uint32_t> decode_utf8(const std::string& bytes) {
  std::vector<uint32_t> out;
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    uint32_t cp = extra <= 0 ? b : b & (0x3Fu >> extra);
    bool ok = extra >= 0 && i + static_cast<size_t>(extra) < n;
    for (int k = 1; ok && k <= extra; ++k) {
      const uint8_t next = static_cast<uint8_t>(bytes[i + static_cast<size_t>(k)]);
      ok = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

inline std::vector<Action> parse(const std::string& bytes) {
  enum { GROUND, ESCAPE, ESC_INTER, CSI, CSI_IGNORE, STRING, STRING_ESC } state = GROUND;
  std::vector<Action> actions;
  Action current;
  for (uint32_t cp : decode_utf8(bytes)) {
    if (state == STRING_ESC) {
      // ESC ends the string; with '\\' that is all, another byte goes on
      // as the escape that ESC began.
      if (cp == '\\') {
        state = GROUND;
        continue;
      }
      current = Action{};
      state = ESCAPE;
    }
    if (state != GROUND && state != STRING && state != STRING_ESC) {
      if (cp >= 0x80 && cp < 0xA0) continue;  // skipped inside a sequence
      if (cp >= 0xA0 && cp <= 0xFF) cp -= 0x80;
    }
    if (cp == 0x18 || cp == 0x1A) {  // CAN, SUB: the sequence is cancelled
      state = GROUND;
      continue;
    }
    if (cp == 0x1B && state != STRING && state != STRING_ESC) {
      current = Action{};
      state = ESCAPE;
      continue;
    }
    if (cp < 0x20 && state != STRING && state != STRING_ESC) {
      actions.push_back({"exec", "", "", 0, cp});  // carried out, the sequence goes on
      continue;
    }
    switch (state) {
      case GROUND:
        break;  // printed (C1 characters do nothing)
      case ESCAPE:
        if (cp == '[') {
          current.kind = "csi";
          state = CSI;
        } else if (cp == ']' || cp == 'P' || cp == 'X' || cp == '^' || cp == '_' || cp == 'k') {
          actions.push_back({"string", std::string(1, static_cast<char>(cp)), "", 0, 0});
          state = STRING;
        } else if (cp >= 0x20 && cp <= 0x2F) {
          current.intermediates.push_back(static_cast<char>(cp));
          state = ESC_INTER;
        } else if (cp >= 0x30 && cp <= 0x7E) {
          actions.push_back({"esc", "", "", static_cast<char>(cp), 0});
          state = GROUND;
        }
        break;
      case ESC_INTER:
        if (cp >= 0x20 && cp <= 0x2F) {
          current.intermediates.push_back(static_cast<char>(cp));
        } else if (cp >= 0x30 && cp <= 0x7E) {
          actions.push_back({"esc", "", current.intermediates, static_cast<char>(cp), 0});
          state = GROUND;
        }
        break;
      case CSI:
        if (cp >= 0x30 && cp <= 0x3F) {
          if (!current.intermediates.empty()) {
            state = CSI_IGNORE;
          } else {
            current.params.push_back(static_cast<char>(cp));
          }
        } else if (cp >= 0x20 && cp <= 0x2F) {
          current.intermediates.push_back(static_cast<char>(cp));
        } else if (cp >= 0x40 && cp <= 0x7E) {
          current.final = static_cast<char>(cp);
          actions.push_back(current);
          state = GROUND;
        }
        break;
      case CSI_IGNORE:
        if (cp >= 0x40 && cp <= 0x7E) state = GROUND;
        break;
      case STRING:
        if (cp == 0x07 || cp == 0x9C) {
          state = GROUND;
        } else if (cp == 0x1B) {
          state = STRING_ESC;
        }
        break;
      case STRING_ESC:
        break;  // taken above
    }
  }
  return actions;
}

// What a message may make a terminal do: colours, cursor moves and
// clearing, the escapes of art, and the harmless C0 controls. Empty when
// all of `actions` is that; otherwise a description of the first other.
inline std::string first_forbidden(const std::vector<Action>& actions) {
  const std::string art_finals = "ABCDEFGHJKSTfmsu@PX";
  for (const Action& a : actions) {
    if (a.kind == "exec") {
      if (a.control == 5 || a.control == 14 || a.control == 15) {
        return "control " + std::to_string(a.control);
      }
      continue;
    }
    if (a.kind == "esc") {
      if (a.intermediates.empty() && std::string("78DEM").find(a.final) != std::string::npos) continue;
      return "ESC " + a.intermediates + a.final;
    }
    if (a.kind == "csi") {
      const bool plain = a.params.find_first_not_of("0123456789;") == std::string::npos;
      if (plain && a.intermediates.empty() && art_finals.find(a.final) != std::string::npos) continue;
      return "CSI " + a.params + a.intermediates + a.final;
    }
    return "string " + a.params;
  }
  return "";
}

}  // namespace xterm_model
