// Sorting and searching.  See sort.h.
#include "util/sort.h"

#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

#include "env/detclock.h"
#include "kalvo_constants.h"
#include "util/check.h"

namespace {

// Heap sort takes over from the Shell sort at this many elements.
constexpr int64_t SORT_HEAP_THRESHOLD = 500;

// The fixed sorting scheme.  `Ops` supplies, for positions p and q:
//   after(p, q)       element p must come after element q
//   not_before(p, q)  element p may stay ahead of element q
//   exchange(p, q)    exchange the two positions in every array
template <class Ops>
void sort_template(int64_t n, const Ops &ops) {
  if (n <= 1) return;
  if (n == 2) {
    if (ops.after(0, 1)) ops.exchange(0, 1);
    return;
  }
  if (n == 3) {
    if (ops.after(0, 1)) ops.exchange(0, 1);
    if (ops.after(1, 2)) {
      ops.exchange(1, 2);
      if (ops.after(0, 1)) ops.exchange(0, 1);
    }
    return;
  }
  if (n < SORT_HEAP_THRESHOLD) {
    for (int64_t gap = n / 2; gap > 0; gap /= 2) {
      for (int64_t i = gap; i < n; i++) {
        for (int64_t p = i - gap; p >= 0 && ops.after(p, p + gap); p -= gap) ops.exchange(p, p + gap);
      }
    }
    return;
  }
  // Heap with root 0 whose only child is 1; every k >= 1 has children 2k, 2k+1.
  auto sift_down = [&ops](int64_t k, int64_t last) {
    int64_t j = 2 * k;
    while (j <= last) {
      if (j < last && !ops.after(j, j + 1)) j++;
      // j == k only at the root when position 0 beat position 1; it also stops
      // unordered (NaN) keys from exchanging the root with itself forever.
      if (j == k || ops.not_before(k, j)) break;
      ops.exchange(k, j);
      k = j;
      j = 2 * j;
    }
  };
  for (int64_t k = n / 2; k >= 0; k--) sift_down(k, n - 1);
  for (int64_t last = n - 1; last >= 1; last--) {
    ops.exchange(0, last);
    sift_down(0, last - 1);
  }
}

template <class Ops>
inline void sort_charged(int64_t n, const Ops &ops, uint64_t units, detclock *clock) {
  sort_template(n, ops);
  if (n >= 4) detclock_charge(clock, units * (uint64_t)n);
}

// Orders on single keys.
struct Asc {
  template <class K> static bool after(const K &x, const K &y) { return x > y; }
  template <class K> static bool not_before(const K &x, const K &y) { return x >= y; }
};
struct Desc {
  template <class K> static bool after(const K &x, const K &y) { return x < y; }
  template <class K> static bool not_before(const K &x, const K &y) { return x <= y; }
};

// A payload array moved along with the keys.
template <class T> struct Payload {
  T *a;
  void exchange(int64_t p, int64_t q) const { std::swap(a[p], a[q]); }
};
// A payload of 8-byte elements of unknown type, moved as raw bytes.
struct PayloadRaw8 {
  unsigned char *a;
  void exchange(int64_t p, int64_t q) const {
    unsigned char t[8];
    std::memcpy(t, a + 8 * p, 8);
    std::memcpy(a + 8 * p, a + 8 * q, 8);
    std::memcpy(a + 8 * q, t, 8);
  }
};

template <class Order, class K, class... P> struct DirectOps {
  K *keys;
  std::tuple<P...> payloads;
  bool after(int64_t p, int64_t q) const { return Order::after(keys[p], keys[q]); }
  bool not_before(int64_t p, int64_t q) const { return Order::not_before(keys[p], keys[q]); }
  void exchange(int64_t p, int64_t q) const {
    std::swap(keys[p], keys[q]);
    std::apply([p, q](const auto &...pl) { (pl.exchange(p, q), ...); }, payloads);
  }
};

template <class Order, class K, class... P>
void sort_direct(int64_t n, K *keys, detclock *clock, P... payloads) {
  DirectOps<Order, K, P...> ops{keys, std::tuple<P...>(payloads...)};
  sort_charged(n, ops, 2, clock);
}

template <class Order, class K, class I> struct IndexOps {
  const K *keys;
  I *index;
  bool after(int64_t p, int64_t q) const { return Order::after(keys[index[p]], keys[index[q]]); }
  bool not_before(int64_t p, int64_t q) const {
    return Order::not_before(keys[index[p]], keys[index[q]]);
  }
  void exchange(int64_t p, int64_t q) const { std::swap(index[p], index[q]); }
};

template <class Order, class K, class I>
void sort_index(int64_t n, const K *keys, I *index, detclock *clock) {
  IndexOps<Order, K, I> ops{keys, index};
  sort_charged(n, ops, 4, clock);
}

template <class K1, class K2, class... P> struct PairOps {
  K1 *k1;
  K2 *k2;
  std::tuple<P...> payloads;
  bool after(int64_t p, int64_t q) const {
    return k1[p] > k1[q] || (k1[p] == k1[q] && k2[p] > k2[q]);
  }
  bool not_before(int64_t p, int64_t q) const {
    return k1[p] > k1[q] || (k1[p] == k1[q] && k2[p] >= k2[q]);
  }
  void exchange(int64_t p, int64_t q) const {
    std::swap(k1[p], k1[q]);
    std::swap(k2[p], k2[q]);
    std::apply([p, q](const auto &...pl) { (pl.exchange(p, q), ...); }, payloads);
  }
};

template <class K1, class K2, class... P>
void sort_pair(int64_t n, K1 *k1, K2 *k2, detclock *clock, P... payloads) {
  PairOps<K1, K2, P...> ops{k1, k2, std::tuple<P...>(payloads...)};
  sort_charged(n, ops, 2, clock);
}

template <size_t W> struct Word;
template <> struct Word<1> { using type = uint8_t; };
template <> struct Word<2> { using type = uint16_t; };
template <> struct Word<4> { using type = uint32_t; };
template <> struct Word<8> { using type = uint64_t; };

// Elements of sort_generic; W is the element size when it is a word size,
// else 0 (exchange through sort_swap_bytes).
template <size_t W> struct GenericOps {
  unsigned char *base;
  size_t size;
  sort_cmp_fn cmp;
  const void *at(int64_t p) const { return base + (size_t)p * size; }
  bool after(int64_t p, int64_t q) const { return cmp(at(p), at(q)) > 0; }
  bool not_before(int64_t p, int64_t q) const { return cmp(at(p), at(q)) >= 0; }
  void exchange(int64_t p, int64_t q) const {
    unsigned char *a = base + (size_t)p * size, *b = base + (size_t)q * size;
    if constexpr (W == 0) {
      sort_swap_bytes(size, a, b);
    } else {
      typename Word<W>::type x, y;
      std::memcpy(&x, a, W);
      std::memcpy(&y, b, W);
      std::memcpy(a, &y, W);
      std::memcpy(b, &x, W);
    }
  }
};

template <size_t W> void sort_generic_run(void *base, int64_t n, size_t size, sort_cmp_fn cmp) {
  GenericOps<W> ops{(unsigned char *)base, size, cmp};
  sort_template(n, ops);
}

}  // namespace

