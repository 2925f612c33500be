// Text from the message base on its way to a terminal: the sequences that
// could do more than ANSI art needs are dropped whole, everything else
// passes byte for byte.
//
// A sequence is judged as a terminal parses it. Line ends and the other
// control characters inside an escape or control sequence do not end it (a
// terminal carries them out and goes on with the sequence), so CR LF, put
// between two lines by the door or by the text, cannot make "ESC [" and
// "6n" into a query. Bytes from 128 on do not end it either (xterm skips a
// C1 character written in UTF-8 and finishes the sequence), so a sequence
// holding one is no art and is dropped whole. An ESC ends an unfinished
// piece (ESC, or ESC [ with parameters); when the ESC begins a sequence
// that is dropped, the pieces before it are dropped as well: a terminal
// would throw them away, and the bytes after the dropped sequence would
// otherwise finish them.
#include <cstring>

#include "term/term.h"

namespace {

constexpr uint8_t ENQ = 5;
constexpr uint8_t BEL = 7;
constexpr uint8_t SO = 14;
constexpr uint8_t SI = 15;
constexpr uint8_t ESC = 27;
constexpr uint8_t CAN = 24;
constexpr uint8_t SUB = 26;
constexpr uint8_t DEL = 127;

enum State : uint8_t {
  GROUND,
  AFTER_ESC,   // ESC seen (control characters after it held with it)
  CONTROL,     // ESC [ and what followed
  STRING,      // inside an OSC, DCS, SOS, PM, APC or title string: dropped
  STRING_ESC,  // ESC inside such a string
  ESC_INTERMEDIATE,  // ESC, then bytes from 32 to 47 (ESC ( 0, ESC # 8, ESC SP G)
};

// A terminal carries these out inside a sequence and goes on with it.
bool carried_inside(uint8_t c) {
  return (c < 32 && c != ESC && c != CAN && c != SUB) || c == DEL;
}

// Never sent from a message, wherever they stand: ENQ makes a terminal send
// its answerback, SO and SI switch it to another character set.
bool never_sent(uint8_t c) { return c == ENQ || c == SO || c == SI; }

// The control characters inside a dropped sequence that still go out.
bool kept_inside(uint8_t c) { return carried_inside(c) && !never_sent(c); }

// OSC, DCS, SOS, PM, APC, and xterm's title string ESC k.
bool opens_string(uint8_t c) {
  return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_' || c == 'k';
}

// The final bytes of colours and cursor moves (and of clearing).
bool art_final(uint8_t c) { return c != 0 && strchr("ABCDEFGHJKSTfmsu@PX", c) != nullptr; }

// The escapes that art and screens use besides ESC [: save and restore the
// cursor, index, next line, reverse index.
bool art_escape(uint8_t c) { return c != 0 && strchr("78DEM", c) != nullptr; }

void hold(ForeignTextFilter* f, uint8_t c) {
  if (f->overflow) return;
  if (f->held_count == FOREIGN_HELD_MAX) {
    // Longer than any sequence art uses: it is dropped whole.
    f->overflow = true;
    f->held_count = 0;
    return;
  }
  f->held[f->held_count++] = static_cast<char>(c);
}

// The held bytes go out (unless they ran over), then `c` when it is a byte.
size_t release(ForeignTextFilter* f, int c, char* out) {
  size_t n = 0;
  for (size_t i = 0; !f->overflow && i < f->held_count; ++i) {
    if (!never_sent(static_cast<uint8_t>(f->held[i]))) out[n++] = f->held[i];
  }
  f->held_count = 0;
  f->overflow = false;
  f->doomed = false;
  f->state = GROUND;
  if (c >= 0) out[n++] = static_cast<char>(c);
  return n;
}

// The held sequence is dropped; the control characters inside it stay,
// as a terminal would have carried them out (a line end in the middle of
// a dropped query still ends the line).
size_t drop_held(ForeignTextFilter* f, State next, char* out) {
  size_t n = 0;
  for (size_t i = 0; !f->overflow && i < f->held_count; ++i) {
    if (kept_inside(static_cast<uint8_t>(f->held[i]))) out[n++] = f->held[i];
  }
  f->held_count = 0;
  f->overflow = false;
  f->doomed = false;
  f->state = next;
  return n;
}

// What every state but the strings does with a byte that does not finish
// the piece: held with it. False when `c` is none of those bytes.
bool held_inside(ForeignTextFilter* f, uint8_t c) {
  if (carried_inside(c)) {
    hold(f, c);
    return true;
  }
  if (c >= 0x80) {
    f->doomed = true;
    hold(f, c);
    return true;
  }
  if (c == ESC) {
    // Another ESC: what it begins decides for both.
    hold(f, c);
    f->state = AFTER_ESC;
    return true;
  }
  return false;
}

// CAN and SUB end a piece in a terminal: a clean unfinished one goes out
// as it is, one that could not pass whole is dropped with them.
size_t cut_short(ForeignTextFilter* f, bool clean, uint8_t c, char* out) {
  if (clean && !f->doomed) return release(f, c, out);
  return drop_held(f, GROUND, out);
}

}  // namespace

