// The LZHUF decompressor for compressed message bodies: LZSS with a
// 4096-byte window; literals and match lengths coded with one adaptive
// Huffman tree, match positions with fixed tables for their upper 6 bits
// and the lower 6 bits sent plainly.
//
// Safety on damaged input: the input bits only choose which symbols come
// out; the tree is changed by symbols alone, exactly as for a stream that
// really held them, so it always stays a valid tree (every node's
// frequency at least 1, the frequencies in index order, children of inner
// nodes at even indexes 0..624, leaves at 627..940, the root's total never
// above 0x8000). Positions are taken modulo the window, lengths are 3..60,
// the output has 257 spare bytes for a match that runs past the size, and
// input past the stored bytes reads as zero bits, so decoding always ends.

#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "term/term.h"

namespace {

constexpr int WINDOW_SIZE = 4096;
constexpr int LOOK_AHEAD = 60;
constexpr int THRESHOLD = 2;
constexpr int SYMBOLS = 256 - THRESHOLD + LOOK_AHEAD;  // 314
constexpr int TREE_SIZE = 2 * SYMBOLS - 1;              // 627
constexpr int ROOT = TREE_SIZE - 1;                     // 626
constexpr uint16_t MAX_FREQ = 0x8000;
constexpr size_t MIN_EXPANDED_SIZE = 1024;
// A position is 12 bits: 6 upper bits through the tables, 6 lower plain.
static_assert(WINDOW_SIZE == 64 * 64);

// ------------------------------------------------------- position tables

struct PositionTables {
  uint8_t upper[256];  // upper 6 bits of the position
  uint8_t bits[256];   // bits the position takes, first byte included
};

constexpr PositionTables make_position_tables() {
  PositionTables t{};
  // (number of values, entries per value, bits per code)
  struct Run {
    int values;
    int entries;
    int bits;
  };
  constexpr Run runs[] = {{1, 32, 3}, {3, 16, 4}, {8, 8, 5}, {12, 4, 6}, {24, 2, 7}, {16, 1, 8}};
  int index = 0;
  int value = 0;
  for (const Run& run : runs) {
    for (int v = 0; v < run.values; ++v, ++value) {
      for (int e = 0; e < run.entries; ++e, ++index) {
        t.upper[index] = static_cast<uint8_t>(value);
        t.bits[index] = static_cast<uint8_t>(run.bits);
      }
    }
  }
  return t;
}

constexpr PositionTables position_tables = make_position_tables();
static_assert(position_tables.upper[255] == 63 && position_tables.upper[31] == 0 &&
              position_tables.upper[32] == 1 && position_tables.bits[80] == 5);

// ------------------------------------------------------------ tree tables

// One global instance, set up afresh for every body. Each table has room
// beyond its last entry so that no index the tree can produce falls out.
// Entries from 627 on are guards (0xFFFF), enough of them for the run scan
// of update_tree, which looks at 8 entries at a time.
constexpr int FREQ_ENTRIES = TREE_SIZE + 13;

struct HuffTree {
  uint16_t freq[FREQ_ENTRIES];
  uint16_t child[TREE_SIZE + 1];           // leaves hold symbol + 627
  uint16_t parent[TREE_SIZE + SYMBOLS];    // leaf of symbol s at 627 + s
};

HuffTree tree;

void start_huff() {
  for (int i = 0; i < SYMBOLS; ++i) {
    tree.freq[i] = 1;
    tree.child[i] = static_cast<uint16_t>(i + TREE_SIZE);
    tree.parent[i + TREE_SIZE] = static_cast<uint16_t>(i);
  }
  for (int i = 0, j = SYMBOLS; j <= ROOT; i += 2, ++j) {
    tree.freq[j] = static_cast<uint16_t>(tree.freq[i] + tree.freq[i + 1]);
    tree.child[j] = static_cast<uint16_t>(i);
    tree.parent[i] = tree.parent[i + 1] = static_cast<uint16_t>(j);
  }
  for (int i = TREE_SIZE; i < FREQ_ENTRIES; ++i) tree.freq[i] = 0xFFFF;
  tree.child[TREE_SIZE] = 0;
  tree.parent[ROOT] = 0;
}

// Rebuilds the tree with halved frequencies.
void reconst() {
  int j = 0;
  for (int i = 0; i < TREE_SIZE; ++i) {
    if (tree.child[i] >= TREE_SIZE) {
      tree.freq[j] = static_cast<uint16_t>((tree.freq[i] + 1) / 2);
      tree.child[j] = tree.child[i];
      ++j;
    }
  }
  for (int i = 0, jj = SYMBOLS; jj < TREE_SIZE; i += 2, ++jj) {
    const uint16_t f = static_cast<uint16_t>(tree.freq[i] + tree.freq[i + 1]);
    int k = jj - 1;
    while (f < tree.freq[k]) --k;
    ++k;
    const size_t moved = static_cast<size_t>(jj - k);
    memmove(&tree.freq[k + 1], &tree.freq[k], moved * sizeof(uint16_t));
    tree.freq[k] = f;
    memmove(&tree.child[k + 1], &tree.child[k], moved * sizeof(uint16_t));
    tree.child[k] = static_cast<uint16_t>(i);
  }
  for (int i = 0; i < TREE_SIZE; ++i) {
    const int k = tree.child[i];
    if (k >= TREE_SIZE) {
      tree.parent[k] = static_cast<uint16_t>(i);
    } else {
      tree.parent[k] = tree.parent[k + 1] = static_cast<uint16_t>(i);
    }
  }
}

// The frequencies are in index order and none behind node + 1 is below
// k - 1, so the published scan "while k > freq[l + 1], l + 1" stops at the
// last entry of the run of k - 1 that starts at `first`. The guards end
// every run.
inline int last_of_run(int first, uint16_t value) {
  int x = first + 1;
#if defined(__SSE2__)
  const __m128i pattern = _mm_set1_epi16(static_cast<short>(value));
  for (;;) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&tree.freq[x]));
    const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, pattern)));
    if (equal != 0xFFFF) return x + __builtin_ctz(~equal) / 2 - 1;
    x += 8;
  }
