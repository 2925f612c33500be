// A plain transcription of the published LZHUF decoder (ring buffer,
// 16-bit bit buffer, linear scans of the tree), kept apart from the door's
// decoder to check it against: the unit tests and the fuzz target compare
// the two on any stream.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace lzhuf_reference {

// Decodes an LZHUF stream symbol by symbol: decode() resets the state, decode_char() walks an
// adaptive Huffman tree bit by bit, and update() then raises the counts, so each symbol can
// reshape the tree for the next. Symbols below 256 are output bytes; higher ones are match
// lengths, followed by a distance from decode_position(). The constructor's tables outlive each
// call, so one object can decode many streams.
struct Reference {
  static constexpr int N = 4096, F = 60, THRESHOLD = 2;
  static constexpr int N_CHAR = 256 - THRESHOLD + F, T = N_CHAR * 2 - 1, R = T - 1;
  static constexpr unsigned MAX_FREQ = 0x8000;

  unsigned freq[T + 1];
  int prnt[T + N_CHAR];
  int son[T];
  uint8_t text_buf[N];
  const std::vector<uint8_t>* in;
  size_t pos = 0;
  unsigned getbuf = 0, getlen = 0;
  uint8_t d_code[256], d_len[256];

  Reference() {
    int i = 0;
    // i and value run on from call to call: the six calls fill 32+48+64+48+48+16 = 256 entries
    // with the values 0 to 63.
    auto fill = [&](int values, int entries, int bits, int& value) {
      for (int v = 0; v < values; ++v, ++value)
        for (int e = 0; e < entries; ++e, ++i) d_code[i] = static_cast<uint8_t>(value), d_len[i] = static_cast<uint8_t>(bits);
    };
    int value = 0;
    fill(1, 32, 3, value);
    fill(3, 16, 4, value);
    fill(8, 8, 5, value);
    fill(12, 4, 6, value);
    fill(24, 2, 7, value);
    fill(16, 1, 8, value);
  }

  int next_byte() { return pos < in->size() ? (*in)[pos++] : 0; }
  int get_bit() {
    // Unread bits sit at the top of the 16-bit buffer. Refilling only at 8 or fewer keeps the
    // shift from going negative.
    while (getlen <= 8) {
      getbuf = (getbuf | (static_cast<unsigned>(next_byte()) << (8 - getlen))) & 0xFFFF;
      getlen += 8;
    }
    const unsigned i = getbuf;
    getbuf = (getbuf << 1) & 0xFFFF;
    getlen--;
    return (i & 0x8000) ? 1 : 0;
  }
  int get_byte() {
    while (getlen <= 8) {
      getbuf = (getbuf | (static_cast<unsigned>(next_byte()) << (8 - getlen))) & 0xFFFF;
      getlen += 8;
    }
    const unsigned i = getbuf;
    getbuf = (getbuf << 8) & 0xFFFF;
    getlen -= 8;
    return static_cast<int>(i >> 8);
  }
  void start_huff() {
    for (int i = 0; i < N_CHAR; i++) freq[i] = 1, son[i] = i + T, prnt[i + T] = i;
    for (int i = 0, j = N_CHAR; j <= R; i += 2, j++) {
      freq[j] = freq[i] + freq[i + 1];
      son[j] = i;
      prnt[i] = prnt[i + 1] = j;
    }
    // A sentinel above the 0x8000 limit on counts, so the upward scan in update() stops here.
    freq[T] = 0xFFFF;
    prnt[R] = 0;
  }
  void reconst() {
    int j = 0;
    for (int i = 0; i < T; i++)
      if (son[i] >= T) freq[j] = (freq[i] + 1) / 2, son[j] = son[i], j++;
    for (int i = 0, jj = N_CHAR; jj < T; i += 2, jj++) {
      const unsigned f = freq[jj] = freq[i] + freq[i + 1];
      // Inserts the new node after equal counts, keeping freq ascending as update() needs.
      int k = jj - 1;
      while (f < freq[k]) k--;
      k++;
      for (int m = jj; m > k; --m) freq[m] = freq[m - 1], son[m] = son[m - 1];
      freq[k] = f;
      son[k] = i;
    }
    for (int i = 0; i < T; i++) {
      const int k = son[i];
      if (k >= T) prnt[k] = i;
      else prnt[k] = prnt[k + 1] = i;
    }
  }
  void update(int c) {
    if (freq[R] == MAX_FREQ) reconst();
    c = prnt[c + T];
    do {
      const unsigned k = ++freq[c];
      int l = c + 1;
      if (k > freq[l]) {
        // Finds the last slot with a count below k, to swap with. On a fresh tree, symbol 0 rises
        // to 2 and trades slot 0 for slot 313.
        while (k > freq[++l]) {
        }
        l--;
        freq[c] = freq[l];
        freq[l] = k;
        const int i = son[c];
        prnt[i] = l;
        if (i < T) prnt[i + 1] = l;
        const int j = son[l];
        son[l] = i;
        prnt[j] = c;
        if (j < T) prnt[j + 1] = c;
        son[c] = j;
        c = l;
      }
    } while ((c = prnt[c]) != 0);
  }
  int decode_char() {
    int c = son[R];
    while (c < T) c = son[c + get_bit()];
    c -= T;
    update(c);
    return c;
  }
  int decode_position() {
    int i = get_byte();
    const int c = d_code[i] << 6;
    // The first byte already holds 8 - d_len low bits; d_len - 2 more make six. Byte 32 has code 1
    // and length 4, so with further bits 1, 0 the position is 64 + 2 = 66.
    int j = d_len[i] - 2;
    while (j--) i = (i << 1) + get_bit();
    return c | (i & 0x3F);
  }
  // The whole ring starts as blanks, as the door's decoder does.
  std::vector<uint8_t> decode(const std::vector<uint8_t>& input, unsigned size) {
    in = &input;
    pos = 0;
    getbuf = getlen = 0;
    start_huff();
    memset(text_buf, ' ', N);
    int r = N - F;
    std::vector<uint8_t> out;
    while (out.size() < size) {
      const int c = decode_char();
      if (c < 256) {
        out.push_back(static_cast<uint8_t>(c));
        text_buf[r++] = static_cast<uint8_t>(c);
        r &= N - 1;
      } else {
        const int i = (r - decode_position() - 1) & (N - 1);
        const int j = c - 255 + THRESHOLD;
        // A match may overlap its own output, so each byte enters the ring before the next is
        // read. It is copied whole, up to 59 bytes past size.
        for (int k = 0; k < j; k++) {
          const uint8_t b = text_buf[(i + k) & (N - 1)];
          out.push_back(b);
          text_buf[r++] = b;
          r &= N - 1;
        }
      }
    }
    return out;
  }
};

}  // namespace lzhuf_reference
