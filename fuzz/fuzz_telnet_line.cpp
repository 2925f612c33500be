// The caller's telnet bytes on a handed-over socket: whatever the caller
// sends, and wherever reads cut it, the commands come off the same way,
// nothing is written outside the buffers and each side of an option (DO,
// WILL) is answered at most once.
//
// Input: the cut (one byte: the size of the pieces, 1 to 256), then the
// bytes from the line.

#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "platform/shared_telnet.h"

namespace {

struct Taken {
  std::string data;
  std::string answers;
};

Taken take(const uint8_t* bytes, size_t size, size_t piece) {
  TelnetInput t;
  Taken r;
  std::string buffer;
  for (size_t at = 0; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    buffer.assign(reinterpret_cast<const char*>(bytes + at), n);
    uint8_t answers[TELNET_MAX_ANSWERS];
    size_t answer_length = 0;
    const size_t kept = telnet_take_commands(&t, reinterpret_cast<uint8_t*>(buffer.data()), n,
                                             answers, &answer_length);
    fuzz::check(kept <= n, "more bytes kept than read");
    fuzz::check(answer_length <= TELNET_MAX_ANSWERS, "answers beyond their buffer");
    fuzz::check(answer_length % 3 == 0, "an answer is not IAC, verb, option");
    r.data.append(buffer.data(), kept);
    r.answers.append(reinterpret_cast<const char*>(answers), answer_length);
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = size_t{data[0]} + 1;
  const Taken whole = take(data + 1, size - 1, size);
  const Taken cut = take(data + 1, size - 1, piece);
  fuzz::check(whole.data == cut.data, "the caller's bytes depend on where reads cut them");
  fuzz::check(whole.answers == cut.answers, "the answers depend on where reads cut them");
  fuzz::check(whole.answers.size() <= TELNET_MAX_ANSWERS, "an option answered twice");
  // WONT answers a DO and DONT a WILL; DO answers a WILL too.
  bool answered_do[256] = {};
  bool answered_will[256] = {};
  for (size_t i = 0; i + 2 < whole.answers.size(); i += 3) {
    const uint8_t verb = static_cast<uint8_t>(whole.answers[i + 1]);
    const uint8_t option = static_cast<uint8_t>(whole.answers[i + 2]);
    fuzz::check(static_cast<uint8_t>(whole.answers[i]) == TELNET_IAC, "an answer without IAC");
    bool& answered = verb == TELNET_WONT ? answered_do[option] : answered_will[option];
    fuzz::check(!answered, "a side of an option answered twice");
    answered = true;
  }
  return 0;
}
