// Parameter sets.
#include "env/paramset.h"

#include <climits>
#include <cstring>

#include "env/env.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/params.h"
#include "kalvo.h"

namespace {

constexpr int P_THREADS = 1067;
constexpr int P_SKIPPED = 1053;  // never applied from a set

// One list of a set: count, room, numbers and values of type T.
template <class T> struct list_view {
  int &count;
  int &cap;
  int *&num;
  T *&val;
};

list_view<int> ints(param_set *s) { return {s->int_count, s->int_cap, s->int_num, s->int_val}; }
list_view<int64_t> longs(param_set *s) {
  return {s->long_count, s->long_cap, s->long_num, s->long_val};
}
list_view<double> dbls(param_set *s) { return {s->dbl_count, s->dbl_cap, s->dbl_num, s->dbl_val}; }
list_view<const char *> strs(param_set *s) {
  return {s->str_count, s->str_cap, s->str_num, s->str_val};
}

template <class T> int list_alloc(klvenv *env, list_view<T> l, int cap) {
  l.num = env_alloc_array<int>(env, cap);
  l.val = env_alloc_array<T>(env, cap);
  if (!l.num || !l.val) return KLVERR_NO_MEMORY;
  l.cap = cap;
  l.count = 0;
  return 0;
}

template <class T> void list_free(klvenv *env, list_view<T> l) {
  env_free_and_null(env, l.num);
  env_free_and_null(env, l.val);
}

// Room for one more entry: a full list grows to 2 x capacity + 20 entries.
template <class T> int list_reserve(klvenv *env, list_view<T> l) {
  if (l.count < l.cap) return 0;
  const int64_t cap = 2 * int64_t(l.cap) + 20;
  if (cap > INT_MAX) return KLVERR_NO_MEMORY;
  int *num = static_cast<int *>(env_realloc(env, l.num, size_t(cap) * sizeof(int)));
  if (!num) return KLVERR_NO_MEMORY;
  l.num = num;
  T *val = static_cast<T *>(env_realloc(env, l.val, size_t(cap) * sizeof(T)));
  if (!val) return KLVERR_NO_MEMORY;
  l.val = val;
  l.cap = static_cast<int>(cap);
  return 0;
}

template <class T> int list_add(klvenv *env, list_view<T> l, int number, T value) {
  if (int status = list_reserve(env, l)) return status;
  l.num[l.count] = number;
  l.val[l.count] = value;
  ++l.count;
  return 0;
}

template <class T> int list_put(klvenv *env, list_view<T> l, int number, T value) {
  for (int k = 0; k < l.count; ++k) {
    if (l.num[k] == number) {
      l.val[k] = value;
      return 0;
    }
  }
  return list_add(env, l, number, value);
}

// Room for n more text bytes and a NUL; the string pointers follow the buffer.
int text_reserve(klvenv *env, param_set *s, int64_t n) {
  if (s->text_used + n + 1 <= s->text_cap) return 0;
  const int64_t cap = n + 2 * s->text_cap + 1;
  char *text = env_alloc_array<char>(env, cap);
  if (!text) return KLVERR_NO_MEMORY;
  std::memcpy(text, s->text, size_t(s->text_used));
  for (int k = 0; k < s->str_count; ++k) s->str_val[k] = text + (s->str_val[k] - s->text);
  env_free(env, s->text);
  s->text = text;
  s->text_cap = cap;
  return 0;
}

int add_str(klvenv *env, param_set *s, int number, const char *value) {
  const char *v = value ? value : "";
  const int64_t n = static_cast<int64_t>(std::strlen(v));
  if (int status = list_reserve(env, strs(s))) return status;
  // A value taken from this set's own buffer moves with it.
  const uintptr_t pv = reinterpret_cast<uintptr_t>(v), pt = reinterpret_cast<uintptr_t>(s->text);
  const bool own = pv >= pt && pv - pt < static_cast<uint64_t>(s->text_cap);
  const int64_t offset = own ? v - s->text : 0;
  if (int status = text_reserve(env, s, n)) return status;
  if (own) v = s->text + offset;
  char *dst = s->text + s->text_used;
  std::memcpy(dst, v, size_t(n) + 1);
  s->text_used += n + 1;
  s->str_num[s->str_count] = number;
  s->str_val[s->str_count] = dst;
  ++s->str_count;
  return 0;
}

bool list_contains(const int *num, int count, int number) {
  for (int k = 0; k < count; ++k)
    if (num[k] == number) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------- life cycle

param_set *paramset_create(klvenv *env, int capacity, int64_t text_capacity, int *status) {
  int st = KLVERR_NO_MEMORY;
  param_set *s = static_cast<param_set *>(env_calloc(env, 1, sizeof(param_set)));
  if (s) {
    const int cap = capacity > 1 ? capacity : 1;
    const int64_t tcap = text_capacity > 1 ? text_capacity : 1;
    st = list_alloc(env, ints(s), cap);
    if (!st) st = list_alloc(env, longs(s), cap);
    if (!st) st = list_alloc(env, dbls(s), cap);
    if (!st) st = list_alloc(env, strs(s), cap);
    if (!st) {
      s->text = env_alloc_array<char>(env, tcap);
      if (s->text) {
        s->text_cap = tcap;
        s->text[0] = '\0';
      } else {
        st = KLVERR_NO_MEMORY;
      }
    }
    if (st) paramset_free(env, &s);
  }
  if (status) *status = st;
  return s;
}

void paramset_free(klvenv *env, param_set **holder) {
  if (!holder || !*holder) return;
  param_set *s = *holder;
  list_free(env, ints(s));
  list_free(env, longs(s));
  list_free(env, dbls(s));
  list_free(env, strs(s));
  env_free_and_null(env, s->text);
  env_free(env, s);
  *holder = nullptr;
}

param_set *paramset_copy(klvenv *env, const param_set *set, int *status) {
  if (status) *status = 0;
  if (!set) return nullptr;
  int cap = set->int_count;
  if (set->long_count > cap) cap = set->long_count;
  if (set->dbl_count > cap) cap = set->dbl_count;
  if (set->str_count > cap) cap = set->str_count;
  int st = 0;
  param_set *c = paramset_create(env, cap, set->text_used, &st);
  if (c) {
    auto copy = [](auto to, const int *num, const auto *val, int n) {
      std::memcpy(to.num, num, size_t(n) * sizeof(int));
      for (int k = 0; k < n; ++k) to.val[k] = val[k];
      to.count = n;
    };
    copy(ints(c), set->int_num, set->int_val, set->int_count);
    copy(longs(c), set->long_num, set->long_val, set->long_count);
    copy(dbls(c), set->dbl_num, set->dbl_val, set->dbl_count);
    std::memcpy(c->text, set->text, size_t(set->text_used));
    c->text_used = set->text_used;
    std::memcpy(c->str_num, set->str_num, size_t(set->str_count) * sizeof(int));
    for (int k = 0; k < set->str_count; ++k) c->str_val[k] = c->text + (set->str_val[k] - set->text);
    c->str_count = set->str_count;
  }
  if (status) *status = st;
  return c;
}

param_set *paramset_from_arrays(klvenv *env, int int_count, const int *int_num,
                                const int *int_val, int long_count, const int *long_num,
                                const int64_t *long_val, int dbl_count, const int *dbl_num,
                                const double *dbl_val, int str_count, const int *str_num,
                                const char *const *str_val, int *status) {
  int st = 0;
  if (int_count < 0 || long_count < 0 || dbl_count < 0 || str_count < 0)
    st = KLVERR_BAD_ARGUMENT;
  else if ((int_count && (!int_num || !int_val)) || (long_count && (!long_num || !long_val)) ||
           (dbl_count && (!dbl_num || !dbl_val)) || (str_count && (!str_num || !str_val)))
    st = KLVERR_NULL_POINTER;
  if (st) {
    if (status) *status = st;
    return nullptr;
  }
  const int64_t total = int64_t(int_count) + long_count + dbl_count + str_count;
  param_set *s = paramset_create(env, total > INT_MAX ? INT_MAX : int(total), 1, &st);
  for (int k = 0; !st && k < int_count; ++k) {
    int type = 0;
    if (param_type(int_num[k], &type) == 0 && type == PARAM_TYPE_LONG)
      st = paramset_add_long(env, s, int_num[k], int_val[k]);
    else
      st = paramset_add_int(env, s, int_num[k], int_val[k]);
  }
  for (int k = 0; !st && k < long_count; ++k) st = paramset_add_long(env, s, long_num[k], long_val[k]);
  for (int k = 0; !st && k < dbl_count; ++k) st = paramset_add_dbl(env, s, dbl_num[k], dbl_val[k]);
  for (int k = 0; !st && k < str_count; ++k) st = paramset_add_str(env, s, str_num[k], str_val[k]);
  if (st) paramset_free(env, &s);
  if (status) *status = st;
  return s;
}

// ---------------------------------------------------------------- entries

int paramset_add_int(klvenv *env, param_set *set, int number, int value) {
  return set ? list_add(env, ints(set), number, value) : KLVERR_BAD_ARGUMENT;
}
int paramset_add_long(klvenv *env, param_set *set, int number, int64_t value) {
  return set ? list_add(env, longs(set), number, value) : KLVERR_BAD_ARGUMENT;
}
int paramset_add_dbl(klvenv *env, param_set *set, int number, double value) {
  return set ? list_add(env, dbls(set), number, value) : KLVERR_BAD_ARGUMENT;
}
int paramset_add_str(klvenv *env, param_set *set, int number, const char *value) {
  return set ? add_str(env, set, number, value) : KLVERR_BAD_ARGUMENT;
}
int paramset_put_int(klvenv *env, param_set *set, int number, int value) {
  return set ? list_put(env, ints(set), number, value) : KLVERR_BAD_ARGUMENT;
}
int paramset_put_long(klvenv *env, param_set *set, int number, int64_t value) {
  return set ? list_put(env, longs(set), number, value) : KLVERR_BAD_ARGUMENT;
}
int paramset_put_dbl(klvenv *env, param_set *set, int number, double value) {
  return set ? list_put(env, dbls(set), number, value) : KLVERR_BAD_ARGUMENT;
}

int paramset_merge(klvenv *env, param_set *target, const param_set *source) {
  if (!source) return 0;
  if (!target) return KLVERR_BAD_ARGUMENT;
  if (target == source) {
    // Appending a set to itself: merge from a copy, since the lists grow.
    int st = 0;
    param_set *c = paramset_copy(env, source, &st);
    if (!c) return st ? st : KLVERR_NO_MEMORY;
    st = paramset_merge(env, target, c);
    paramset_free(env, &c);
    return st;
  }
  for (int k = 0; k < source->int_count; ++k)
    if (int st = paramset_add_int(env, target, source->int_num[k], source->int_val[k])) return st;
  for (int k = 0; k < source->long_count; ++k)
    if (int st = paramset_add_long(env, target, source->long_num[k], source->long_val[k])) return st;
  for (int k = 0; k < source->dbl_count; ++k)
    if (int st = paramset_add_dbl(env, target, source->dbl_num[k], source->dbl_val[k])) return st;
  for (int k = 0; k < source->str_count; ++k)
    if (int st = paramset_add_str(env, target, source->str_num[k], source->str_val[k])) return st;
  return 0;
}

bool paramset_contains(const param_set *set, int number) {
  if (!set) return false;
  return list_contains(set->int_num, set->int_count, number) ||
         list_contains(set->long_num, set->long_count, number) ||
         list_contains(set->dbl_num, set->dbl_count, number) ||
         list_contains(set->str_num, set->str_count, number);
}

bool paramset_find_int(const param_set *set, int number, int *value) {
  if (!set) return false;
  for (int k = 0; k < set->int_count; ++k) {
    if (set->int_num[k] == number) {
      if (value) *value = set->int_val[k];
      return true;
    }
  }
  return false;
}

int64_t paramset_count(const param_set *set) {
  if (!set) return 0;
  return int64_t(set->int_count) + set->long_count + set->dbl_count + set->str_count;
}

void paramset_clear(param_set *set) {
  if (!set) return;
  set->int_count = set->long_count = set->dbl_count = set->str_count = 0;
}

// ---------------------------------------------------------------- use

int paramset_apply(klvenv *env, const param_set *set) {
  if (!set) return 0;
  for (int k = 0; k < set->int_count; ++k)
    if (set->int_num[k] != P_SKIPPED)
      if (int st = param_set_int(env, set->int_num[k], set->int_val[k])) return st;
  for (int k = 0; k < set->long_count; ++k)
    if (set->long_num[k] != P_SKIPPED)
      if (int st = param_set_long(env, set->long_num[k], set->long_val[k])) return st;
  for (int k = 0; k < set->dbl_count; ++k)
    if (set->dbl_num[k] != P_SKIPPED)
      if (int st = param_set_dbl(env, set->dbl_num[k], set->dbl_val[k])) return st;
  for (int k = 0; k < set->str_count; ++k)
    if (set->str_num[k] != P_SKIPPED)
      if (int st = param_set_str(env, set->str_num[k], set->str_val[k])) return st;
  return 0;
}

int paramset_apply_remote(KLVENVptr env, const param_set *set) {
  if (!set) return 0;
  for (int k = 0; k < set->int_count; ++k)
    if (int st = KLVsetintparam(env, set->int_num[k], set->int_val[k])) return st;
  for (int k = 0; k < set->long_count; ++k)
    if (int st = KLVsetlongparam(env, set->long_num[k], set->long_val[k])) return st;
  for (int k = 0; k < set->dbl_count; ++k)
    if (int st = KLVsetdblparam(env, set->dbl_num[k], set->dbl_val[k])) return st;
  for (int k = 0; k < set->str_count; ++k)
    if (int st = KLVsetstrparam(env, set->str_num[k], set->str_val[k])) return st;
  return 0;
}

// Short name of a parameter for printing: "" for a hidden one, the number for
// one that is not in the table.
static const char *print_name(int number, char (&buf)[16]) {
  const param_desc *d = param_lookup(number);
  if (d) return d->short_name ? d->short_name : "";
  snprintf(buf, sizeof buf, "%d", number);
  return buf;
}

void paramset_print(klvenv *env, const param_set *set) {
  if (!set || !env) return;
  klvchannel *ch = env->chan_results;
  char buf[16];
  for (int k = 0; k < set->int_count; ++k)
    msg_printf(env, ch, "%s  %d\n", print_name(set->int_num[k], buf), set->int_val[k]);
  for (int k = 0; k < set->long_count; ++k)
    msg_printf(env, ch, "%s  %lld\n", print_name(set->long_num[k], buf),
               static_cast<long long>(set->long_val[k]));
  for (int k = 0; k < set->dbl_count; ++k)
    msg_printf(env, ch, "%s  %f\n", print_name(set->dbl_num[k], buf), set->dbl_val[k]);
  for (int k = 0; k < set->str_count; ++k)
    msg_printf(env, ch, "%s  %s\n", print_name(set->str_num[k], buf), set->str_val[k]);
}

int paramset_write_xml(klvenv *env, const param_set *set, klvchannel *ch, const char *prefix) {
  if (!set) return 0;
  const char *p = prefix ? prefix : "";
  for (int k = 0; k < set->int_count; ++k) {
    const int r =
        set->int_num[k] == P_THREADS
            ? msg_printf(env, ch, "    <param name=\"threads\" value=\"%d\"/>\n", set->int_val[k])
            : msg_printf(env, ch, "    <param name=\"%s%d\" value=\"%d\"/>\n", p, set->int_num[k],
                         set->int_val[k]);
    if (r < 0) return 0;
  }
  for (int k = 0; k < set->long_count; ++k)
    if (msg_printf(env, ch, "    <param name=\"%s%d\" value=\"%lld\"/>\n", p, set->long_num[k],
                   static_cast<long long>(set->long_val[k])) < 0)
      return 0;
  for (int k = 0; k < set->dbl_count; ++k)
    if (msg_printf(env, ch, "    <param name=\"%s%d\" value=\"%f\"/>\n", p, set->dbl_num[k],
                   set->dbl_val[k]) < 0)
      return 0;
  for (int k = 0; k < set->str_count; ++k)
    if (msg_printf(env, ch, "    <param name=\"%s%d\" value=\"%s\"/>\n", p, set->str_num[k],
                   set->str_val[k]) < 0)
      return 0;
  return 0;
}
