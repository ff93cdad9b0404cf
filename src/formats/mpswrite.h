// The MPS writer: a problem object as an MPS text file (linear data,
// integer markers, bounds with semi-continuous columns, ranges, user cuts and
// lazy constraints).  The file always states a minimization.
//
// Every name written is a single token that reads back as itself: a name with
// blanks or other bytes that are no name characters, one beginning with '$',
// one longer than 255 bytes, one that the file encoding cannot hold, and a
// repeat of an earlier name of the same kind are written in a repaired form
// (with a warning), so that the file reads back with the same structure.
#pragma once

#include "kalvo.h"

struct klvenv;
struct klvlp;
struct chan_file;

// With a device the file goes to it and the name only chooses the
// compression; without, the name is the path.  generic: default names for
// every kind of object and the objective row "obj".
int mps_write_problem(klvenv *env, klvlp *lp, const char *name, KLVIODEVICE *dev, int generic);
int mps_write_file(klvenv *env, klvlp *lp, const char *path);
int mps_write_generic_file(klvenv *env, klvlp *lp, const char *path);
int mps_write_dev(klvenv *env, klvlp *lp, const char *name, KLVIODEVICE *dev);
int mps_write_generic_dev(klvenv *env, klvlp *lp, const char *name, KLVIODEVICE *dev);

// The dual of a continuous linear program as an MPS file (always a
// minimization).  Columns fixed by equal finite bounds are taken out; the
// constant this removes from the dual's objective is stored in *objshift
// whenever the dual is formed.  With a device the name only chooses the
// compression (it may be null).
int mps_write_dual(klvenv *env, klvlp *lp, chan_file *ch, double *objshift);
int mps_dual_write_file(klvenv *env, klvlp *lp, const char *path, double *objshift);
int mps_dual_write_dev(klvenv *env, klvlp *lp, const char *name, KLVIODEVICE *dev, double *objshift);
