// Parameter table, value blocks and per-type methods.
#pragma once
#include <cstdint>
#include <cstdio>

#include "params_layout.h"  // generated from params.tbl

struct klvenv;

enum param_block_id : int {
  PARAM_BLOCK_GENERAL = 0,
  PARAM_BLOCK_MIP = 1,
  PARAM_BLOCK_BARRIER = 2,
  PARAM_BLOCK_QP = 3,
  PARAM_BLOCK_NETWORK = 4,
  PARAM_BLOCK_BENDERS = 5,
};

// Type word: low four bits the type, then flags.
enum : int {
  PARAM_TYPE_INT = 1,
  PARAM_TYPE_DOUBLE = 2,
  PARAM_TYPE_STRING = 3,
  PARAM_TYPE_LONG = 4,
  PARAM_TYPE_MASK = 0x0f,
  PARAM_HIDDEN = 0x10,
  PARAM_SYMBOLIC_MIN = 0x20,
  PARAM_SYMBOLIC_MAX = 0x40,
  PARAM_SYMBOLIC_DEFAULT = 0x80,
};
constexpr int PARAM_STRING_CAPACITY = 512;  // 511 characters and the NUL

struct param_desc;

// Per-type operations; every operation takes the descriptor and the environment first.
struct param_methods {
  int (*info)(const param_desc *d, klvenv *env, void *dflt, void *min, void *max);
  int (*get)(const param_desc *d, klvenv *env, void *out);
  int (*set)(const param_desc *d, klvenv *env, const void *value);
  void (*set_default)(const param_desc *d, klvenv *env);
  void (*set_min)(const param_desc *d, klvenv *env);
  void (*set_max)(const param_desc *d, klvenv *env);
  int (*is_default)(const param_desc *d, klvenv *env, const void *value);
  int (*set_if_default)(const param_desc *d, klvenv *env, const void *compare,
                        const void *value, int *changed);
};
extern const param_methods param_methods_int;
extern const param_methods param_methods_long;
extern const param_methods param_methods_double;
extern const param_methods param_methods_string;

struct param_desc {
  int number;
  int typeword;
  param_block_id block;
  int slot;
  const char *short_name;
  const char *long_name;
  const param_methods *methods;
  int imin, imax, idef;
  int64_t lmin, lmax, ldef;
  double dmin, dmax, ddef;
  const char *sdef;
};

// Value blocks.  Besides the parameter values they hold settings that are no
// parameters but travel with them when blocks are copied (callbacks, hooks).
struct cb_funcpair {
  void *fn;
  void *handle;
};
struct cb_node_record {
  void *words[4];
};

struct param_block_general {
  FILE *logfile;  // log file set by stream (KLVsetlogfile)
  volatile int *terminate_flag;        // KLVsetterminate
  volatile int *async_terminate_flag;  // KLVEsetasyncterminate
  volatile int *py_terminate_flag;     // KLVEsetpyterminate
  cb_funcpair lp_callback;
  cb_funcpair tuning_callback;
  cb_funcpair prof_callback;
  cb_funcpair modelasst;  // reporter and its state
  char record_db_name[64];
  param_values_general v;
};
struct param_block_mip {
  cb_funcpair mip_callback;
  cb_funcpair info_callback;
  cb_funcpair mip_internal;
  cb_funcpair branch;
  cb_funcpair branch_nosoln;
  cb_funcpair lazy;
  cb_funcpair usercut;
  cb_funcpair heuristic;
  cb_funcpair incumbent;
  cb_funcpair solve;
  cb_node_record node;
  cb_node_record delete_node;
  param_values_mip v;
};
struct param_block_barrier {
  param_values_barrier v;
};
struct param_block_qp {
  param_values_qp v;
};
struct param_block_network {
  cb_funcpair net_callback;
  param_values_network v;
};
struct param_block_benders {
  param_values_benders v;
};

extern const param_desc param_table[];          // PARAM_TABLE_SIZE entries, ascending by number
extern const param_desc *const param_by_short[];  // public ones, strcmp order of short names
extern const param_desc *const param_by_long[];   // public ones, strcmp order of long names

const param_desc *param_lookup(int number);

// Slots of a parameter's value in an environment.
int32_t *param_int_slot(const klvenv *env, const param_desc *d);
int64_t *param_long_slot(const klvenv *env, const param_desc *d);
double *param_dbl_slot(const klvenv *env, const param_desc *d);
char *param_str_slot(const klvenv *env, const param_desc *d);

// Internal reads of the current value by number (the number must name a
// parameter of that type; this is checked in debug builds only).
int param_int(const klvenv *env, int number);
int64_t param_long(const klvenv *env, int number);
double param_dbl(const klvenv *env, int number);
const char *param_str(const klvenv *env, int number);

// Copies one parameter's stored value from one environment to another.
void param_copy_value(klvenv *to, const klvenv *from, int number);

// Resolve a symbolic bound or default of an int parameter.
int param_resolve_symbolic(const klvenv *env, int value);

// Reset every parameter to its default (all = 0 keeps the kept set).
int param_reset_all(klvenv *env, int all);
// Read a parameter file into the environment.
int paramfile_read_path(klvenv *env, const char *path);

// ---------------------------------------------------------------------------
// Access by number and name.  Every operation answers KLVERR_BAD_PARAM_NUM
// (1013) for a number that is not in the table or names a parameter of another
// type, unless stated otherwise.  String outputs need PARAM_STRING_CAPACITY
// bytes.  None of these reports; the API layer does.

