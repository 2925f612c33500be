// LZHUF compression, the published method: LZSS with a 4096-byte ring
// buffer whose matches are found with a binary search tree per first byte,
// and an adaptive Huffman coder over 314 symbols (256 literals, 58 match
// lengths) that changes its tree after every symbol exactly as the decoder
// does. The tree rules, the rebuild at frequency 0x8000 and the position
// tables are those of the decoder in src/msgbase/lzhuf.cpp; here they run
// the other way.

#include "lzhuf_encode.h"

#include <cstring>
#include <memory>

namespace {

constexpr int WINDOW_SIZE = 4096;                       // N
constexpr int LOOK_AHEAD = 60;                          // F
constexpr int THRESHOLD = 2;                            // longest match not worth coding
constexpr int NIL = WINDOW_SIZE;                        // no node of the search tree
constexpr int SYMBOLS = 256 - THRESHOLD + LOOK_AHEAD;   // 314
constexpr int TREE_SIZE = 2 * SYMBOLS - 1;              // 627
constexpr int ROOT = TREE_SIZE - 1;                     // 626
constexpr uint16_t MAX_FREQ = 0x8000;

// Codes of the upper 6 bits of a match position: value v takes
// position_bits[v] bits, the top bits of position_code[v]. They are the
// inverse of the decoder's tables, built from the same runs: (values,
// decoder table entries per value, bits per code).
struct PositionCodes {
  uint8_t code[64];
  uint8_t bits[64];
};

constexpr PositionCodes make_position_codes() {
  PositionCodes t{};
  struct Run {
    int values;
    int entries;
    int bits;
  };
  constexpr Run runs[] = {{1, 32, 3}, {3, 16, 4}, {8, 8, 5}, {12, 4, 6}, {24, 2, 7}, {16, 1, 8}};
  int index = 0;
  int value = 0;
  for (const Run& run : runs) {
    for (int v = 0; v < run.values; ++v, ++value, index += run.entries) {
      t.code[value] = static_cast<uint8_t>(index);
      t.bits[value] = static_cast<uint8_t>(run.bits);
    }
  }
  return t;
}

constexpr PositionCodes position_codes = make_position_codes();
static_assert(position_codes.code[1] == 0x20 && position_codes.code[12] == 0x90 &&
              position_codes.code[63] == 0xFF && position_codes.bits[47] == 7);

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}

  // The low `count` bits of `value`, most significant first.
  void put(int count, uint32_t value) {
    for (int i = count - 1; i >= 0; --i) put_bit((value >> i) & 1);
  }

  void put_bit(uint32_t bit) {
    byte_ = static_cast<uint8_t>((byte_ << 1) | bit);
    if (++filled_ == 8) {
      out_->push_back(byte_);
      byte_ = 0;
      filled_ = 0;
    }
  }

  // The last byte is padded with zero bits.
  void finish() {
    if (filled_ > 0) out_->push_back(static_cast<uint8_t>(byte_ << (8 - filled_)));
    byte_ = 0;
    filled_ = 0;
  }

 private:
  std::vector<uint8_t>* out_;
  uint8_t byte_ = 0;
  int filled_ = 0;
};

struct Encoder {
  // Ring buffer with a copy of its first LOOK_AHEAD - 1 bytes behind its
  // end, so that a string starting anywhere can be compared in one run.
  uint8_t text[WINDOW_SIZE + LOOK_AHEAD - 1];
  // Search trees: one per first byte, rooted at WINDOW_SIZE + 1 + byte.
  int left[WINDOW_SIZE + 1];
  int right[WINDOW_SIZE + 257];
  int up[WINDOW_SIZE + 1];
  int match_position;
  int match_length;

  // Huffman tree, as in the decoder.
  uint16_t freq[TREE_SIZE + 1];
  uint16_t child[TREE_SIZE];
  uint16_t parent[TREE_SIZE + SYMBOLS];

  void init_search_trees() {
    for (int i = WINDOW_SIZE + 1; i <= WINDOW_SIZE + 256; ++i) right[i] = NIL;
    for (int i = 0; i < WINDOW_SIZE; ++i) up[i] = NIL;
  }