void foreign_text_start(ForeignTextFilter* f) { memset(f, 0, sizeof *f); }

size_t foreign_text_put(ForeignTextFilter* f, uint8_t c, char* out) {
  switch (f->state) {
    case GROUND:
      if (c != ESC) {
        if (never_sent(c)) return 0;
        out[0] = static_cast<char>(c);
        return 1;
      }
      hold(f, c);
      f->state = AFTER_ESC;
      return 0;
    case AFTER_ESC:
      if (held_inside(f, c)) return 0;
      if (c == CAN || c == SUB) return cut_short(f, true, c, out);
      if (c == '[') {
        hold(f, c);
        f->state = CONTROL;
        f->bad_params = false;
        return 0;
      }
      if (opens_string(c)) return drop_held(f, STRING, out);
      if (c >= 0x20 && c <= 0x2F) {
        hold(f, c);
        f->state = ESC_INTERMEDIATE;
        f->doomed = true;  // no escape that art uses has one
        return 0;
      }
      // The final byte: the few escapes of art pass, every other is dropped.
      if (art_escape(c) && !f->doomed && !f->overflow) return release(f, c, out);
      return drop_held(f, GROUND, out);
    case ESC_INTERMEDIATE:
      if (held_inside(f, c)) return 0;
      if (c == CAN || c == SUB) return cut_short(f, false, c, out);
      if (c >= 0x20 && c <= 0x2F) {
        hold(f, c);
        return 0;
      }
      return drop_held(f, GROUND, out);
    case CONTROL:
      if (c >= 0x30 && c <= 0x3F) {
        if (!(c >= '0' && c <= '9') && c != ';') f->bad_params = true;
        hold(f, c);
        return 0;
      }
      if (c >= 0x20 && c <= 0x2F) {
        f->bad_params = true;  // intermediates: nothing art sends
        hold(f, c);
        return 0;
      }
      if (held_inside(f, c)) return 0;
      if (c >= 0x40 && c <= 0x7E) {
        if (f->bad_params || f->doomed || !art_final(c) || f->overflow) {
          return drop_held(f, GROUND, out);
        }
        return release(f, c, out);
      }
      // CAN or SUB.
      if (f->overflow) return release(f, c, out);
      return cut_short(f, !f->bad_params, c, out);
    case STRING:
      if (c == BEL) {
        f->state = GROUND;
      } else if (c == ESC) {
        f->state = STRING_ESC;
      }
      return 0;
    case STRING_ESC:
      if (c == '\\') {
        f->state = GROUND;
      } else if (c != ESC) {
        f->state = STRING;
      }
      return 0;
  }
  return 0;
}

size_t foreign_text_flush(ForeignTextFilter* f, char* out) {
  if (f->state == STRING || f->state == STRING_ESC || f->doomed) return drop_held(f, GROUND, out);
  return release(f, -1, out);
}
size_t foreign_text_cut(ForeignTextFilter* f, char* out) { return drop_held(f, GROUND, out); }