static_assert(sizeof(long double) == 16, "extended keys are stored in 16-byte slots");

void sort_idx_by_double_asc(int64_t n, const double *keys, int *index, detclock *clock) {
  sort_index<Asc>(n, keys, index, clock);
}
void sort_idx_by_double_desc(int64_t n, const double *keys, int *index, detclock *clock) {
  sort_index<Desc>(n, keys, index, clock);
}
void sort_idx64_by_double_asc(int64_t n, const double *keys, int64_t *index, detclock *clock) {
  sort_index<Asc>(n, keys, index, clock);
}
void sort_idx_by_ext_asc(int64_t n, const long double *keys, int *index, detclock *clock) {
  sort_index<Asc>(n, keys, index, clock);
}
void sort_idx_by_int_asc(int64_t n, const int *keys, int *index, detclock *clock) {
  sort_index<Asc>(n, keys, index, clock);
}
void sort_idx64_by_int_asc(int64_t n, const int *keys, int64_t *index, detclock *clock) {
  sort_index<Asc>(n, keys, index, clock);
}
void sort_idx_by_int64_asc(int64_t n, const int64_t *keys, int *index, detclock *clock) {
  sort_index<Asc>(n, keys, index, clock);
}

void sort_int_asc(int64_t n, int *keys, detclock *clock) { sort_direct<Asc>(n, keys, clock); }
void sort_int64_asc(int64_t n, int64_t *keys, detclock *clock) { sort_direct<Asc>(n, keys, clock); }
void sort_double_asc(int64_t n, double *keys, detclock *clock) { sort_direct<Asc>(n, keys, clock); }
void sort_double_desc(int64_t n, double *keys, detclock *clock) {
  sort_direct<Desc>(n, keys, clock);
}
void sort_int_asc_with_int(int64_t n, int *keys, int *p1, detclock *clock) {
  sort_direct<Asc>(n, keys, clock, Payload<int>{p1});
}
void sort_int_asc_with_double(int64_t n, int *keys, double *p1, detclock *clock) {
  sort_direct<Asc>(n, keys, clock, Payload<double>{p1});
}
void sort_int_asc_with_int_double(int64_t n, int *keys, int *p1, double *p2, detclock *clock) {
  sort_direct<Asc>(n, keys, clock, Payload<int>{p1}, Payload<double>{p2});
}
void sort_double_asc_with_int(int64_t n, double *keys, int *p1, detclock *clock) {
  sort_direct<Asc>(n, keys, clock, Payload<int>{p1});
}
void sort_double_asc_with_int64(int64_t n, double *keys, int64_t *p1, detclock *clock) {
  sort_direct<Asc>(n, keys, clock, Payload<int64_t>{p1});
}
void sort_double_asc_with_double(int64_t n, double *keys, double *p1, detclock *clock) {
  sort_direct<Asc>(n, keys, clock, Payload<double>{p1});
}
void sort_double_asc_with_int_int_double(int64_t n, double *keys, int *p1, int *p2, double *p3,
                                         detclock *clock) {
  sort_direct<Asc>(n, keys, clock, Payload<int>{p1}, Payload<int>{p2}, Payload<double>{p3});
}
void sort_double_desc_with_int(int64_t n, double *keys, int *p1, detclock *clock) {
  sort_direct<Desc>(n, keys, clock, Payload<int>{p1});
}
void sort_double_desc_with_int64(int64_t n, double *keys, int64_t *p1, detclock *clock) {
  sort_direct<Desc>(n, keys, clock, Payload<int64_t>{p1});
}
void sort_double_desc_with_int_int(int64_t n, double *keys, int *p1, int *p2, detclock *clock) {
  sort_direct<Desc>(n, keys, clock, Payload<int>{p1}, Payload<int>{p2});
}
void sort_double_desc_with_int_double(int64_t n, double *keys, int *p1, double *p2,
                                      detclock *clock) {
  sort_direct<Desc>(n, keys, clock, Payload<int>{p1}, Payload<double>{p2});
}
void sort_double_desc_with_int_int64x3(int64_t n, double *keys, int *p1, void *p2, void *p3,
                                       void *p4, detclock *clock) {
  sort_direct<Desc>(n, keys, clock, Payload<int>{p1}, PayloadRaw8{(unsigned char *)p2},
                    PayloadRaw8{(unsigned char *)p3}, PayloadRaw8{(unsigned char *)p4});
}

