// Allocator records for tests of what happens when memory is refused.  A
// policy derives from refusing_allocator<Policy> and says by bool refuse()
// whether the request at hand fails; every other request is served by the C
// library and counted.  `base` is the record to hand to the environment;
// the object must stay where it is while an environment uses it.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "env/mem.h"
#include "kalvo.h"

namespace kalvo_test {

template <class Policy>
struct refusing_allocator {
  mem_allocator base{};
  uint64_t bytes = 0;  // asked for by the requests served
  uint64_t calls = 0;  // requests served
  refusing_allocator() {
    base.self = this;
    base.alloc = do_alloc;
    base.calloc = do_calloc;
    base.aligned_alloc = do_aligned;
    base.realloc = do_realloc;
    base.free = do_free;
  }
  refusing_allocator(const refusing_allocator &) = delete;
  refusing_allocator &operator=(const refusing_allocator &) = delete;
  // The record as the exported interface takes it (the same layout).
  KLVALLOCATOR *api() { return reinterpret_cast<KLVALLOCATOR *>(&base); }

 private:
  // Whether the policy refuses a request for n bytes; one it serves is counted.
  static bool says_no(void *s, size_t n) {
    auto *a = static_cast<refusing_allocator *>(s);
    if (static_cast<Policy *>(a)->refuse()) return true;
    a->bytes += n;
    a->calls++;
    return false;
  }
  static void *do_alloc(void *s, size_t n) { return says_no(s, n) ? nullptr : std::malloc(n); }
  static void *do_calloc(void *s, size_t c, size_t n) {
    return says_no(s, c * n) ? nullptr : std::calloc(c, n);
  }
  static void *do_aligned(void *s, size_t al, size_t n) {
    return says_no(s, n) ? nullptr : std::aligned_alloc(al, (n + al - 1) / al * al);
  }
  static void *do_realloc(void *s, void *b, size_t n) {
    return says_no(s, n) ? nullptr : std::realloc(b, n);
  }
  static void do_free(void *, void *b) { std::free(b); }
};

// Refuses every request while `fail` is set.
struct switch_allocator : refusing_allocator<switch_allocator> {
  bool fail = false;
  bool refuse() const { return fail; }
};

// Fails the next `fail_next` requests, serves every other one.
struct countdown_allocator : refusing_allocator<countdown_allocator> {
  int fail_next = 0;
  bool refuse() { return fail_next > 0 && fail_next-- > 0; }
};

// Refuses every request once `budget` requests have been served (a negative
// budget never refuses).
struct budget_allocator : refusing_allocator<budget_allocator> {
  int64_t budget = -1;
  bool refuse() {
    if (budget == 0) return true;
    if (budget > 0) budget--;
    return false;
  }
};

// Refuses the request at a given position of the count, serves all others.
struct one_refusal_allocator : refusing_allocator<one_refusal_allocator> {
  long left = -1;  // requests to serve before the refusal; -1 none
  bool refused = false;
  bool refuse() {
    if (left < 0) return false;
    if (left-- > 0) return false;
    refused = true;
    return true;
  }
};

}  // namespace kalvo_test
