// Perturbed problem writers: a SAV file of the problem with its column
// bounds randomly relaxed (primal) or its objective randomly perturbed
// (dual) by up to epsilon, drawn from the environment's generator restarted
// from its seed.  The problem and the generator's state are unchanged
// afterwards.  With a device the name only chooses the compression.
#pragma once

#include "kalvo.h"

struct klvenv;
struct klvlp;

int perturb_write_primal(klvenv *env, klvlp *lp, const char *filename, double eps);
int perturb_write_primal_dev(klvenv *env, klvlp *lp, const char *name, KLVIODEVICE *dev, double eps);
int perturb_write_dual(klvenv *env, klvlp *lp, const char *filename, double eps);
int perturb_write_dual_dev(klvenv *env, klvlp *lp, const char *name, KLVIODEVICE *dev, double eps);