void sort_int_pair_asc_with_int64(int64_t n, int *k1, int *k2, int64_t *p1, detclock *clock) {
  sort_pair(n, k1, k2, clock, Payload<int64_t>{p1});
}
void sort_double_pair_asc_with_int(int64_t n, double *k1, double *k2, int *p1, detclock *clock) {
  sort_pair(n, k1, k2, clock, Payload<int>{p1});
}
void sort_int_double_asc_with_int(int64_t n, int *k1, double *k2, int *p1, detclock *clock) {
  sort_pair(n, k1, k2, clock, Payload<int>{p1});
}

void sort_swap_bytes(size_t size, void *a, void *b) {
  unsigned char *x = (unsigned char *)a, *y = (unsigned char *)b;
  unsigned char t[64];
  while (size > 0) {
    size_t k = size < sizeof t ? size : sizeof t;
    std::memcpy(t, x, k);
    std::memcpy(x, y, k);
    std::memcpy(y, t, k);
    x += k;
    y += k;
    size -= k;
  }
}

void sort_generic(void *base, int64_t n, size_t size, sort_cmp_fn cmp, detclock *clock) {
  if (n <= 1) return;
  switch (size) {
    case 1: sort_generic_run<1>(base, n, size, cmp); break;
    case 2: sort_generic_run<2>(base, n, size, cmp); break;
    case 4: sort_generic_run<4>(base, n, size, cmp); break;
    case 8: sort_generic_run<8>(base, n, size, cmp); break;
    default: sort_generic_run<0>(base, n, size, cmp); break;
  }
  if (n >= 4) detclock_charge(clock, 2 * (uint64_t)n);
}

