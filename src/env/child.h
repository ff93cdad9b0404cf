// Child environments, clones, clone arrays and parameter snapshots.
//
// A child environment lives on its parent's object list: it shares the
// parent's allocator, API-call mutex, current worker and current
// deterministic clock, starts from the default parameter values apart from a
// fixed list of inherited ones, and hands its flags and lock-wait time back to
// the parent when it is destroyed.  A clone also copies all six parameter
// blocks; a clone array gives every worker of a parallel solve a clone with a
// clock, thread number and random seed of its own.
#pragma once

struct klvenv;

// A clone array: one block holding this header followed by the slots.
struct env_clone_set {
  klvenv **clones;
  int count;
};

// Child of the parent with default parameters apart from the inherited ones.
// On failure the error is reported on the parent and *status receives the
// code negated (already printed).
klvenv *env_create_child(klvenv *parent, int thread_safe, int *status);
// A child that also copies the parent's parameter blocks.  With keep_callbacks
// it keeps the parent's legacy callbacks (kind 0), otherwise they are removed
// (kind 2); with copy_context it starts with a copy of the parent's generic
// callback context.
klvenv *env_clone(klvenv *parent, int keep_callbacks, int thread_safe, int copy_context,
                  int *status);
// Unlinks the child from the parent's list and destroys it; nulls the holder.
void env_close_child(klvenv *parent, klvenv **holder);

// Copies the six parameter blocks whole.
void env_copy_params(klvenv *to, const klvenv *from);
// Copies the numerical tolerances and the settings that go with them.
void env_copy_tolerances(klvenv *to, const klvenv *from);

// Builds count clones for the workers of a parallel solve (an array already
// held is freed first); 0, 1001 when the array cannot be allocated, 1003 for
// a negative count, or the first failing clone's status (negated: reported on
// the parent).  The holder is null on failure.
int env_clone_array(klvenv *parent, int count, env_clone_set **holder);
// Destroys the clones, raises the parent's clock to the largest clone
// counter, frees the array and nulls the holder.
void env_free_clone_array(klvenv *parent, env_clone_set **holder);

// Parameter snapshots (declared with the environment): env_params_save,
// env_params_restore and env_params_discard in env/env.h.