  // Inserts the string at r into its tree and finds the longest earlier
  // match for it (the nearest one among equally long matches); a string
  // equal over the whole look-ahead replaces its older twin in the tree.
  void insert_node(int r) {
    int cmp = 1;
    const uint8_t* key = &text[r];
    int p = WINDOW_SIZE + 1 + key[0];
    right[r] = left[r] = NIL;
    match_length = 0;
    for (;;) {
      if (cmp >= 0) {
        if (right[p] != NIL) {
          p = right[p];
        } else {
          right[p] = r;
          up[r] = p;
          return;
        }
      } else {
        if (left[p] != NIL) {
          p = left[p];
        } else {
          left[p] = r;
          up[r] = p;
          return;
        }
      }
      int i = 1;
      for (; i < LOOK_AHEAD; ++i) {
        cmp = key[i] - text[p + i];
        if (cmp != 0) break;
      }
      if (i > THRESHOLD) {
        const int distance = ((r - p) & (WINDOW_SIZE - 1)) - 1;
        if (i > match_length) {
          match_position = distance;
          match_length = i;
          if (match_length >= LOOK_AHEAD) break;
        } else if (i == match_length && distance < match_position) {
          match_position = distance;
        }
      }
    }
    up[r] = up[p];
    left[r] = left[p];
    right[r] = right[p];
    up[left[p]] = r;
    up[right[p]] = r;
    if (right[up[p]] == p) {
      right[up[p]] = r;
    } else {
      left[up[p]] = r;
    }
    up[p] = NIL;
  }

  void delete_node(int p) {
    if (up[p] == NIL) return;
    int q;
    if (right[p] == NIL) {
      q = left[p];
    } else if (left[p] == NIL) {
      q = right[p];
    } else {
      q = left[p];
      if (right[q] != NIL) {
        do {
          q = right[q];
        } while (right[q] != NIL);
        right[up[q]] = left[q];
        up[left[q]] = up[q];
        left[q] = left[p];
        up[left[p]] = q;
      }
      right[q] = right[p];
      up[right[p]] = q;
    }
    up[q] = up[p];
    if (right[up[p]] == p) {
      right[up[p]] = q;
    } else {
      left[up[p]] = q;
    }
    up[p] = NIL;
  }

  void start_huff() {
    for (int i = 0; i < SYMBOLS; ++i) {
      freq[i] = 1;
      child[i] = static_cast<uint16_t>(i + TREE_SIZE);
      parent[i + TREE_SIZE] = static_cast<uint16_t>(i);
    }
    for (int i = 0, j = SYMBOLS; j <= ROOT; i += 2, ++j) {
      freq[j] = static_cast<uint16_t>(freq[i] + freq[i + 1]);
      child[j] = static_cast<uint16_t>(i);
      parent[i] = parent[i + 1] = static_cast<uint16_t>(j);
    }
    freq[TREE_SIZE] = 0xFFFF;
    parent[ROOT] = 0;
  }

  // Rebuilds the tree with halved frequencies.
  void reconst() {
    int j = 0;
    for (int i = 0; i < TREE_SIZE; ++i) {
      if (child[i] >= TREE_SIZE) {
        freq[j] = static_cast<uint16_t>((freq[i] + 1) / 2);
        child[j] = child[i];
        ++j;
      }
    }
    for (int i = 0, jj = SYMBOLS; jj < TREE_SIZE; i += 2, ++jj) {
      const uint16_t f = static_cast<uint16_t>(freq[i] + freq[i + 1]);
      freq[jj] = f;
      int k = jj - 1;
      while (f < freq[k]) --k;
      ++k;
      const size_t moved = static_cast<size_t>(jj - k);
      memmove(&freq[k + 1], &freq[k], moved * sizeof(uint16_t));
      freq[k] = f;
      memmove(&child[k + 1], &child[k], moved * sizeof(uint16_t));
      child[k] = static_cast<uint16_t>(i);
    }
    for (int i = 0; i < TREE_SIZE; ++i) {
      const int k = child[i];
      if (k >= TREE_SIZE) {
        parent[k] = static_cast<uint16_t>(i);
      } else {
        parent[k] = parent[k + 1] = static_cast<uint16_t>(i);
      }
    }
  }

  void update_tree(int symbol) {
    if (freq[ROOT] == MAX_FREQ) reconst();
    int node = parent[symbol + TREE_SIZE];
    do {
      const uint16_t k = ++freq[node];
      if (k > freq[node + 1]) {
        int l = node + 1;
        while (k > freq[l + 1]) ++l;
        freq[node] = freq[l];
        freq[l] = k;
        const int i = child[node];
        parent[i] = static_cast<uint16_t>(l);
        if (i < TREE_SIZE) parent[i + 1] = static_cast<uint16_t>(l);
        const int j = child[l];
        child[l] = static_cast<uint16_t>(i);
        parent[j] = static_cast<uint16_t>(node);
        if (j < TREE_SIZE) parent[j + 1] = static_cast<uint16_t>(node);
        child[node] = static_cast<uint16_t>(j);
        node = l;
      }
      node = parent[node];
    } while (node != 0);
  }

