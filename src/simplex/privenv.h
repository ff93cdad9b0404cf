// A private environment for the length of one solve.  Drivers that change
// parameters for their working solves (sifting, concurrent optimization,
// strong branching) do so on a clone of the caller's environment, never on
// the caller's own parameter blocks: the caller's settings stay exactly as
// they were while the solve runs, whoever reads them.  The clone writes on
// the caller's channels, shares its allocator, clock, limits and terminate
// checks, and hands back every problem object made on it when it is closed.
#pragma once

struct klvenv;
struct klvchannel;

struct splx_private_env {
  klvenv *parent;
  klvenv *env;  // the clone (null when not open)
  klvchannel *own[4];
};

// 0, or the clone's failure (negated: already reported on the parent).
int splx_private_env_open(klvenv *parent, splx_private_env *p);
void splx_private_env_close(splx_private_env *p);

// Points an environment's four channels at another environment's channels
// (saving its own in own[4]) and puts them back.
void splx_env_borrow_channels(klvenv *env, klvenv *from, klvchannel *own[4]);
void splx_env_return_channels(klvenv *env, klvchannel *const own[4]);

// The same as a scope.
struct splx_private_scope {
  splx_private_env p{};
  int status = 0;
  explicit splx_private_scope(klvenv *parent) { status = splx_private_env_open(parent, &p); }
  ~splx_private_scope() { splx_private_env_close(&p); }
  klvenv *env() const { return p.env; }
  splx_private_scope(const splx_private_scope &) = delete;
  splx_private_scope &operator=(const splx_private_scope &) = delete;
};
