// Deterministic synchronisation points of a parallel MIP root: the searches
// that run beside each other meet, one at a time and in team order, to
// exchange what they learned through one shared record.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;
struct mip_search;
struct thr_team;

// Directions (bits of mipsync_settings::direction).
enum : int { MIPSYNC_GIVE = 1, MIPSYNC_TAKE = 2 };
// Items (bits of mipsync_settings::items).
enum : int {
  MIPSYNC_INCUMBENTS = 1,
  MIPSYNC_COLUMN_BOUNDS = 2,
  MIPSYNC_BEST_BOUND = 4,  // and the exchange slots
  MIPSYNC_COUNTERS = 8,
  MIPSYNC_CUTS = 16,
  MIPSYNC_PENDING_TO_SEARCH = 32,
  MIPSYNC_PENDING_TO_SHARED = 64,
};

constexpr int MIPSYNC_ABORT = 114;  // KLVMIP_ABORT_INFEAS

struct mipsync_ctx {
  klvenv *env;
  klvlp *problem;        // the problem the searches solve
  thr_team *lock;        // taken with lock_det_acquire
  mip_search *shared;    // clone of the main search record
  void *tree_stats;      // copy of the main search's tree statistics
  void *cut_pool;        // shared cut pool
  double slot_a;         // written by a main-side search
  double slot_b;         // written by an auxiliary-side search
  int abort;
};

struct mipsync_settings {
  int direction;
  int items;
  uint64_t interval;  // counter units; 0 = every call
  uint64_t last;      // caller's counter at the last synchronisation
  int force;
  int aux_side;
  int main_side;
  int first_cut;
  mip_search *search;  // a search record of the settings' own, or none
};

mipsync_ctx *mipsync_ctx_create(klvenv *env, klvlp *shared_problem, thr_team *lock,
                                mip_search *main_search, int *status);
void mipsync_ctx_free(klvenv *env, mipsync_ctx **holder);
mipsync_settings *mipsync_settings_create(klvenv *env, klvlp *problem, int *status);
void mipsync_settings_free(klvenv *env, mipsync_settings **holder);

int mipsync_get_items(const mipsync_settings *s);
void mipsync_set_items(mipsync_settings *s, int items);
void mipsync_set_force(mipsync_settings *s, int force);
void mipsync_set_aux_side(mipsync_settings *s, int value);
void mipsync_set_main_side(mipsync_settings *s, int value);
void mipsync_set_first_cut(mipsync_settings *s, int value);
void mipsync_set_interval(mipsync_settings *s, uint64_t interval);

// Exchange of the two values of a search through the slots, under the lock:
// taking gives the partner's value (slot B for the main side, else slot A for
// the auxiliary side); giving stores the own value (slot A for the main side,
// else slot B for the auxiliary side).
void mipsync_take_partner_value(const mipsync_ctx *ctx, const mipsync_settings *s,
                                double *partner);
void mipsync_give_own_value(mipsync_ctx *ctx, const mipsync_settings *s, double own);

// A synchronisation point: 0, 113 or 114 (abort), or an error.
int mipsync_point(klvenv *env, mipsync_ctx *ctx, mip_search *search, klvlp *search_problem,
                  void *heur_node_ctx, mipsync_settings *settings, klvlp *orig_problem,
                  int abort_request);