  // The path from the root to the symbol's leaf: a 0 bit for a node's first
  // child, a 1 bit for its second. Collected leaf first, sent root first;
  // a path may be longer than 16 bits.
  void encode_char(BitWriter* out, int symbol) {
    uint8_t path[TREE_SIZE];
    int length = 0;
    int node = parent[symbol + TREE_SIZE];
    do {
      path[length++] = static_cast<uint8_t>(node - child[parent[node]]);
      node = parent[node];
    } while (node != ROOT);
    while (length > 0) out->put_bit(path[--length]);
    update_tree(symbol);
  }

  static void encode_position(BitWriter* out, unsigned position) {
    const unsigned upper = position >> 6;
    const int bits = position_codes.bits[upper];
    out->put(bits, static_cast<uint32_t>(position_codes.code[upper] >> (8 - bits)));
    out->put(6, position & 0x3F);
  }
};

}  // namespace

std::vector<uint8_t> lzhuf_encode(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  if (size == 0) return out;
  auto e = std::make_unique<Encoder>();
  memset(e->text, 0, sizeof e->text);
  BitWriter bits(&out);
  e->start_huff();
  e->init_search_trees();

  size_t next = 0;  // next input byte to enter the look-ahead
  int s = 0;
  int r = WINDOW_SIZE - LOOK_AHEAD;
  for (int i = s; i < r; ++i) e->text[i] = ' ';
  int len = 0;
  while (len < LOOK_AHEAD && next < size) e->text[r + len++] = data[next++];
  for (int i = 1; i <= LOOK_AHEAD; ++i) e->insert_node(r - i);
  e->insert_node(r);
  do {
    if (e->match_length > len) e->match_length = len;
    if (e->match_length <= THRESHOLD) {
      e->match_length = 1;
      e->encode_char(&bits, e->text[r]);
    } else {
      e->encode_char(&bits, 255 - THRESHOLD + e->match_length);
      Encoder::encode_position(&bits, static_cast<unsigned>(e->match_position));
    }
    const int last_match_length = e->match_length;
    int i = 0;
    for (; i < last_match_length && next < size; ++i) {
      const uint8_t c = data[next++];
      e->delete_node(s);
      e->text[s] = c;
      if (s < LOOK_AHEAD - 1) e->text[s + WINDOW_SIZE] = c;
      s = (s + 1) & (WINDOW_SIZE - 1);
      r = (r + 1) & (WINDOW_SIZE - 1);
      e->insert_node(r);
    }
    for (; i < last_match_length; ++i) {
      e->delete_node(s);
      s = (s + 1) & (WINDOW_SIZE - 1);
      r = (r + 1) & (WINDOW_SIZE - 1);
      if (--len > 0) e->insert_node(r);
    }
  } while (len > 0);
  bits.finish();
  return out;
}

bool make_compressed_body(const std::string& text, std::string* body, std::string* error) {
  if (text.find('\0') != std::string::npos) {
    *error = "the text holds a NUL byte, which would end it for the reader";
    return false;
  }
  const size_t expanded = text.size() + 1;
  if (expanded < LZHUF_MIN_EXPANDED_SIZE) {
    *error = "a compressed text needs at least " + std::to_string(LZHUF_MIN_EXPANDED_SIZE - 1) +
             " bytes (this one has " + std::to_string(text.size()) + ")";
    return false;
  }
  if (expanded > LZHUF_MAX_EXPANDED_SIZE) {
    *error = "a compressed text holds at most " + std::to_string(LZHUF_MAX_EXPANDED_SIZE - 1) +
             " bytes (this one has " + std::to_string(text.size()) + ")";
    return false;
  }
  const std::vector<uint8_t> stream =
      lzhuf_encode(reinterpret_cast<const uint8_t*>(text.c_str()), expanded);
  std::string stored = std::to_string(expanded) + "\rLZHUF\r" + std::to_string(stream.size()) + "\r";
  stored.append(reinterpret_cast<const char*>(stream.data()), stream.size());
  if (stored.size() > MAX_STORED_BODY) {
    *error = "the compressed body takes " + std::to_string(stored.size()) +
             " bytes, more than a record can name";
    return false;
  }
  *body = std::move(stored);
  return true;
}