namespace {

// The whole text through the filter; `cut_at_end` drops a piece left
// unfinished at the end instead of letting it out.
size_t filter_whole(const char* text, size_t length, char* out, bool cut_at_end) {
  ForeignTextFilter f;
  foreign_text_start(&f);
  char released[FOREIGN_OUT_MAX];
  size_t n = 0;
  // Never more out than in, so `out` may be `text` itself.
  for (size_t i = 0; i < length; ++i) {
    const size_t got = foreign_text_put(&f, static_cast<uint8_t>(text[i]), released);
    memcpy(out + n, released, got);
    n += got;
  }
  const size_t got = cut_at_end ? foreign_text_cut(&f, released) : foreign_text_flush(&f, released);
  memcpy(out + n, released, got);
  return n + got;
}

}  // namespace

size_t filter_foreign_text(const char* text, size_t length, char* out) {
  return filter_whole(text, length, out, false);
}

// A field is followed by the door's own bytes or by what the caller types
// into it (a reply's recipient and subject), either of which could finish
// a sequence the field leaves open ("ESC [ ? 2004" and a typed h turn on
// bracketed paste): an unfinished piece at its end is dropped.

const char* foreign_field(const char* field, char* out, size_t size) {
  if (size == 0) return out;
  size_t length = strlen(field);
  if (length > size - 1) length = size - 1;
  memmove(out, field, length);
  out[filter_whole(out, length, out, true)] = '\0';
  return out;
}

namespace {

// Judges the bytes from `at` (an ESC) as the stream filter does, until it
// has decided about the first of them, and notes the outcome in `scan`.
void judge_sequence(ForeignTextScan* scan, const char* at, const char* end) {
  const size_t length = static_cast<size_t>(end - at);
  ForeignTextFilter f;
  foreign_text_start(&f);
  char released[FOREIGN_OUT_MAX];
  size_t opener = 0;          // where a dropped string begins
  bool controls_lost = false;  // the held bytes ran over before it
  size_t unsent = 0;           // bytes that never go out, in a passing one
  for (size_t i = 0; i < length; ++i) {
    if (never_sent(static_cast<uint8_t>(at[i]))) ++unsent;
    const State before = static_cast<State>(f.state);
    const bool overflow_before = f.overflow;
    const size_t got = foreign_text_put(&f, static_cast<uint8_t>(at[i]), released);
    if (f.state == STRING && (before == AFTER_ESC || before == CONTROL)) {
      opener = i;
      controls_lost = overflow_before;
    }
    if (f.state != GROUND) continue;
    const size_t consumed = i + 1;
    if (got + unsent == consumed) {
      scan->passed_until = at + consumed;
      return;
    }
    scan->dropped_until = at + consumed;
    if (before == STRING || before == STRING_ESC) {
      scan->controls_until = controls_lost ? at : at + opener;
    } else if (overflow_before) {
      // Ran over the held limit: all of it goes, but a byte that cut it
      // short (released alone) is judged afresh.
      if (got == 1) scan->dropped_until = at + i;
      scan->controls_until = at;
    } else {
      scan->controls_until = scan->dropped_until;
    }
    return;
  }
  // The end came first: an unfinished piece passes, a string is dropped.
  if (f.state == STRING || f.state == STRING_ESC) {
    scan->dropped_until = end;
    scan->controls_until = controls_lost ? at : at + opener;
  } else if (f.overflow) {
    scan->dropped_until = end;
    scan->controls_until = at;
  } else if (f.doomed) {
    scan->dropped_until = end;
    scan->controls_until = end;
  } else {
    scan->passed_until = end;
  }
}

}  // namespace

void foreign_scan_start(ForeignTextScan* scan) {
  scan->passed_until = nullptr;
  scan->dropped_until = nullptr;
  scan->controls_until = nullptr;
}

bool foreign_byte_dropped(ForeignTextScan* scan, const char* at, const char* end) {
  if (at >= end) return false;
  const uint8_t c = static_cast<uint8_t>(*at);
  if (scan->passed_until != nullptr && at < scan->passed_until) return never_sent(c);
  if (scan->dropped_until == nullptr || at >= scan->dropped_until) {
    if (c != ESC) {
      const void* next_esc = memchr(at, ESC, static_cast<size_t>(end - at));
      scan->passed_until = next_esc != nullptr ? static_cast<const char*>(next_esc) : end;
      return never_sent(c);
    }
    judge_sequence(scan, at, end);
    if (at < scan->passed_until) return never_sent(c);
  }
  return !(at < scan->controls_until && kept_inside(c));
}
