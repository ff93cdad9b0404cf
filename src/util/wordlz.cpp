// Word-oriented LZ77 compressor.  See wordlz.h.
#include "util/wordlz.h"

#include <algorithm>
#include <cstring>

#include "env/mem.h"
#include "kalvo_constants.h"

namespace {

constexpr int WINDOW = 4096;                // word positions kept for matching
constexpr int NONE = WINDOW;                // "no node"; entry 4096 absorbs writes through it
constexpr int HEADS = WINDOW + 1;           // next[HEADS + h] is the head of hash chain h
constexpr int PREV_SIZE = WINDOW + 1;
constexpr int NEXT_SIZE = HEADS + 65536;
constexpr int64_t MAX_MATCH = 270;
constexpr int ZERO_RUN_DISTANCE = 4096;
constexpr int GROUP_MAX = 1 + 8 * 4;  // a flag byte and eight literals

inline uint32_t load_word(const unsigned char *p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

inline int word_hash(uint32_t w) { return (int)((w & 0xffffu) ^ (w >> 16)); }

// Hash chains over the window slots (slot of position p = p mod 4096).
struct Chains {
  int32_t *prev;
  int32_t *next;

  void unlink(int slot) {
    int p = prev[slot];
    if (p == NONE) return;
    int q = next[slot];
    next[p] = q;
    prev[q] = p;
    next[slot] = NONE;
    prev[slot] = NONE;
  }
  void insert(int slot, int h) {
    int head = next[HEADS + h];
    next[slot] = head;
    prev[head] = slot;
    next[HEADS + h] = slot;
    prev[slot] = HEADS + h;
  }
};

struct Group {
  unsigned char bytes[GROUP_MAX];
  int size = 1;
  int items = 0;
  void literal(const unsigned char *word) {
    std::memcpy(bytes + size, word, 4);
    size += 4;
    items++;
  }
  void match(int64_t length, int64_t distance) {
    int code = (int)(distance - 1);
    bytes[0] |= (unsigned char)(1u << items);
    if (length <= 15) {
      bytes[size++] = (unsigned char)(((length - 1) << 4) | (code >> 8));
      bytes[size++] = (unsigned char)(code & 0xff);
    } else {
      bytes[size++] = (unsigned char)(0xf0 | (code >> 8));
      bytes[size++] = (unsigned char)(code & 0xff);
      bytes[size++] = (unsigned char)(length - 15);
    }
    items++;
  }
};

}  // namespace

void wordlz_compress(klvenv *env, int64_t n, const void *input, int64_t *out_size, void *output) {
  *out_size = n + 1;
  if (n < 4) return;
  const int64_t M = n / 4, t = n - 4 * M;
  const auto *in = (const unsigned char *)input;
  auto *out = (unsigned char *)output;

  uint64_t bytes = 0;
  if (!mem_size_add(&bytes, {{sizeof(int32_t), PREV_SIZE}, {sizeof(int32_t), NEXT_SIZE}})) return;
  auto *work = (unsigned char *)env_alloc(env, (size_t)bytes);
  if (!work) return;
  Chains ch{(int32_t *)work, (int32_t *)(work + mem_round16(sizeof(int32_t) * PREV_SIZE))};
  std::fill(ch.prev, ch.prev + PREV_SIZE, NONE);
  std::fill(ch.next, ch.next + NEXT_SIZE, NONE);

  auto word = [in](int64_t p) { return load_word(in + 4 * p); };
  int64_t N = 0;
  bool failed = false;
  Group g;
  g.bytes[0] = 0;
  auto flush = [&]() {
    if (N + g.size < n) {
      std::memcpy(out + N, g.bytes, (size_t)g.size);
      N += g.size;
    } else {
      failed = true;
    }
    g.size = 1;
    g.items = 0;
    g.bytes[0] = 0;
  };

  int64_t O = 0;
  while (O < M && !failed) {
    const int slot = (int)(O & (WINDOW - 1));
    if (O >= WINDOW) ch.unlink(slot);
    const int64_t maxlen = std::min<int64_t>(M - O, MAX_MATCH);
    const uint32_t w = word(O);
    int64_t len = 0, dist = 0;
    bool zero_run = false;
    if (maxlen >= 2 && w == 0 && word(O + 1) == 0) {
      len = 2;
      while (len < maxlen && word(O + len) == 0) len++;
      dist = ZERO_RUN_DISTANCE;
      zero_run = true;
    } else {
      for (int node = ch.next[HEADS + word_hash(w)]; node != NONE; node = ch.next[node]) {
        int64_t d = (slot - node) & (WINDOW - 1);
        int64_t V = O - d;
        int64_t limit = std::min(d, maxlen);
        if (limit <= len || word(O + len) != word(V + len)) continue;
        int64_t l = 0;
        while (l < limit && word(O + l) == word(V + l)) l++;
        if (l > len) {
          len = l;
          dist = d;
          if (len >= 4) break;
        }
      }
      if (len == MAX_MATCH) ch.unlink((int)((O - dist) & (WINDOW - 1)));
    }
    if (len >= 2) {
      for (int64_t p = O + 1; p < O + len; p++)
        if (p >= WINDOW) ch.unlink((int)(p & (WINDOW - 1)));
    }
    if (!zero_run) {
      ch.insert(slot, word_hash(w));
      if (len >= 2 && len <= 4) {
        for (int64_t p = O + 1; p < O + len && p < M; p++)
          ch.insert((int)(p & (WINDOW - 1)), word_hash(word(p)));
      }
    }
    if (len == 0) {
      g.literal(in + 4 * O);
      O++;
    } else {
      g.match(len, dist);
      O += len;
    }
    if (g.items == 8) flush();
  }
  if (!failed && g.items > 0) {
    static const unsigned char zeros[4] = {0, 0, 0, 0};
    while (g.items < 8) g.literal(zeros);
    flush();
  }
  env_free(env, work);
  if (failed || N >= 4 * M) return;
  std::memcpy(out + N, in + 4 * M, (size_t)t);
  *out_size = N + t;
}

int wordlz_decompress(int64_t size, const void *data, int64_t n, void *output) {
  if (size < 0 || n < 0 || (size > 0 && !data) || (n > 0 && !output)) return KLVERR_DECOMPRESSION;
  const int64_t M = n / 4, t = n - 4 * M;
  if (size < t) return KLVERR_DECOMPRESSION;
  const int64_t end = size - t;  // the groups end where the tail bytes begin
  const auto *in = (const unsigned char *)data;
  auto *out = (unsigned char *)output;
  int64_t r = 0, w = 0;  // read position in bytes, words written
  while (r < end) {
    const unsigned flags = in[r++];
    for (int i = 0; i < 8; i++) {
      if ((flags >> i) == 0) {
        // Literal block: the rest of the group, as far as words are missing.
        int64_t count = std::min<int64_t>(4 * (8 - i), 4 * (M - w));
        if (count > end - r) return KLVERR_DECOMPRESSION;
        std::memcpy(out + 4 * w, in + r, (size_t)count);
        r += count;
        w += count / 4;
        break;
      }
      if (((flags >> i) & 1u) == 0) {
        if (end - r < 4 || w >= M) return KLVERR_DECOMPRESSION;
        std::memcpy(out + 4 * w, in + r, 4);
        r += 4;
        w++;
        continue;
      }
      if (end - r < 2) return KLVERR_DECOMPRESSION;
      const unsigned b0 = in[r], b1 = in[r + 1];
      int64_t len;
      if (b0 < 0xf0) {
        len = (b0 >> 4) + 1;
        r += 2;
      } else {
        if (end - r < 3) return KLVERR_DECOMPRESSION;
        len = (int64_t)in[r + 2] + 15;
        r += 3;
      }
      const int64_t dist = (int64_t)(((b0 & 0x0fu) << 8) | b1) + 1;
      if (len > M - w) return KLVERR_DECOMPRESSION;
      if (dist == ZERO_RUN_DISTANCE) {
        std::memset(out + 4 * w, 0, (size_t)(4 * len));
      } else if (dist > w) {
        return KLVERR_DECOMPRESSION;
      } else if (dist >= len) {
        std::memcpy(out + 4 * w, out + 4 * (w - dist), (size_t)(4 * len));
      } else {
        // The source overlaps the words being produced: repeat them.
        for (int64_t k = 0; k < len; k++)
          std::memcpy(out + 4 * (w + k), out + 4 * (w + k - dist), 4);
      }
      w += len;
    }
  }
  if (w != M) return KLVERR_DECOMPRESSION;
  if (t > 0) std::memcpy(out + 4 * M, in + end, (size_t)t);
  return 0;
}
