// Parameter table, per-type methods and access by number and name.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "env/env.h"
#include "env/msg.h"
#include "env/params.h"
#include "kalvo.h"
#include "support/env_fixture.h"

int rec_db_create(klvenv *env) __attribute__((weak));

namespace {

int type_of(const param_desc &d) { return d.typeword & PARAM_TYPE_MASK; }

using ParamsTest = kalvo_test::EnvTest;

// ---------------------------------------------------------------- the table

TEST(ParamTable, AscendingNumbersAndSortedNameIndexes) {
  int hidden = 0;
  for (int k = 0; k < PARAM_TABLE_SIZE; ++k) {
    const param_desc &d = param_table[k];
    if (k) {
      EXPECT_LT(param_table[k - 1].number, d.number);
    }
    EXPECT_EQ(param_lookup(d.number), &d);
    if (d.typeword & PARAM_HIDDEN) {
      ++hidden;
      EXPECT_EQ(d.short_name, nullptr);
      EXPECT_EQ(d.long_name, nullptr);
    }
  }
  EXPECT_EQ(PARAM_TABLE_SIZE, 415);
  EXPECT_EQ(PARAM_PUBLIC_COUNT, 184);
  EXPECT_EQ(hidden, 231);
  for (int k = 1; k < PARAM_PUBLIC_COUNT; ++k) {
    EXPECT_LT(std::strcmp(param_by_short[k - 1]->short_name, param_by_short[k]->short_name), 0);
    EXPECT_LT(std::strcmp(param_by_long[k - 1]->long_name, param_by_long[k]->long_name), 0);
  }
  EXPECT_EQ(param_lookup(1000), nullptr);
  EXPECT_EQ(param_lookup(1011), nullptr);
  EXPECT_EQ(param_lookup(6000), nullptr);
}

TEST(ParamTable, SharedSlotAndBlocks) {
  const param_desc *a = param_lookup(KLV_PARAM_SUBMIPNODELIM);
  const param_desc *b = param_lookup(KLV_PARAM_SUBMIPNODELIMIT);
  EXPECT_EQ(a->block, b->block);
  EXPECT_EQ(a->slot, b->slot);
  EXPECT_EQ(param_lookup(1042)->block, PARAM_BLOCK_MIP);
  EXPECT_EQ(param_lookup(1126)->block, PARAM_BLOCK_QP);
  EXPECT_EQ(param_lookup(1500)->block, PARAM_BLOCK_BENDERS);
  EXPECT_EQ(param_lookup(5005)->block, PARAM_BLOCK_NETWORK);
}

// Every parameter through the exported operations: names, type, default and
// range as the descriptors give them.
TEST_F(ParamsTest, EveryParameterThroughTheApi) {
  for (int k = 0; k < PARAM_TABLE_SIZE; ++k) {
    const param_desc &d = param_table[k];
    SCOPED_TRACE(d.number);
    int type = 0;
    ASSERT_EQ(KLVgetparamtype(env, d.number, &type), 0);
    EXPECT_EQ(type, type_of(d));
    char name[KLV_STR_PARAM_MAX];
    ASSERT_EQ(KLVgetparamname(env, d.number, name), 0);
    if (d.short_name) {
      EXPECT_STREQ(name, d.short_name);
      int number = 0;
      EXPECT_EQ(KLVgetparamnum(env, d.short_name, &number), 0);
      EXPECT_EQ(number, d.number);
      number = 0;
      EXPECT_EQ(KLVgetparamnum(env, d.long_name, &number), 0);
      EXPECT_EQ(number, d.number);
    } else {
      EXPECT_STREQ(name, "");
    }
    switch (type) {
      case PARAM_TYPE_INT: {
        int v = 0, df = 0, lo = 0, hi = 0;
        ASSERT_EQ(KLVgetintparam(env, d.number, &v), 0);
        ASSERT_EQ(KLVinfointparam(env, d.number, &df, &lo, &hi), 0);
        EXPECT_EQ(v, df);
        const int limit = env->thread_limit;
        EXPECT_EQ(df, d.idef);
        EXPECT_EQ(lo, d.imin);
        EXPECT_EQ(hi, (d.typeword & PARAM_SYMBOLIC_MAX) ? limit : d.imax);
        break;
      }
      case PARAM_TYPE_LONG: {
        KLVLONG v = 0, df = 0, lo = 0, hi = 0;
        ASSERT_EQ(KLVgetlongparam(env, d.number, &v), 0);
        ASSERT_EQ(KLVinfolongparam(env, d.number, &df, &lo, &hi), 0);
        EXPECT_EQ(v, df);
        EXPECT_EQ(df, d.ldef);
        EXPECT_EQ(lo, d.lmin);
        EXPECT_EQ(hi, d.lmax);
        break;
      }
      case PARAM_TYPE_DOUBLE: {
        double v = 0, df = 0, lo = 0, hi = 0;
        ASSERT_EQ(KLVgetdblparam(env, d.number, &v), 0);
        ASSERT_EQ(KLVinfodblparam(env, d.number, &df, &lo, &hi), 0);
        EXPECT_EQ(v, df);
        EXPECT_EQ(df, d.ddef);
        EXPECT_EQ(lo, d.dmin);
        EXPECT_EQ(hi, d.dmax);
        break;
      }
      case PARAM_TYPE_STRING: {
        char v[KLV_STR_PARAM_MAX], df[KLV_STR_PARAM_MAX];
        ASSERT_EQ(KLVgetstrparam(env, d.number, v), 0);
        ASSERT_EQ(KLVinfostrparam(env, d.number, df), 0);
        EXPECT_STREQ(v, d.sdef);
        EXPECT_STREQ(df, d.sdef);
        break;
      }
    }
  }
}

// Both ends of every range are accepted, one step beyond is refused with
// 1014 or 1015, and the refused value leaves the old one in place.
TEST_F(ParamsTest, EveryRangeEndAndOneStepBeyond) {
  for (int k = 0; k < PARAM_TABLE_SIZE; ++k) {
    const param_desc &d = param_table[k];
    SCOPED_TRACE(d.number);
    // Switching recording on has effects beyond the value; tested on its own.
    const bool accept_max = d.number != KLV_PARAM_RECORD;
    switch (type_of(d)) {
      case PARAM_TYPE_INT: {
        int lo = 0, hi = 0, v = 0;
        ASSERT_EQ(KLVinfointparam(env, d.number, nullptr, &lo, &hi), 0);
        EXPECT_EQ(KLVsetintparam(env, d.number, lo), 0);
        if (accept_max) {
          EXPECT_EQ(KLVsetintparam(env, d.number, hi), 0);
        }
        KLVgetintparam(env, d.number, &v);
        if (lo > INT_MIN) {
          EXPECT_EQ(KLVsetintparam(env, d.number, lo - 1), KLVERR_PARAM_TOO_SMALL);
        }
        if (hi < INT_MAX) {
          EXPECT_EQ(KLVsetintparam(env, d.number, hi + 1), KLVERR_PARAM_TOO_BIG);
        }
        int after = 0;
        KLVgetintparam(env, d.number, &after);
        EXPECT_EQ(after, v);
        break;
      }
      case PARAM_TYPE_LONG: {
        KLVLONG lo = 0, hi = 0;
        ASSERT_EQ(KLVinfolongparam(env, d.number, nullptr, &lo, &hi), 0);
        EXPECT_EQ(KLVsetlongparam(env, d.number, lo), 0);
        EXPECT_EQ(KLVsetlongparam(env, d.number, hi), 0);
        if (lo > LLONG_MIN) {
          EXPECT_EQ(KLVsetlongparam(env, d.number, lo - 1), KLVERR_PARAM_TOO_SMALL);
        }
        if (hi < LLONG_MAX) {
          EXPECT_EQ(KLVsetlongparam(env, d.number, hi + 1), KLVERR_PARAM_TOO_BIG);
        }
        KLVLONG after = 0;
        KLVgetlongparam(env, d.number, &after);
        EXPECT_EQ(after, hi);
        break;
      }
      case PARAM_TYPE_DOUBLE: {
        double lo = 0, hi = 0;
        ASSERT_EQ(KLVinfodblparam(env, d.number, nullptr, &lo, &hi), 0);
        if (lo == hi) {  // no range: anything goes
          EXPECT_EQ(KLVsetdblparam(env, d.number, -1e300), 0);
          EXPECT_EQ(KLVsetdblparam(env, d.number, 1e300), 0);
          break;
        }
        EXPECT_EQ(KLVsetdblparam(env, d.number, lo), 0);
        EXPECT_EQ(KLVsetdblparam(env, d.number, hi), 0);
        EXPECT_EQ(KLVsetdblparam(env, d.number, std::nextafter(lo, -HUGE_VAL)),
                  KLVERR_PARAM_TOO_SMALL);
        EXPECT_EQ(KLVsetdblparam(env, d.number, std::nextafter(hi, HUGE_VAL)),
                  KLVERR_PARAM_TOO_BIG);
        double after = 0;
        KLVgetdblparam(env, d.number, &after);
        EXPECT_EQ(after, hi);
        break;
      }
      default: break;
    }
    // Back to the defaults so that no combination rule sees this value.
    ASSERT_EQ(KLVsetdefaults(env), 0);
  }
}

// ---------------------------------------------------------------- symbolic maxima

TEST_F(ParamsTest, ThreadCountsFollowTheThreadLimit) {
  env->thread_limit = 8;
  int hi = 0;
  ASSERT_EQ(param_info_int(env, KLV_PARAM_THREADS, nullptr, nullptr, &hi), 0);
  EXPECT_EQ(hi, 8);
  EXPECT_EQ(param_set_int(env, KLV_PARAM_THREADS, 8), 0);
  EXPECT_EQ(param_set_int(env, KLV_PARAM_THREADS, 9), KLVERR_PARAM_TOO_BIG);
  EXPECT_EQ(param_set_int(env, KLV_PARAM_AUXROOTTHREADS, 9), KLVERR_PARAM_TOO_BIG);
  EXPECT_EQ(param_set_int(env, 3016, 8), 0);
  EXPECT_EQ(param_set_to_max(env, 2014), 0);
  EXPECT_EQ(param_int(env, 2014), 8);
  EXPECT_EQ(param_resolve_symbolic(env, 2147483547), 8);
  EXPECT_EQ(param_resolve_symbolic(env, 2147483552), 8);
  EXPECT_EQ(param_resolve_symbolic(env, 17), 0);
}

// ---------------------------------------------------------------- methods

TEST_F(ParamsTest, SharedSlotOfTheSubMipNodeLimits) {
  EXPECT_EQ(param_set_long(env, KLV_PARAM_SUBMIPNODELIM, 100), 0);
  EXPECT_EQ(param_long(env, KLV_PARAM_SUBMIPNODELIMIT), 100);
  EXPECT_EQ(param_set_long(env, KLV_PARAM_SUBMIPNODELIMIT, 7), 0);
  EXPECT_EQ(param_long(env, KLV_PARAM_SUBMIPNODELIM), 7);
}

TEST_F(ParamsTest, StringLengthLimit) {
  std::string s511(511, 'w'), s512(512, 'w');
  EXPECT_EQ(param_set_str(env, KLV_PARAM_WORKDIR, s511.c_str()), 0);
  EXPECT_EQ(std::string(param_str(env, KLV_PARAM_WORKDIR)), s511);
  EXPECT_EQ(param_set_str(env, KLV_PARAM_WORKDIR, s512.c_str()), KLVERR_STR_PARAM_TOO_LONG);
  EXPECT_EQ(std::string(param_str(env, KLV_PARAM_WORKDIR)), s511);
  EXPECT_EQ(param_set_str(env, KLV_PARAM_WORKDIR, nullptr), 0);
  EXPECT_STREQ(param_str(env, KLV_PARAM_WORKDIR), "");
}

TEST_F(ParamsTest, ApiEncodingOpensAndReplacesTheConverter) {
  UConverter *before = env->api_converter;
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(param_set_str(env, KLV_PARAM_APIENCODING, "ISO-8859-1"), 0);
  EXPECT_EQ(env->api_converter, before);  // same name: nothing opened
  EXPECT_EQ(param_set_str(env, KLV_PARAM_APIENCODING, "no-such-encoding-xyz"),
            KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(env->api_converter, before);
  EXPECT_STREQ(param_str(env, KLV_PARAM_APIENCODING), "ISO-8859-1");
  EXPECT_EQ(param_set_str(env, KLV_PARAM_APIENCODING, "UTF-16"), 0);
  EXPECT_NE(env->api_converter, nullptr);
  EXPECT_EQ(env->api_ascii, 0);
  UConverter *utf16 = env->api_converter;
  // The default text comes back without touching the converter.
  const param_desc *d = param_lookup(KLV_PARAM_APIENCODING);
  d->methods->set_default(d, env);
  EXPECT_STREQ(param_str(env, KLV_PARAM_APIENCODING), "ISO-8859-1");
  EXPECT_EQ(env->api_converter, utf16);
  EXPECT_EQ(param_set_str(env, KLV_PARAM_FILEENCODING, "bogus-encoding-name"),
            KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(param_set_str(env, KLV_PARAM_FILEENCODING, "UTF-8"), 0);
}

TEST_F(ParamsTest, CpuMaskTexts) {
  struct {
    const char *text;
    int status;
  } cases[] = {{"off", 0}, {"auto", 0}, {"0ff0A", 0}, {"", 0}, {"xyz", KLVERR_BAD_ARGUMENT},
               {"ff\tff", KLVERR_CNTRL_IN_NAME}, {"f\x7f", KLVERR_CNTRL_IN_NAME}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(param_set_str(env, KLV_PARAM_CPUMASK, c.text), c.status);
  }
  EXPECT_STREQ(param_str(env, KLV_PARAM_CPUMASK), "");
}

TEST_F(ParamsTest, MethodsOfStrings) {
  const param_desc *d = param_lookup(KLV_PARAM_WORKDIR);
  char buf[PARAM_STRING_CAPACITY];
  char lo[8];
  EXPECT_EQ(d->methods->info(d, env, buf, lo, nullptr), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(d->methods->info(d, env, buf, nullptr, nullptr), 0);
  EXPECT_STREQ(buf, ".");
  EXPECT_EQ(d->methods->set_min, nullptr);
  EXPECT_EQ(d->methods->set_max, nullptr);
  EXPECT_TRUE(d->methods->is_default(d, env, "."));
  EXPECT_FALSE(d->methods->is_default(d, env, nullptr));
  EXPECT_EQ(param_set_to_max(env, KLV_PARAM_WORKDIR), KLVERR_BAD_PARAM_NUM);
}

TEST_F(ParamsTest, SetIfDefault) {
  int changed = -1;
  EXPECT_EQ(param_set_int_if_default(env, KLV_PARAM_ADVIND, nullptr, 2, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(param_int(env, KLV_PARAM_ADVIND), 2);
  // Changed by now: nothing stored, no change reported.
  EXPECT_EQ(param_set_int_if_default(env, KLV_PARAM_ADVIND, nullptr, 0, &changed), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(param_int(env, KLV_PARAM_ADVIND), 2);
  // A compared value at the default lets the checks of `set` run.
  const int dflt = 1;
  EXPECT_EQ(param_set_int_if_default(env, KLV_PARAM_ADVIND, &dflt, 3, &changed),
            KLVERR_PARAM_TOO_BIG);
  EXPECT_EQ(changed, 0);
  double epopt = 1e-6;
  EXPECT_EQ(param_set_dbl_if_default(env, KLV_PARAM_EPOPT, &epopt, 1e-7, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(param_set_long_if_default(env, KLV_PARAM_NODELIM, nullptr, 10, nullptr), 0);
  EXPECT_EQ(param_long(env, KLV_PARAM_NODELIM), 10);
  // Another type: nothing happens.
  EXPECT_EQ(param_set_int_if_default(env, KLV_PARAM_EPOPT, nullptr, 1, &changed), 0);
  EXPECT_EQ(changed, 0);
  const param_desc *w = param_lookup(KLV_PARAM_WORKDIR);
  EXPECT_EQ(w->methods->set_if_default(w, env, nullptr, "/tmp", &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(w->methods->set_if_default(w, env, nullptr, "/var", &changed), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_STREQ(param_str(env, KLV_PARAM_WORKDIR), "/tmp");
}

// ---------------------------------------------------------------- combination rules

TEST_F(ParamsTest, IncompatibleCombinations) {
  struct step {
    int number;
    double value;
    int status;
  };
  const step cases[][3] = {
      // Solution type against the crossover choice, both ways.
      {{KLV_PARAM_BARCROSSALG, -1, 0}, {KLV_PARAM_SOLUTIONTYPE, 1, KLVERR_PARAM_INCOMPATIBLE},
       {KLV_PARAM_SOLUTIONTYPE, 0, 0}},
      {{KLV_PARAM_SOLUTIONTYPE, 2, 0}, {KLV_PARAM_BARCROSSALG, -1, KLVERR_PARAM_INCOMPATIBLE},
       {KLV_PARAM_BARCROSSALG, 1, 0}},
      // Polishing by time against every polish-after condition.
      {{KLV_PARAM_POLISHAFTEREPGAP, 0.1, 0}, {KLV_PARAM_POLISHTIME, 5, KLVERR_PARAM_INCOMPATIBLE},
       {KLV_PARAM_POLISHTIME, 0, 0}},
      {{KLV_PARAM_POLISHAFTERDETTIME, 100, 0}, {KLV_PARAM_POLISHTIME, 1, KLVERR_PARAM_INCOMPATIBLE},
       {KLV_PARAM_POLISHAFTERDETTIME, 1e75, 0}},
      {{KLV_PARAM_POLISHTIME, 5, 0}, {KLV_PARAM_POLISHAFTEREPAGAP, 1, KLVERR_PARAM_INCOMPATIBLE},
       {KLV_PARAM_POLISHAFTEREPAGAP, 0, 0}},
      {{KLV_PARAM_POLISHTIME, 5, 0}, {KLV_PARAM_POLISHAFTERTIME, 10, KLVERR_PARAM_INCOMPATIBLE},
       {KLV_PARAM_POLISHAFTERTIME, 1e75, 0}},
      // At most one tuning time limit is finite.
      {{KLV_PARAM_TUNINGTILIM, 60, 0}, {KLV_PARAM_TUNINGDETTILIM, 1000, KLVERR_PARAM_INCOMPATIBLE},
       {KLV_PARAM_TUNINGDETTILIM, 1e75, 0}},
      {{KLV_PARAM_TUNINGDETTILIM, 60, 0}, {KLV_PARAM_TUNINGTILIM, 1, KLVERR_PARAM_INCOMPATIBLE},
       {KLV_PARAM_TUNINGTILIM, 1e75, 0}},
  };
  for (auto &row : cases) {
    param_reset_all(env, 1);
    for (const step &s : row) {
      SCOPED_TRACE(s.number);
      int type = 0;
      param_type(s.number, &type);
      const int st = type == PARAM_TYPE_INT ? param_set_int(env, s.number, (int)s.value)
                                            : param_set_dbl(env, s.number, s.value);
      EXPECT_EQ(st, s.status);
    }
  }
  // A polish-after node limit counts only below 210 million.
  param_reset_all(env, 1);
  EXPECT_EQ(param_set_long(env, KLV_PARAM_POLISHAFTERNODE, 1000), 0);
  EXPECT_EQ(param_set_dbl(env, KLV_PARAM_POLISHTIME, 1), KLVERR_PARAM_INCOMPATIBLE);
  EXPECT_EQ(param_dbl(env, KLV_PARAM_POLISHTIME), 0.0);
}

// ---------------------------------------------------------------- side effects

bool screen_attached(klvchannel *ch) {
  for (msg_dest *d = ch->head; d; d = d->next)
    if (d == &ch->screen) return true;
  return false;
}

TEST_F(ParamsTest, ScreenOutputAttachesTheScreenDestinations) {
  ASSERT_EQ(param_set_int(env, KLV_PARAM_SCRIND, 1), 0);
  EXPECT_TRUE(screen_attached(env->chan_results));
  EXPECT_TRUE(screen_attached(env->chan_warning));
  EXPECT_TRUE(screen_attached(env->chan_error));
  EXPECT_FALSE(screen_attached(env->chan_log));
  ASSERT_EQ(param_set_int(env, KLV_PARAM_SCRIND, 0), 0);
  EXPECT_FALSE(screen_attached(env->chan_results));
  EXPECT_FALSE(screen_attached(env->chan_error));
}

TEST_F(ParamsTest, RandomSeedResetsTheGenerator) {
  env->random_state = 99;
  ASSERT_EQ(param_set_int(env, KLV_PARAM_RANDOMSEED, 7), 0);
  EXPECT_EQ(env->random_state, 7u);
  EXPECT_EQ(env->random_seed, 7u);
  env->random_state = 99;
  EXPECT_EQ(param_reset_all(env, 1), 0);
  EXPECT_EQ(env->random_seed, 201709013u);
  EXPECT_EQ(env->random_state, 201709013u);
}

TEST_F(ParamsTest, RecordingOnceOn) {
  EXPECT_EQ(param_set_int(env, KLV_PARAM_RECORD, 0), 0);
  EXPECT_FALSE(env_is_recording(env));
  // A working recording subsystem would create its database file here.
  if (rec_db_create) GTEST_SKIP() << "recording is built in";
  // Without it the value is kept and the call refused.
  EXPECT_EQ(param_set_int(env, KLV_PARAM_RECORD, 1), KLVERR_UNSUPPORTED_OPERATION);
  EXPECT_EQ(param_int(env, KLV_PARAM_RECORD), 1);
  EXPECT_EQ(param_set_int(env, KLV_PARAM_RECORD, 0), 0);
}

TEST_F(ParamsTest, ResetKeepsTheTuningSettingsWhenAsked) {
  ASSERT_EQ(param_set_dbl(env, KLV_PARAM_TILIM, 10), 0);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_TUNINGREPEAT, 3), 0);
  ASSERT_EQ(param_set_int(env, 1119, 2), 0);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 0), 0);
  EXPECT_EQ(param_reset_for_tuning(env), 0);
  EXPECT_EQ(param_dbl(env, KLV_PARAM_TILIM), 10);
  EXPECT_EQ(param_int(env, KLV_PARAM_TUNINGREPEAT), 3);
  EXPECT_EQ(param_int(env, 1119), 2);
  EXPECT_EQ(param_int(env, KLV_PARAM_ADVIND), 1);
  EXPECT_EQ(param_reset_all(env, 1), 0);
  EXPECT_EQ(param_dbl(env, KLV_PARAM_TILIM), 1e75);
}

// ---------------------------------------------------------------- names, lists, fixed

TEST_F(ParamsTest, NamesAndTypes) {
  int number = 0;
  EXPECT_EQ(param_number_by_name("KLVPARAM_Advance", &number), 0);
  EXPECT_EQ(number, 1001);
  EXPECT_EQ(param_number_by_name("klv_param_advind", &number), KLVERR_BAD_PARAM_NAME);
  EXPECT_EQ(param_number_by_name("KLVPARAM_", &number), KLVERR_BAD_PARAM_NAME);
  EXPECT_EQ(param_number_by_name("", &number), KLVERR_BAD_PARAM_NAME);
  char buf[64];
  EXPECT_EQ(param_long_name(KLV_PARAM_SCRIND, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "KLVPARAM_ScreenOutput");
  EXPECT_EQ(param_short_name(1004, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(param_short_name(1011, buf, sizeof buf), KLVERR_BAD_PARAM_NUM);
  EXPECT_EQ(param_short_name(KLV_PARAM_SCRIND, buf, 4), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(param_is_hidden(1004), 1);
  EXPECT_EQ(param_is_hidden(1001), 0);
  EXPECT_EQ(param_is_hidden(1011), KLVERR_BAD_PARAM_NUM);
  int type = 0;
  EXPECT_EQ(param_type(1011, &type), KLVERR_BAD_PARAM_NUM);
  // Typed operations refuse the other types.
  int iv = 0;
  EXPECT_EQ(param_get_int(env, KLV_PARAM_EPOPT, &iv), KLVERR_BAD_PARAM_NUM);
  EXPECT_EQ(param_set_dbl(env, KLV_PARAM_ADVIND, 1), KLVERR_BAD_PARAM_NUM);
  EXPECT_FALSE(param_is_default_dbl(env, KLV_PARAM_ADVIND, 1));
  EXPECT_TRUE(param_is_default_dbl(env, KLV_PARAM_EPOPT, 1e-6));
  EXPECT_TRUE(param_current_is_default(env, KLV_PARAM_WORKDIR));
  EXPECT_FALSE(param_current_is_default(env, 1011));
}

TEST_F(ParamsTest, ChangedListSkipsHiddenFixedAnd1053) {
  ASSERT_EQ(param_set_int(env, 1053, 1), 0);
  ASSERT_EQ(param_set_int(env, 1017, 2), 0);  // hidden
  ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 2), 0);
  ASSERT_EQ(param_set_dbl(env, KLV_PARAM_EPOPT, 1e-5), 0);
  ASSERT_EQ(param_set_str(env, KLV_PARAM_WORKDIR, "/tmp"), 0);
  int numbers[8], count = -1, surplus = 0;
  EXPECT_EQ(param_list_changed(env, &count, numbers, 8, &surplus), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(numbers[0], KLV_PARAM_ADVIND);
  EXPECT_EQ(numbers[1], KLV_PARAM_EPOPT);
  EXPECT_EQ(numbers[2], KLV_PARAM_WORKDIR);
  EXPECT_EQ(surplus, 5);
  EXPECT_EQ(param_list_nondefault(env, &count, numbers, 8, &surplus), 0);
  EXPECT_EQ(count, 4);  // the hidden one too, never 1053
  ASSERT_EQ(param_fix(env, KLV_PARAM_EPOPT), 0);
  EXPECT_EQ(param_list_changed(env, &count, numbers, 1, &surplus), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(surplus, -1);
}

TEST_F(ParamsTest, FixedListGrowsAndSurvivesResets) {
  for (int k = 0; k < 20; ++k) ASSERT_EQ(param_fix(env, 9000 + k), 0);
  EXPECT_EQ(env->nfixed_params, 20);
  EXPECT_EQ(env->cap_fixed_params, 32);
  EXPECT_TRUE(param_is_fixed(env, 9019));
  ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(param_fix(env, KLV_PARAM_ADVIND), 0);
  EXPECT_EQ(param_reset_all(env, 1), 0);
  EXPECT_EQ(param_int(env, KLV_PARAM_ADVIND), 0);
}

// ---------------------------------------------------------------- API adapters

TEST_F(ParamsTest, AdaptersConvertBetweenIntAndLong) {
  EXPECT_EQ(param_api_set_int(env, KLV_PARAM_NODELIM, 2100000000), 0);
  EXPECT_EQ(param_long(env, KLV_PARAM_NODELIM), KLV_BIGLONG);
  EXPECT_EQ(param_api_set_int(env, KLV_PARAM_MIPINTERVAL, -2100000000), 0);
  EXPECT_EQ(param_long(env, KLV_PARAM_MIPINTERVAL), -KLV_BIGLONG);
  EXPECT_EQ(param_api_set_int(env, KLV_PARAM_MIPINTERVAL, -2099999999), 0);
  EXPECT_EQ(param_long(env, KLV_PARAM_MIPINTERVAL), -2099999999);
  EXPECT_EQ(param_api_set_int(env, KLV_PARAM_NODELIM, 5), 0);
  EXPECT_EQ(param_long(env, KLV_PARAM_NODELIM), 5);
  int iv = 0;
  ASSERT_EQ(param_api_set_long(env, KLV_PARAM_NODELIM, KLV_BIGLONG), 0);
  EXPECT_EQ(param_api_get_int(env, KLV_PARAM_NODELIM, &iv), 0);
  EXPECT_EQ(iv, INT_MAX);
  ASSERT_EQ(param_api_set_long(env, KLV_PARAM_MIPINTERVAL, -KLV_BIGLONG), 0);
  EXPECT_EQ(param_api_get_int(env, KLV_PARAM_MIPINTERVAL, &iv), 0);
  EXPECT_EQ(iv, INT_MIN);
  int df = 0, lo = 0, hi = 0;
  EXPECT_EQ(param_api_info_int(env, KLV_PARAM_ITLIM, &df, &lo, &hi), 0);
  EXPECT_EQ(df, INT_MAX);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, INT_MAX);
  // 64-bit values on int parameters.
  EXPECT_EQ(param_api_set_long(env, KLV_PARAM_AGGIND, 2147483648LL), KLVERR_PARAM_TOO_BIG);
  EXPECT_EQ(param_api_set_long(env, KLV_PARAM_AGGIND, -2147483649LL), KLVERR_PARAM_TOO_SMALL);
  EXPECT_EQ(param_api_set_long(env, KLV_PARAM_AGGIND, 12), 0);
  int64_t lv = 0, ld = 0, llo = 0, lhi = 0;
  EXPECT_EQ(param_api_get_long(env, KLV_PARAM_AGGIND, &lv), 0);
  EXPECT_EQ(lv, 12);
  EXPECT_EQ(param_api_info_long(env, KLV_PARAM_AGGIND, &ld, &llo, &lhi), 0);
  EXPECT_EQ(ld, -1);
  EXPECT_EQ(lhi, KLV_BIGINT);
  // Other types and numbers outside the numbering.
  EXPECT_EQ(param_api_get_long(env, KLV_PARAM_EPOPT, &lv), KLVERR_BAD_PARAM_NUM);
  EXPECT_EQ(param_api_set_long(env, KLV_PARAM_WORKDIR, 1), KLVERR_BAD_PARAM_NUM);
  for (int number : {1000, 6000, 1011, -5, 5999}) {
    EXPECT_EQ(param_api_set_int(env, number, 1), KLVERR_BAD_PARAM_NUM);
    EXPECT_EQ(param_api_set_long(env, number, 1), KLVERR_BAD_PARAM_NUM);
  }
  char buf[32] = "junk";
  EXPECT_EQ(param_api_name(env, 6000, buf, sizeof buf), KLVERR_BAD_PARAM_NUM);
  EXPECT_STREQ(buf, "");
}

TEST(ParamDisplayState, Clear) {
  param_display_state s{{1, 2, 3, 4, 5}};
  param_display_state_clear(&s);
  for (int v : s.values) EXPECT_EQ(v, 0);
}

}  // namespace