#else
  while (tree.freq[x] == value) ++x;
  return x - 1;
#endif
}

// Counts symbol c and keeps the tree in frequency order.
inline void update_tree(int c) {
  if (tree.freq[ROOT] == MAX_FREQ) reconst();
  int node = tree.parent[c + TREE_SIZE];
  do {
    const uint16_t k = ++tree.freq[node];
    if (k > tree.freq[node + 1]) {
      const int l = last_of_run(node + 1, static_cast<uint16_t>(k - 1));
      tree.freq[node] = tree.freq[l];
      tree.freq[l] = k;

      const int i = tree.child[node];
      tree.parent[i] = static_cast<uint16_t>(l);
      if (i < TREE_SIZE) tree.parent[i + 1] = static_cast<uint16_t>(l);

      const int j = tree.child[l];
      tree.child[l] = static_cast<uint16_t>(i);
      tree.parent[j] = static_cast<uint16_t>(node);
      if (j < TREE_SIZE) tree.parent[j + 1] = static_cast<uint16_t>(node);
      tree.child[node] = static_cast<uint16_t>(j);
      node = l;
    }
    node = tree.parent[node];
  } while (node != 0);
}

// -------------------------------------------------------------- bit input

// Bits are taken most significant first; bytes past the end read as 0.
// The buffer keeps its `count` bits at the top of a 64-bit word.
struct BitInput {
  const uint8_t* next;
  const uint8_t* end;
  uint64_t buffer;
  int count;
  size_t zero_bytes;  // bytes read as 0 past the end of the input
};

inline void refill(BitInput& in) {
  if (in.end - in.next >= 8) {
    uint64_t word;
    memcpy(&word, in.next, 8);
    word = __builtin_bswap64(word);
    in.buffer |= word >> in.count;
    in.next += (63 - in.count) >> 3;
    in.count |= 56;
    return;
  }
  while (in.count <= 56) {
    uint64_t byte = 0;
    if (in.next < in.end) {
      byte = *in.next++;
    } else {
      ++in.zero_bytes;
    }
    in.buffer |= byte << (56 - in.count);
    in.count += 8;
  }
}

inline int get_bit(BitInput& in) {
  if (in.count == 0) refill(in);
  const int bit = static_cast<int>(in.buffer >> 63);
  in.buffer <<= 1;
  --in.count;
  return bit;
}

