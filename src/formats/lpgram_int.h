// The grammar-driven LP reader: its scanner (tokens of the stricter form of
// the LP format, longest match with the earlier rule winning ties) and the
// state the parser works on.
#pragma once
#include <cstdint>

struct klvenv;
struct chan_file;

enum lpg_token_code : int {
  LPT_EOF = 0,
  LPT_END = 258,
  LPT_SUBJECT_TO = 259,
  LPT_LAZY = 260,
  LPT_USERCUTS = 261,
  LPT_BOUNDS = 262,
  LPT_GENERAL = 263,
  LPT_BINARY = 264,
  LPT_SEMI = 265,
  LPT_SOS = 266,
  LPT_S1 = 267,
  LPT_S2 = 268,
  LPT_PWL = 269,
  LPT_NEWLINE = 270,
  LPT_LE = 271,
  LPT_GE = 272,
  LPT_INF = 273,
  LPT_NEGINF = 274,
  LPT_FREE = 275,
  LPT_EQ = 276,
  LPT_MINUS = 277,
  LPT_PLUS = 278,
  LPT_TIMES = 279,
  LPT_LBRACKET = 280,
  LPT_RBRACKET_HALF = 281,
  LPT_RBRACKET = 282,
  LPT_SQUARE = 283,
  LPT_BAD_CHAR = 284,
  LPT_OBJSENSE = 285,
  LPT_NUMBER = 286,
  LPT_NAME = 287,
  LPT_LABEL = 288,
  LPT_TERM = 289,
  LPT_SOS_ENTRY = 290,
  LPT_INDICATOR = 291,
  LPT_POINT = 292,
  LPT_FATAL = -1,
};

// Longest token kept in the input buffer (a longer one is a fatal error).
constexpr int64_t LPG_MAX_TOKEN = (int64_t)1 << 28;
constexpr int LPG_NEAR_MAX = 48;

struct lpg_token {
  int code;
  int64_t line;  // line on which the token begins
  double v1;     // number, coefficient, weight or x
  double v2;     // y of a point
  int ival;      // objective sense; 1 when an indicator is complemented
  int arrow;     // indicator arrow kind 1 "->", 2 "<-", 3 "<->"
  int bad;       // the number could not be converted
  char *name;    // name of a name, term, label, entry or indicator (NUL-terminated)
  int64_t namelen;
  char near_text[LPG_NEAR_MAX + 8];  // start of the token text, for messages
};

struct lpg_scanner {
  klvenv *env;
  chan_file *ch;
  unsigned char *buf;
  int64_t cap, start, end;
  bool eof;
  int read_status;  // first failed channel read
  int second;       // after SOS or PWL
  int64_t line;
  int fatal;
  char fatal_msg[128];
  char *namebuf;  // storage of lpg_token::name
  int64_t namecap;
  char *numbuf;  // NUL-terminated copy of a number for the conversion
  int64_t numcap;
};

int lpg_scan_init(lpg_scanner &s, klvenv *env, chan_file *ch);
void lpg_scan_free(lpg_scanner &s);
// Next token into t; its code, or LPT_FATAL after a fatal scanner error.
int lpg_scan_next(lpg_scanner &s, lpg_token &t);
