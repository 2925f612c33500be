// The LZHUF encoder of the tools: compresses message bodies for the demo
// base and for tests of the door's decoder. The door itself only decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The LZHUF bit stream of `size` bytes: LZSS over a 4096-byte window with
// a 60-byte look-ahead and matches of at least 3 bytes, found by a binary
// search tree; literals and match lengths coded with the adaptive Huffman
// tree, match positions as 6 upper bits through the fixed tables and 6
// lower bits sent plainly. The stream has no length field in front; its
// last byte is padded with zero bits.
std::vector<uint8_t> lzhuf_encode(const uint8_t* data, size_t size);

// Expanded sizes the door's reader decodes: the text and its NUL.
constexpr size_t LZHUF_MIN_EXPANDED_SIZE = 1024;
constexpr size_t LZHUF_MAX_EXPANDED_SIZE = 65535;
// A stored body is at most this long (its text_length is 16 bits wide).
constexpr size_t MAX_STORED_BODY = 65534;

// The stored form of a compressed body: the expanded size (text length + 1,
// the NUL counts) on the first line, two further lines, each line ended by
// CR, then the stream of the text followed by its NUL. Returns false, with
// a reason in `error`, when the text cannot be stored that way: a NUL in
// it, fewer than 1023 or more than 65534 bytes, or a stored body longer
// than 65534 bytes.
bool make_compressed_body(const std::string& text, std::string* body, std::string* error);