// The next n bits (n at most 14, after a refill of at least 57).
inline unsigned take_bits(BitInput& in, int n) {
  const unsigned v = static_cast<unsigned>(in.buffer >> (64 - n));
  in.buffer <<= n;
  in.count -= n;
  return v;
}

inline unsigned get_byte(BitInput& in) {
  if (in.count < 8) refill(in);
  return take_bits(in, 8);
}

inline int decode_char(BitInput& in) {
  unsigned c = tree.child[ROOT];
  while (c < static_cast<unsigned>(TREE_SIZE)) c = tree.child[c + get_bit(in)];
  c -= TREE_SIZE;
  update_tree(static_cast<int>(c));
  return static_cast<int>(c);
}

inline unsigned decode_position(BitInput& in) {
  if (in.count < 14) refill(in);
  unsigned i = get_byte(in);
  const unsigned upper = unsigned{position_tables.upper[i]} << 6;
  const int n = position_tables.bits[i] - 2;
  i = (i << n) | take_bits(in, n);
  return upper | (i & 0x3F);
}

}  // namespace

bool lzhuf_decode(const uint8_t* input, size_t input_length, uint8_t* output,
                  uint16_t expanded_size) {
  start_huff();
  BitInput in{input, input + input_length, 0, 0, 0};

  // The whole window starts as blanks, also the 60 places that a valid
  // stream never reads before it writes them, so that a damaged stream
  // gives the same text every time. Output byte n stands at window
  // position (4036 + n) mod 4096, so a match reaches either back into the
  // output or, before its start, into the blanks.
  size_t count = 0;
  while (count < expanded_size) {
    const int c = decode_char(in);
    if (c < 256) {
      output[count++] = static_cast<uint8_t>(c);
      continue;
    }
    const size_t distance = decode_position(in) + 1;  // 1..4096
    const int length = c - 255 + THRESHOLD;            // 3..60
    uint8_t* dest = output + count;
    if (distance <= count) {
      const uint8_t* src = dest - distance;
      // Byte by byte: a match may overlap the bytes it produces.
      for (int k = 0; k < length; ++k) dest[k] = src[k];
    } else {
      // The match starts before the first output byte; it may run on into
      // the output, even into the bytes it has just produced.
      const ptrdiff_t start = static_cast<ptrdiff_t>(count) - static_cast<ptrdiff_t>(distance);
      for (ptrdiff_t k = 0; k < length; ++k) dest[k] = start + k < 0 ? ' ' : output[start + k];
    }
    count += static_cast<size_t>(length);
  }
  // Bits taken: those of the bytes read (zeros past the end included) less
  // those still in the buffer.
  const size_t bytes_read = static_cast<size_t>(in.next - input) + in.zero_bytes;
  return bytes_read * 8 - static_cast<size_t>(in.count) <= input_length * 8;
}

bool lzhuf_envelope(const char* body, size_t body_length, uint16_t* expanded_size,
                    size_t* stream_start) {
  *expanded_size = body != nullptr ? static_cast<uint16_t>(leading_number(body)) : 0;
  size_t start = 0;
  int crs = 0;
  while (body != nullptr && crs < 3 && start < body_length && body[start] != '\0') {
    if (body[start] == '\r') ++crs;
    ++start;
  }
  *stream_start = start;
  return crs == 3 && *expanded_size >= MIN_EXPANDED_SIZE;
}

char* lzhuf_expand(char* body, size_t body_length) {
  door_printf("%s\x1b[sPlease wait...decompressing message\x1b[u", colors.main);

  // The envelope: the expanded size on line 1, two more lines, then the
  // bit stream; all three CRs before any NUL.
  char* expanded = nullptr;
  if (body == nullptr) body_length = 0;
  uint16_t expanded_size = 0;
  size_t start = 0;
  if (lzhuf_envelope(body, body_length, &expanded_size, &start)) {
    expanded = static_cast<char*>(malloc(size_t{expanded_size} + 257));
    if (expanded != nullptr) {
      lzhuf_decode(reinterpret_cast<const uint8_t*>(body) + start, body_length - start,
                   reinterpret_cast<uint8_t*>(expanded), expanded_size);
      expanded[expanded_size - 1] = '\0';
    }
  }
  free(body);
  door_printf("\x1b[K");
  return expanded;
}
