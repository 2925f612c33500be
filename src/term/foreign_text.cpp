// Text from the message base on its way to a terminal: the sequences that
// could do more than ANSI art needs are dropped whole, everything else
// passes byte for byte.
//
// A sequence is judged as a terminal parses it. Line ends and the other
// control characters inside an escape or control sequence do not end it (a
// terminal carries them out and goes on with the sequence), so CR LF, put
// between two lines by the door or by the text, cannot make "ESC [" and
// "6n" into a query. An ESC ends an unfinished piece (ESC, or ESC [ with
// parameters); when the ESC begins a sequence that is dropped, the pieces
// before it are dropped as well: a terminal would throw them away, and the
// bytes after the dropped sequence would otherwise finish them.
#include <cstring>

#include "term/term.h"

namespace {

constexpr uint8_t BEL = 7;
constexpr uint8_t ESC = 27;
constexpr uint8_t CAN = 24;
constexpr uint8_t SUB = 26;
constexpr uint8_t DEL = 127;

enum State : uint8_t {
  GROUND,
  AFTER_ESC,   // ESC seen (control characters after it held with it)
  CONTROL,     // ESC [ and what followed
  STRING,      // inside an OSC, DCS, SOS, PM or APC string: dropped
  STRING_ESC,  // ESC inside such a string
};

// A terminal carries these out inside a sequence and goes on with it.
bool carried_inside(uint8_t c) {
  return (c < 32 && c != ESC && c != CAN && c != SUB) || c == DEL;
}

bool opens_string(uint8_t c) { return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_'; }

// The final bytes of colours and cursor moves (and of clearing).
bool art_final(uint8_t c) { return c != 0 && strchr("ABCDEFGHJKSTfmsu@PX", c) != nullptr; }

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
  if (!f->overflow) {
    memcpy(out, f->held, f->held_count);
    n = f->held_count;
  }
  f->held_count = 0;
  f->overflow = false;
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
    if (carried_inside(static_cast<uint8_t>(f->held[i]))) out[n++] = f->held[i];
  }
  f->held_count = 0;
  f->overflow = false;
  f->state = next;
  return n;
}

}  // namespace

void foreign_text_start(ForeignTextFilter* f) { memset(f, 0, sizeof *f); }

size_t foreign_text_put(ForeignTextFilter* f, uint8_t c, char* out) {
  switch (f->state) {
    case GROUND:
      if (c != ESC) {
        out[0] = static_cast<char>(c);
        return 1;
      }
      hold(f, c);
      f->state = AFTER_ESC;
      return 0;
    case AFTER_ESC:
      if (carried_inside(c) || c == ESC) {
        hold(f, c);  // another ESC: what it begins decides for both
        return 0;
      }
      if (opens_string(c)) return drop_held(f, STRING, out);
      if (c == 'c') return drop_held(f, GROUND, out);  // full reset
      if (c == '[') {
        hold(f, c);
        f->state = CONTROL;
        f->bad_params = false;
        return 0;
      }
      // ESC and any other byte: as they are.
      if (f->overflow) return release(f, -1, out);
      return release(f, c, out);
    case CONTROL:
      if (c >= 0x30 && c <= 0x3F) {
        if (!(c >= '0' && c <= '9') && c != ';') f->bad_params = true;
        hold(f, c);
        return 0;
      }
      if ((c >= 0x20 && c <= 0x2F) || carried_inside(c)) {
        hold(f, c);
        return 0;
      }
      if (c >= 0x40 && c <= 0x7E) {
        if (f->bad_params || !art_final(c) || f->overflow) return drop_held(f, GROUND, out);
        return release(f, c, out);
      }
      if (c == ESC) {
        hold(f, c);
        f->state = AFTER_ESC;
        return 0;
      }
      // Cut short by CAN, SUB or a byte from 128 on: unfinished, as it is.
      return release(f, c, out);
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
  if (f->state == STRING || f->state == STRING_ESC) return drop_held(f, GROUND, out);
  return release(f, -1, out);
}

size_t foreign_text_cut(ForeignTextFilter* f, char* out) { return drop_held(f, GROUND, out); }

size_t filter_foreign_text(const char* text, size_t length, char* out) {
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
  const size_t got = foreign_text_flush(&f, released);
  memcpy(out + n, released, got);
  return n + got;
}

const char* foreign_field(const char* field, char* out, size_t size) {
  if (size == 0) return out;
  size_t length = strlen(field);
  if (length > size - 1) length = size - 1;
  memmove(out, field, length);
  out[filter_foreign_text(out, length, out)] = '\0';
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
  for (size_t i = 0; i < length; ++i) {
    const State before = static_cast<State>(f.state);
    const bool overflow_before = f.overflow;
    const size_t got = foreign_text_put(&f, static_cast<uint8_t>(at[i]), released);
    if (f.state == STRING && (before == AFTER_ESC || before == CONTROL)) {
      opener = i;
      controls_lost = overflow_before;
    }
    if (f.state != GROUND) continue;
    const size_t consumed = i + 1;
    if (got == consumed) {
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
  if (scan->passed_until != nullptr && at < scan->passed_until) return false;
  if (scan->dropped_until == nullptr || at >= scan->dropped_until) {
    if (static_cast<uint8_t>(*at) != ESC) {
      const void* next_esc = memchr(at, ESC, static_cast<size_t>(end - at));
      scan->passed_until = next_esc != nullptr ? static_cast<const char*>(next_esc) : end;
      return false;
    }
    judge_sequence(scan, at, end);
    if (at < scan->passed_until) return false;
  }
  return !(at < scan->controls_until && carried_inside(static_cast<uint8_t>(*at)));
}
