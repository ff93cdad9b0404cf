// Tests on the special ordered sets of a problem that presolve asks for.
#pragma once

struct klvlp;
struct detclock;

// 1 when some set of type '1' has only binary members (column type 'B'); 0
// otherwise and for a problem without sets.  Charges 2 units per member
// scanned and 2 per set passed before the answer.
int sos_has_binary_sos1(const klvlp *lp, detclock *clock);