// Typed operations by number.
int param_info_int(klvenv *env, int number, int *dflt, int *min, int *max);
int param_info_long(klvenv *env, int number, int64_t *dflt, int64_t *min, int64_t *max);
int param_info_dbl(klvenv *env, int number, double *dflt, double *min, double *max);
int param_info_str(klvenv *env, int number, char *dflt);
int param_get_int(klvenv *env, int number, int *out);
int param_get_long(klvenv *env, int number, int64_t *out);
int param_get_dbl(klvenv *env, int number, double *out);
int param_get_str(klvenv *env, int number, char *out);
// Setters: range and compatibility checks of the type methods; param_set_int
// also carries the side effects of the screen-output, recording and random-seed
// parameters.  param_set_str refuses control characters in the CPU mask (1236).
int param_set_int(klvenv *env, int number, int value);
int param_set_long(klvenv *env, int number, int64_t value);
int param_set_dbl(klvenv *env, int number, double value);
int param_set_str(klvenv *env, int number, const char *value);
// Set only while the compared value (null: the stored one) equals the default;
// *changed (optional) tells whether a value was stored.  A number of another
// type changes nothing and answers 0.
int param_set_int_if_default(klvenv *env, int number, const int *compare, int value, int *changed);
int param_set_long_if_default(klvenv *env, int number, const int64_t *compare, int64_t value,
                              int *changed);
int param_set_dbl_if_default(klvenv *env, int number, const double *compare, double value,
                             int *changed);
bool param_is_default_dbl(klvenv *env, int number, double value);
int param_set_to_max(klvenv *env, int number);
bool param_current_is_default(klvenv *env, int number);

// Names and types.
int param_number_by_name(const char *name, int *number);            // 1028 when unknown
int param_short_name(int number, char *buffer, int64_t size);       // "" for a hidden one
int param_long_name(int number, char *buffer, int64_t size);        // "" for a hidden one
int param_type(int number, int *type);                              // 1..4 into *type
int param_is_hidden(int number);                                    // 0, 1 or 1013
bool param_is_cpumask(int number);
int param_is_encoded_str(klvenv *env, int number, int *out);

// Resetting to the defaults.  With all = 0 the screen-output, time-limit,
// tuning and random-seed settings are kept.  Fixed parameters are never reset.
int param_reset_all(klvenv *env, int all);
int param_reset_all_api(klvenv *env);
int param_reset_for_tuning(klvenv *env);

// Changed parameters.  param_list_changed: public, not fixed, not 1053;
// param_list_nondefault also lists hidden and fixed ones (never 1053).  The
// first `space` numbers are stored; *surplus = space - total; 1207 when negative.
int param_list_changed(klvenv *env, int *count, int *numbers, int space, int *surplus);
int param_list_nondefault(klvenv *env, int *count, int *numbers, int space, int *surplus);

// Fixed parameters (KLVEfixparam): invisible to the API from then on.
int param_fix(klvenv *env, int number);
bool param_is_fixed(const klvenv *env, int number);
void param_fixed_free(klvenv *env);  // environment destruction

// Adapters of the exported operations: numbers outside 1001..5999 give 1013;
// int and 64-bit parameters convert into each other.
int param_api_set_int(klvenv *env, int number, int value);
int param_api_set_long(klvenv *env, int number, int64_t value);
int param_api_set_dbl(klvenv *env, int number, double value);
int param_api_set_str(klvenv *env, int number, const char *value);
int param_api_get_int(klvenv *env, int number, int *out);
int param_api_get_long(klvenv *env, int number, int64_t *out);
int param_api_get_dbl(klvenv *env, int number, double *out);
int param_api_get_str(klvenv *env, int number, char *out);
int param_api_info_int(klvenv *env, int number, int *dflt, int *min, int *max);
int param_api_info_long(klvenv *env, int number, int64_t *dflt, int64_t *min, int64_t *max);
int param_api_info_dbl(klvenv *env, int number, double *dflt, double *min, double *max);
int param_api_info_str(klvenv *env, int number, char *dflt);
int param_api_name(klvenv *env, int number, char *buffer, int64_t size);
int param_api_number(klvenv *env, const char *name, int *number);
int param_api_type(klvenv *env, int number, int *type);

// Display settings that silent sub-solves save and restore: the hidden 1043,
// simplex, barrier, network and sifting display.
struct param_display_state {
  int values[5];
};
void param_display_state_clear(param_display_state *record);

// ---------------------------------------------------------------------------
// Parameter files.  Writers list the parameters that differ from their
// defaults under the header "KALVO Parameter File Version <version>"; readers
// parse a whole file into a parameter set, try every value and then replace
// the environment's configuration, or leave it unchanged on any failure.
// Statuses of failures that printed their message (with a line number or a
// file name) are returned negated.
struct param_set;
struct chan_file;
struct klvchannel;
struct klviodevice;

int paramfile_write_path(klvenv *env, const char *path);  // KLVwriteparam
int paramfile_write(klvenv *env, const char *path);       // KLVEwriteparam
int paramfile_write_dev(klvenv *env, const char *name, klviodevice *device);
// Lines of the changed parameters on a message channel (no header); name kind
// 0 short, 1 long names; the listed numbers are left out.
int param_display_nondefault(klvenv *env, klvchannel *ch, int name_kind, int nskip,
                             const int *skip);
// Parses an open channel into a new set (*out, freed first); `name` serves the
// messages.
int paramfile_read(klvenv *env, const char *name, chan_file *ch, param_set **out);
int paramfile_read_path(klvenv *env, const char *path);  // KLVreadcopyparam
int paramfile_read_buffer(klvenv *env, const char *name, const void *buffer, int64_t length);
int paramfile_read_into_set(klvenv *env, const char *path, param_set **out);
