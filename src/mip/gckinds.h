// Registry of the kinds of general constraints and set-variable constraints.
#pragma once

struct klvenv;
struct gc_kind_ops;

int gc_register_kinds(klvenv *env);
void gc_unregister_kinds(klvenv *env);
