// Word-oriented LZ77 compressor for in-memory data made of 32-bit words, with
// a special code for runs of zero words.
//
// Stream: groups of one flag byte and up to eight items (bit i set: item i is
// a match, else a literal of four bytes).  A match is two bytes b0 b1 when
// b0 < 0xF0 (length (b0 >> 4) + 1) or three bytes b0 b1 b2 (length b2 + 15);
// its distance is ((b0 & 0x0F) << 8 | b1) + 1 words, 4096 meaning a run of zero
// words.  When the flag bits from item i on are all 0 the rest of the group is
// one literal block.  The last group is padded to eight items with zero
// literals; the n mod 4 tail bytes follow raw.
#pragma once
#include <cstdint>

struct klvenv;

// Compresses n bytes into `output` (room for n bytes).  *out_size is the
// compressed size, always below n, or n + 1 when the data stays uncompressed
// (too short, not compressible below n bytes, or no memory for the working
// storage); with n + 1 the output holds nothing meaningful.
void wordlz_compress(klvenv *env, int64_t n, const void *input, int64_t *out_size, void *output);

// Rebuilds exactly n bytes from `size` bytes of compressed data.  Returns 0,
// or KLVERR_DECOMPRESSION for data that does not decode to exactly n bytes;
// nothing is ever read or written outside the two buffers.
int wordlz_decompress(int64_t size, const void *data, int64_t n, void *output);
