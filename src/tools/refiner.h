// The block the conflict refiner keeps with a problem.
#pragma once

struct klvenv;

struct refiner_block {
  int count;
  int *groups;      // owned
  double *values;   // owned
};

void refiner_free_block(klvenv *env, refiner_block **holder);
