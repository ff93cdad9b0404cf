// The exported dispatchers and the dispatch array: slot order of every group
// table, the layout of the special tables and records, the answers without an
// environment per result kind, the unsupported-operation answer, the
// distributed-MIP record, and the forms of the three layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "api/dispatch.h"
#include "api_impl_decls.h"
#include "env/env.h"
#include "env/msg.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "support/api_env.h"

namespace {

struct catalog_entry {
  const char *name;   // exported name
  int layer;          // 0, 12, 24
  int group;          // -1 for a direct export
  int slot;           // -1 for a direct export
  const char *op;     // operation name
  int env_kind;       // 0 env, 1 envopt, 2 envptr, 3 channel, 4 problem, 5 direct
  int result_kind;    // 0 status, 1 value, 2 pointer, 3 double, 4 close, 5 count, 6 direct
};

const catalog_entry catalog[] = {
#include "api_catalog.inc"
};

constexpr int GROUP_EXTENDED = 0, GROUP_MAIN = 2, GROUP_HANDLES = 3, GROUP_MIP = 5,
              GROUP_NETWORK = 6, GROUP_QP = 7, GROUP_QCP = 8, GROUP_DISTMIP = 9;

std::string lower(std::string s) {
  for (char &c : s) c = (char)std::tolower((unsigned char)c);
  return s;
}

// Operation names of one table, by layer and group.
std::map<std::pair<int, int>, std::vector<const catalog_entry *>> tables() {
  std::map<std::pair<int, int>, std::vector<const catalog_entry *>> t;
  for (const catalog_entry &e : catalog)
    if (e.group >= 0) t[{e.layer, e.group}].push_back(&e);
  return t;
}

int slot_of(int layer, int group, const char *op) {
  for (const catalog_entry &e : catalog)
    if (e.layer == layer && e.group == group && std::strcmp(e.op, op) == 0) return e.slot;
  return -1;
}

struct ApiDispatch : kalvo_test::ApiEnvTest {
  void TearDown() override {
    env->dispatch = &api_local_array;
    kalvo_test::ApiEnvTest::TearDown();
  }
};

// ---------------------------------------------------------------- the catalog

TEST(ApiDispatchCatalog, OperationsPerGroupAndLayer) {
  const std::map<int, size_t> per_group = {{0, 72}, {1, 2}, {2, 255}, {3, 4}, {4, 1},
                                           {5, 134}, {6, 47}, {7, 9}, {8, 11}};
  auto t = tables();
  for (int layer : {0, 12, 24})
    for (auto [group, n] : per_group) {
      auto key = std::make_pair(layer, group);
      EXPECT_EQ(t[key].size(), n) << layer << " " << group;
    }
  // Distributed MIP exists only in the KLVS layer.
  EXPECT_EQ(t[std::make_pair(12, GROUP_DISTMIP)].size(), 4u);
  EXPECT_TRUE(t[std::make_pair(0, GROUP_DISTMIP)].empty());
  EXPECT_TRUE(t[std::make_pair(24, GROUP_DISTMIP)].empty());
  // Names are unique and every dispatched name has its layer's prefix.
  std::set<std::string> names;
  for (const catalog_entry &e : catalog) {
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    if (e.group < 0) continue;
    std::string prefix = e.layer == 0 ? "KLV" : e.layer == 12 ? "KLVS" : "KLVL";
    if (e.group == GROUP_EXTENDED) prefix += "E";
    EXPECT_EQ(std::string(e.name), prefix + e.op);
  }
  EXPECT_EQ(names.size(), std::size(catalog));
}

// Sorting the names of a table without regard to case and numbering them from
// 0, skipping the empty slots, gives the slots.
TEST(ApiDispatchCatalog, SlotsFollowTheCaseInsensitiveOrder) {
  for (auto &[key, list] : tables()) {
    auto [layer, group] = key;
    std::vector<std::string> ops;
    for (auto *e : list) ops.push_back(e->op);
    std::sort(ops.begin(), ops.end(),
              [](const std::string &a, const std::string &b) { return lower(a) < lower(b); });
    int slot = group == GROUP_HANDLES ? 2 : 0;
    for (const std::string &op : ops) {
      EXPECT_EQ(slot_of(layer, group, op.c_str()), slot) << layer << " " << op;
      slot += (group == GROUP_EXTENDED && op == "addsetvarunion") ? 6 : 1;
    }
  }
}

TEST(ApiDispatchCatalog, KnownSlots) {
  struct {
    int group;
    const char *op;
    int slot;
  } known[] = {
      {GROUP_MAIN, "addcols", 0},           {GROUP_MAIN, "cloneprob", 33},
      {GROUP_MAIN, "closeKALVO", 34},       {GROUP_MAIN, "clpwrite", 35},
      {GROUP_MAIN, "getnumcols", 127},      {GROUP_MAIN, "getx", 174},
      {GROUP_MAIN, "mpswrite", 188},        {GROUP_MAIN, "msg", 189},
      {GROUP_MAIN, "msgstr", 190},          {GROUP_MAIN, "NETextract", 191},
      {GROUP_MAIN, "newcols", 192},         {GROUP_MAIN, "writeprob", 254},
      {GROUP_MIP, "populate", 116},         {GROUP_MIP, "writemipstarts", 133},
      {GROUP_NETWORK, "NETaddarcs", 0},     {GROUP_NETWORK, "NETwriteprob", 46},
      {GROUP_QP, "qpopt", 8},               {GROUP_QCP, "qconstrslackfromx", 10},
      {GROUP_EXTENDED, "addsetvarunion", 18}, {GROUP_EXTENDED, "cacheNewCols", 24},
      {GROUP_HANDLES, "loadLPhandle", 2},   {GROUP_HANDLES, "storeNEThandle", 5},
      {GROUP_DISTMIP, "copyvmconfig", 0},   {GROUP_DISTMIP, "readcopyvmconfig", 3},
  };
  for (auto &k : known) {
    int layer = k.group == GROUP_DISTMIP ? 12 : 0;
    EXPECT_EQ(slot_of(layer, k.group, k.op), k.slot) << k.op;
  }
  // Case does not count; a prefix comes first.
  EXPECT_LT(slot_of(0, GROUP_EXTENDED, "mbasewritedev"), slot_of(0, GROUP_EXTENDED, "NETbasewritedev"));
  EXPECT_LT(slot_of(0, GROUP_EXTENDED, "getCache"), slot_of(0, GROUP_EXTENDED, "getlazyconstraintname"));
  EXPECT_LT(slot_of(0, GROUP_EXTENDED, "addsetvarintersect"),
            slot_of(0, GROUP_EXTENDED, "addsetvarintersection"));
}

// ---------------------------------------------------------------- the array

TEST(ApiDispatchArray, LayoutOfTablesAndRecords) {
  const api_dispatch_array &a = api_local_array;
  for (int layer : {0, 12, 24}) {
    for (int g = 0; g <= 8; g++) EXPECT_NE(a.tables[layer + g], nullptr) << layer + g;
    // Group 9 and 10: the constant records; group 11: null.
    EXPECT_EQ(reinterpret_cast<const api_distmip_table *>(a.tables[layer + 9]), &api_distmip_record);
    auto reserved = reinterpret_cast<const uint64_t *>(a.tables[layer + 10]);
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(reserved[0], 0u);
    EXPECT_EQ(reserved[1], 1u);
    EXPECT_EQ(a.tables[layer + 11], nullptr);
    // Empty slots of the handles table and of the extended table, and the
    // closing null slots.
    const api_fn *handles = a.tables[layer + GROUP_HANDLES];
    for (int s : {0, 1, 6, 7, 8, 9}) EXPECT_EQ(handles[s], nullptr) << s;
    const api_fn *ext = a.tables[layer + GROUP_EXTENDED];
    for (int s = 19; s < 24; s++) EXPECT_EQ(ext[s], nullptr) << s;
    EXPECT_EQ(ext[API_TABLE_SIZE_extended - 1], nullptr);
    EXPECT_EQ(a.tables[layer + GROUP_MAIN][API_TABLE_SIZE_main - 1], nullptr);
    EXPECT_EQ(a.tables[layer + GROUP_MIP][API_TABLE_SIZE_mip - 1], nullptr);
  }
  EXPECT_EQ(API_TABLE_SIZE_main, 256);
  EXPECT_EQ(API_TABLE_SIZE_handles, 10);
  EXPECT_EQ(API_TABLE_SIZE_extended, 78);
  for (int i = 36; i < API_DISPATCH_SIZE; i++) EXPECT_EQ(a.tables[i], nullptr) << i;
  EXPECT_EQ(api_distmip_record.flags, 1u);
  EXPECT_EQ(distmip_local_table.flags, 0u);
}

TEST(ApiDispatchArray, SlotsHoldTheirImplementations) {
  const api_dispatch_array &a = api_local_array;
  EXPECT_EQ(a.tables[0 + GROUP_MAIN][API_SLOT_main_getnumcols],
            reinterpret_cast<api_fn>(&klvop_getnumcols));
  EXPECT_EQ(a.tables[12 + GROUP_MAIN][API_SLOT_main_getnumcols],
            reinterpret_cast<api_fn>(&klvop_getnumcols));
  EXPECT_EQ(a.tables[24 + GROUP_MAIN][API_SLOT_main_getlogfilename],
            reinterpret_cast<api_fn>(&klvop_getlogfilename_L));
  EXPECT_EQ(a.tables[0 + GROUP_MAIN][API_SLOT_main_closeKALVO],
            reinterpret_cast<api_fn>(&klvop_closeKALVO));
  EXPECT_EQ(a.tables[0 + GROUP_EXTENDED][API_SLOT_extended_getCache],
            reinterpret_cast<api_fn>(&klvop_EgetCache));
}

// ---------------------------------------------------------------- no environment

TEST(ApiDispatchNoEnvironment, AnswersByResultKind) {
  int st = -1;
  // Status, value, pointer (with status), double.
  EXPECT_EQ(KLVaddcols(nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr),
            KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(KLVgetnumcols(nullptr, nullptr), 0);
  EXPECT_EQ(KLVSgetitcnt(nullptr, nullptr), 0);
  EXPECT_EQ(KLVLgetnumnz(nullptr, nullptr), 0);
  EXPECT_EQ(KLVcreateprob(nullptr, &st, "x"), nullptr);
  EXPECT_EQ(st, KLVERR_NO_ENVIRONMENT);
  st = -1;
  EXPECT_EQ(KLVNETcreateprob(nullptr, &st, "n"), nullptr);
  EXPECT_EQ(st, KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(KLVversion(nullptr), nullptr);
  EXPECT_EQ(KLVEobjfromx(nullptr, nullptr), 0.0);
  EXPECT_EQ(KLVEgetCache(nullptr), nullptr);
  EXPECT_EQ(KLVSdistmipopt(nullptr, nullptr), KLVERR_NO_ENVIRONMENT);
  // Environment pointer, channel and problem first.
  EXPECT_EQ(KLVcloseKALVO(nullptr), 0);
  KLVENVptr none = nullptr;
  EXPECT_EQ(KLVcloseKALVO(&none), 0);
  EXPECT_EQ(KLVmsg(nullptr, "%d", 1), 0);
  EXPECT_EQ(KLVmsgstr(nullptr, "x"), 0);
  EXPECT_EQ(KLVkilldnorms(nullptr), KLVERR_NO_ENVIRONMENT);
  void *block[4] = {nullptr, nullptr, nullptr, nullptr};  // first word not its own address
  EXPECT_EQ(KLVLkillpnorms(reinterpret_cast<KLVLPptr>(block)), KLVERR_NO_ENVIRONMENT);
}

TEST(ApiDispatchNoEnvironment, GarbageHandleIsNoEnvironment) {
  alignas(16) unsigned char garbage[512];
  std::memset(garbage, 0x5a, sizeof garbage);
  auto h = reinterpret_cast<KLVENVptr>(garbage);
  int v = 7;
  EXPECT_EQ(KLVgetintparam(h, KLV_PARAM_THREADS, &v), KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(KLVSgetnumrows(h, nullptr), 0);
  EXPECT_EQ(KLVLcreateprob(h, &v, "x"), nullptr);
  EXPECT_EQ(v, KLVERR_NO_ENVIRONMENT);
}

TEST(ApiDispatchNoEnvironment, GettersLeaveNullBehind) {
  void *fn = &fn, *handle = &handle;
  EXPECT_EQ(KLVgetbranchcallbackfunc(nullptr, reinterpret_cast<KLVBRANCHCALLBACKFUNC **>(&fn),
                                     &handle),
            KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(fn, nullptr);
  EXPECT_EQ(handle, nullptr);
  fn = &fn;
  handle = &handle;
  EXPECT_EQ(KLVLgetnodecallbackfunc(nullptr, reinterpret_cast<KLVNODECALLBACKFUNC64 **>(&fn),
                                    &handle),
            KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(fn, nullptr);
  EXPECT_EQ(handle, nullptr);
  void *old = &old;
  EXPECT_EQ(KLVScallbacksetuserhandle(nullptr, nullptr, 0, nullptr, &old), KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(old, nullptr);
  KLVLONG mask = 5;
  fn = &fn;
  EXPECT_EQ(KLVcallbackgetfunc(nullptr, nullptr, &mask,
                               reinterpret_cast<KLVCALLBACKFUNC **>(&fn), nullptr),
            KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(fn, nullptr);
  EXPECT_EQ(mask, 5);  // the context mask is not touched by the dispatcher
}

// ---------------------------------------------------------------- missing slots

TEST_F(ApiDispatch, EmptySlotAnswersUnsupportedWithItsMessage) {
  // An array whose plain main table lacks getx, getnumrows and createprob
  // (the reporter needs geterrorstring, getchannels and msgstr of that table).
  static api_fn main[API_TABLE_SIZE_main];
  std::copy(api_local_array.tables[GROUP_MAIN], api_local_array.tables[GROUP_MAIN] + API_TABLE_SIZE_main,
            main);
  main[API_SLOT_main_getx] = nullptr;
  main[API_SLOT_main_getnumrows] = nullptr;
  main[API_SLOT_main_createprob] = nullptr;
  static api_dispatch_array custom;
  custom = api_local_array;
  custom.tables[GROUP_MAIN] = main;
  env->dispatch = &custom;

  double x = 0;
  EXPECT_EQ(KLVgetx(env, nullptr, &x, 0, 0), KLVERR_UNSUPPORTED_OPERATION);
  EXPECT_EQ(count("KALVO Error  1811: Attempt to invoke unsupported operation."), 1);
  EXPECT_EQ(KLVgetnumrows(env, nullptr), 0);
  EXPECT_EQ(count("KALVO Error  1811"), 2);
  int st = -1;
  EXPECT_EQ(KLVcreateprob(env, &st, "p"), nullptr);
  EXPECT_EQ(st, KLVERR_UNSUPPORTED_OPERATION);
  EXPECT_EQ(count("KALVO Error  1811"), 3);
  // The other layers keep their tables: a null problem is refused there.
  EXPECT_EQ(KLVSgetnumrows(env, nullptr), 0);
  EXPECT_EQ(count("KALVO Error  1811"), 3);
  EXPECT_EQ(count("KALVO Error  1009"), 1);
  // Without the reporter's own operations nothing can be printed.
  main[API_SLOT_main_msgstr] = nullptr;
  EXPECT_EQ(KLVgetx(env, nullptr, &x, 0, 0), KLVERR_UNSUPPORTED_OPERATION);
  EXPECT_EQ(count("KALVO Error  1811"), 3);
  env->dispatch = &api_local_array;
}

TEST_F(ApiDispatch, NullTableAnswersUnsupported) {
  static api_dispatch_array custom;
  custom = api_local_array;
  custom.tables[24 + GROUP_QCP] = nullptr;
  env->dispatch = &custom;
  EXPECT_EQ(KLVLdelqconstrs(env, nullptr, 0, 0), KLVERR_UNSUPPORTED_OPERATION);
  EXPECT_EQ(KLVLgetnumqconstrs(env, nullptr), 0);
  EXPECT_EQ(count("KALVO Error  1811"), 2);
  env->dispatch = &api_local_array;
}

int test_copyvmconfig_calls = 0;
int test_copyvmconfig(KLVENVptr, char const *) {
  test_copyvmconfig_calls++;
  return 0;
}

TEST_F(ApiDispatch, DistributedMipRecord) {
  // The built-in table behind the constant record: without the operation
  // built, its slot is null and the call answers 1811 with the message.
  if (!distmip_local_table.slots[API_SLOT_distmip_copyvmconfig]) {
    EXPECT_EQ(KLVScopyvmconfig(env, "<vmc/>"), KLVERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(count("KALVO Error  1811"), 1);
  }
  // A record with flags 0 is used as it is; with flags 1 the built-in table.
  static api_distmip_table own = {{reinterpret_cast<api_fn>(&test_copyvmconfig)}, 0};
  static api_dispatch_array custom;
  custom = api_local_array;
  custom.tables[12 + GROUP_DISTMIP] = reinterpret_cast<const api_fn *>(&own);
  env->dispatch = &custom;
  EXPECT_EQ(KLVScopyvmconfig(env, "<vmc/>"), 0);
  EXPECT_EQ(test_copyvmconfig_calls, 1);
  own.flags = 1;
  if (!distmip_local_table.slots[API_SLOT_distmip_copyvmconfig]) {
    EXPECT_EQ(KLVScopyvmconfig(env, "<vmc/>"), KLVERR_UNSUPPORTED_OPERATION);
  }
  EXPECT_EQ(test_copyvmconfig_calls, 1);
  // An empty slot of the record.
  own.flags = 0;
  EXPECT_EQ(KLVSdelvmconfig(env), KLVERR_UNSUPPORTED_OPERATION);
  env->dispatch = &api_local_array;
}

// ---------------------------------------------------------------- layers

TEST(ApiDispatchLayers, FormsOfTheThreeLayers) {
  static_assert(std::is_same_v<decltype(&KLVgetnumnz), int (*)(KLVCENVptr, KLVCLPptr)>);
  static_assert(std::is_same_v<decltype(&KLVSgetnumnz), int (*)(KLVCENVptr, KLVCLPptr)>);
  static_assert(std::is_same_v<decltype(&KLVLgetnumnz), KLVLONG (*)(KLVCENVptr, KLVCLPptr)>);
  static_assert(std::is_same_v<decltype(&KLVgetitcnt), int (*)(KLVCENVptr, KLVCLPptr)>);
  static_assert(std::is_same_v<decltype(&KLVSgetitcnt), KLVLONG (*)(KLVCENVptr, KLVCLPptr)>);
  static_assert(std::is_same_v<decltype(&KLVLgetnumcols), int (*)(KLVCENVptr, KLVCLPptr)>);
  static_assert(std::is_same_v<decltype(&KLVSgetlogfilename),
                               int (*)(KLVCENVptr, char *, KLVLONG, KLVLONG *)>);
  static_assert(std::is_same_v<decltype(&KLVgetlogfilename), int (*)(KLVCENVptr, char *, int, int *)>);
  static_assert(std::is_same_v<decltype(&KLVLaddcols),
                               int (*)(KLVCENVptr, KLVLPptr, int, KLVLONG, double const *,
                                       KLVLONG const *, int const *, double const *,
                                       double const *, double const *, char const *const *)>);
  static_assert(std::is_same_v<decltype(&KLVSaddcols),
                               int (*)(KLVCENVptr, KLVLPptr, int, int, double const *, int const *,
                                       int const *, double const *, double const *,
                                       double const *, char const *const *)>);
  static_assert(std::is_same_v<decltype(&KLVSEgetnumrownz), int (*)(KLVCENVptr, KLVCLPptr, int const *)>);
  static_assert(std::is_same_v<decltype(&KLVLEgetnumrownz), KLVLONG (*)(KLVCENVptr, KLVCLPptr, int const *)>);
  static_assert(std::is_same_v<decltype(&KLVSsetnodecallbackfunc),
                               int (*)(KLVENVptr, KLVNODECALLBACKFUNC64 *, void *)>);
  static_assert(std::is_same_v<decltype(&KLVsetnodecallbackfunc),
                               int (*)(KLVENVptr, KLVNODECALLBACKFUNC *, void *)>);
  static_assert(std::is_same_v<decltype(&KLVmsg), int (*)(KLVCHANNELptr, char const *, ...)>);
  static_assert(std::is_same_v<decltype(&KLVSNETgetitcnt), KLVLONG (*)(KLVCENVptr, KLVCNETptr)>);
  static_assert(std::is_same_v<decltype(&KLVLEobjfromx), double (*)(KLVCLPptr, double const *)>);
  // Every layer has the same slot for an operation.
  for (const catalog_entry &e : catalog) {
    if (e.group < 0 || e.group == GROUP_DISTMIP) continue;
    for (int layer : {0, 12, 24}) EXPECT_EQ(slot_of(layer, e.group, e.op), e.slot) << e.name;
  }
}

}  // namespace
