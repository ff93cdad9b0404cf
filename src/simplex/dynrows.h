// Dynamic rows of the dual simplex: on problems with many more rows than
// columns, rows whose logical is basic well inside its bounds are taken out
// through the problem's disabled-row record and brought back when violated.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;

struct dual_dynrows {
  int state;  // 4 created, 3 taken out but not in force, 1 active
  int busy;
  int disabled;
  int active;
};

// Starts dynamic rows for a run; 0 or an error.  Leaves no record (inactive)
// when the problem does not qualify or the disabled-row machinery is absent.
int dynrows_start(klvenv *env, klvlp *lp);
int dynrows_is_active(const klvlp *lp);
void dynrows_end(klvenv *env, klvlp *lp);
void dynrows_free(klvenv *env, klvlp *lp);
int dynrows_remove(klvenv *env, klvlp *lp, int *count);
void dynrows_note_changes(klvlp *lp, int count, const int *positions);
int dynrows_on_phase_change(klvenv *env, klvlp *lp);
int dynrows_add_when_stuck(klvenv *env, klvlp *lp, int *added);
int dynrows_update(klvenv *env, klvlp *lp);
