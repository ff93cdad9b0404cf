// Parameter sets: detached lists of parameter settings by type, applied to an
// environment as a whole.  The parameter-file reader, the tuning tool and the
// distributed-MIP configuration build them.
#pragma once
#include <cstdint>

#include "kalvo.h"

struct klvenv;
struct klvchannel;

struct param_set {
  int int_count, int_cap;
  int *int_num;
  int *int_val;
  int long_count, long_cap;
  int *long_num;
  int64_t *long_val;
  int dbl_count, dbl_cap;
  int *dbl_num;
  double *dbl_val;
  int str_count, str_cap;
  int *str_num;
  const char **str_val;  // each points into `text`
  char *text;            // every string value with its NUL, back to back
  int64_t text_used, text_cap;
};

// Lists get room for max(capacity, 1) entries, the text max(text_capacity, 1)
// bytes.  Null with *status = 1001 when memory runs out.
param_set *paramset_create(klvenv *env, int capacity, int64_t text_capacity, int *status);
void paramset_free(klvenv *env, param_set **holder);
param_set *paramset_copy(klvenv *env, const param_set *set, int *status);
// A set of the given settings; int numbers that name 64-bit parameters go to
// the 64-bit list.  Counts below 0 give 1003.
param_set *paramset_from_arrays(klvenv *env, int int_count, const int *int_num,
                                const int *int_val, int long_count, const int *long_num,
                                const int64_t *long_val, int dbl_count, const int *dbl_num,
                                const double *dbl_val, int str_count, const int *str_num,
                                const char *const *str_val, int *status);

// Appending (a number may occur more than once) and replacing the first entry
// with that number.
int paramset_add_int(klvenv *env, param_set *set, int number, int value);
int paramset_add_long(klvenv *env, param_set *set, int number, int64_t value);
int paramset_add_dbl(klvenv *env, param_set *set, int number, double value);
int paramset_add_str(klvenv *env, param_set *set, int number, const char *value);
int paramset_put_int(klvenv *env, param_set *set, int number, int value);
int paramset_put_long(klvenv *env, param_set *set, int number, int64_t value);
int paramset_put_dbl(klvenv *env, param_set *set, int number, double value);
int paramset_merge(klvenv *env, param_set *target, const param_set *source);

bool paramset_contains(const param_set *set, int number);
bool paramset_find_int(const param_set *set, int number, int *value);
int64_t paramset_count(const param_set *set);
void paramset_clear(param_set *set);

// Applies int, 64-bit, double and string entries in this order through the
// setters (parameter 1053 skipped); the first failure ends the application.
int paramset_apply(klvenv *env, const param_set *set);
// The same through an environment handle's own dispatch table.
int paramset_apply_remote(KLVENVptr env, const param_set *set);
void paramset_print(klvenv *env, const param_set *set);
int paramset_write_xml(klvenv *env, const param_set *set, klvchannel *ch, const char *prefix);