namespace {
// Shared loop of the two searches: true with *found set when an element matches.
bool bsearch_run(const void *key, const void *base, uint32_t lo, uint32_t hi, size_t size,
                 sort_cmp_fn cmp, uint32_t *found) {
  const unsigned char *b = (const unsigned char *)base;
  while (hi >= lo) {
    uint32_t mid = lo + (hi - lo) / 2;
    int c = cmp(key, b + (size_t)mid * size);
    if (c == 0) {
      *found = mid;
      return true;
    }
    if (c < 0) {
      if (mid == 0) return false;
      hi = mid - 1;
    } else {
      if (mid == UINT32_MAX) return false;
      lo = mid + 1;
    }
  }
  return false;
}
}  // namespace

void *bsearch_generic(const void *key, const void *base, uint32_t lo, uint32_t hi, size_t size,
                      sort_cmp_fn cmp) {
  uint32_t i;
  if (!bsearch_run(key, base, lo, hi, size, cmp, &i)) return nullptr;
  return (unsigned char *)base + (size_t)i * size;
}

uint32_t bsearch_generic_index(const void *key, const void *base, uint32_t lo, uint32_t hi,
                               size_t size, sort_cmp_fn cmp, int *status) {
  uint32_t i;
  if (!bsearch_run(key, base, lo, hi, size, cmp, &i)) {
    *status = KLVERR_INDEX_RANGE;
    return 0;
  }
  *status = 0;
  return i;
}

namespace {
template <class T> int64_t int_max_of(int64_t n, const T *a, detclock *clock) {
  if (n <= 0) return (int64_t)std::numeric_limits<T>::min();
  T m = a[0];
  for (int64_t i = 1; i < n; i++)
    if (a[i] > m) m = a[i];
  detclock_charge(clock, (uint64_t)n);
  return (int64_t)m;
}
}  // namespace

int64_t util_int_max(int64_t n, const int *a, detclock *clock) { return int_max_of(n, a, clock); }
int64_t util_int64_max(int64_t n, const int64_t *a, detclock *clock) {
  return int_max_of(n, a, clock);
}

uint64_t random_int_upto(uint64_t *state, uint64_t bound) {
  uint64_t s1 = random_step(*state);
  uint64_t s2 = random_step(s1);
  uint64_t x1 = (s1 >> 32) & 0x7fffffffu;
  uint64_t x2 = (s2 >> 32) & 0x7fffffffu;
  uint64_t v = (x1 << 31) | x2;
  *state = s2;
  if (bound == UINT64_MAX) return v;  // bound + 1 would wrap to 0
  return v % (bound + 1);
}
