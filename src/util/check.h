// Environment and problem checks, and the environment's random numbers.
#pragma once
#include <cstdint>

struct klvenv;

// Non-zero when the environment is non-null, has its general parameter block
// and its second self pointer equals it.
bool env_is_valid(const klvenv *env);

// Objects handed to env_check begin with their own self pointer followed by
// the root environment that owns them.
struct env_owned_object_head {
  void *self;
  klvenv *owner;
};

int env_check(klvenv *env, const void *object);

int range_check(klvenv *env, const char *api_name, int64_t begin, int64_t end, int64_t low,
                int64_t high);
const char *util_colname_or_default(char **names, int64_t count, int64_t j, char *buffer);
const char *util_rowname_or_default(char **names, int64_t count, int64_t i, char *buffer);

// Pseudo-random numbers: one 64-bit linear congruential generator per environment.
double random_next(klvenv *env);
void random_fill(klvenv *env, int64_t n, double *values);
int random_next_int31(klvenv *env);
int64_t random_next_int62(klvenv *env);
int random_state_next_int31(uint64_t *state);
int64_t random_state_next_int62(uint64_t *state);
int random_state_next_15bit(uint64_t *state);
uint64_t random_get_state(klvenv *env, uint64_t *out);
void random_set_state(klvenv *env, uint64_t word);
void random_reset(klvenv *env);
// One step of the generator on a word.
inline uint64_t random_step(uint64_t s) {
  return s * 6364136223846793005ULL + 1442695040888963407ULL;
}

// ---------------------------------------------------------------- problem checks
struct klvlp;

// The environment steps of env_check with the problem; then 1009 for a
// problem that is not valid and 1023 for one of a fixed type; otherwise the
// environment status (0 or 1804).
int env_check_lp_change(klvenv *env, const klvlp *lp);
// The environment steps, then the problem resolved to the one that holds its
// data (a fixed type to its fixed sub-problem, through *out); 1009 when none.
int env_check_lp_query(klvenv *env, const klvlp *lp, klvlp **out);
// Brings a problem's stored form up to date: merges pending additions, builds
// the range columns and the slack list when they are stale, and does the
// same down the chain of presolved problems.  Does not test the handle.
int problem_check(klvenv *env, klvlp *lp);
