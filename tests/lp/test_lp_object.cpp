// The problem object: creation, construction, the object list, destruction,
// exchange of contents and problem references.
#include <gtest/gtest.h>

#include <cstring>

#include "../util/lp_fixture.h"
#include "env/params.h"
#include "lp/lpstate.h"
#include "lp_test_util.h"
#include "mip/mipext.h"
#include "simplex/dual.h"
#include "simplex/sift.h"
#include "util/check.h"
#include "util/serial.h"

namespace {

using lp_test::env_holder;

int64_t list_count(klvenv *env) {
  int64_t n = 0;
  for (env_object_node *p = env->obj_head; p; p = p->next) n++;
  EXPECT_EQ(n, env->obj_count);
  return n;
}

bool on_list(klvenv *env, const klvlp *lp) {
  for (env_object_node *p = env->obj_head; p; p = p->next)
    if (p == lp_node(const_cast<klvlp *>(lp))) return true;
  return false;
}

TEST(ProblemObject, CreatedEmptyWithDefaults) {
  env_holder h;
  int st = -1;
  klvlp *lp = lp_create(h.env, &st, nullptr);
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_TRUE(lp_is_valid(lp));
  EXPECT_STREQ(lp->data->name, "");
  EXPECT_EQ(lp_get_numrows(h.env, lp), 0);
  EXPECT_EQ(lp_get_numcols(h.env, lp), 0);
  EXPECT_EQ(lp->data->objsen, 1);
  EXPECT_EQ(lp->probtype, LPTYPE_LP);
  EXPECT_FALSE(lp_has_colnames(lp) || lp_has_rownames(lp));
  EXPECT_EQ(lp->data->colspace, 1);
  EXPECT_EQ(lp->data->rowspace, 1);
  EXPECT_EQ(lp->data->nzspace, 1);
  EXPECT_EQ(lp->data->struct_class, -1);
  EXPECT_EQ(lp->data->scale_mode, -1);
  EXPECT_EQ(lp->data->slacks_valid, 1);
  EXPECT_EQ(lp->gcb, &lp->gcb_own);
  EXPECT_EQ(lp->root_lp, lp);
  EXPECT_EQ(lp->owner_env, h.env);
  EXPECT_DOUBLE_EQ(lp->data->ptol, param_dbl(h.env, 1050));
  EXPECT_DOUBLE_EQ(lp->data->rfile_mul, param_dbl(h.env, 1033));
  EXPECT_TRUE(on_list(h.env, lp));
  lp_free(h.env, &lp);
  EXPECT_EQ(lp, nullptr);
  EXPECT_EQ(list_count(h.env), 0);
  lp_free(h.env, &lp);  // a null holder does nothing
}

TEST(ProblemObject, FreeingTakesProblemsOffTheListWherever_TheyStand) {
  env_holder h;
  int st = 0;
  klvlp *a = lp_create(h.env, &st, "a"), *b = lp_create(h.env, &st, "b"),
        *c = lp_create(h.env, &st, "c");
  ASSERT_EQ(list_count(h.env), 3);
  lp_free(h.env, &b);  // middle
  EXPECT_EQ(list_count(h.env), 2);
  EXPECT_TRUE(on_list(h.env, a) && on_list(h.env, c));
  lp_free(h.env, &c);  // tail
  lp_free(h.env, &a);  // head and only
  EXPECT_EQ(list_count(h.env), 0);
  EXPECT_EQ(h.env->obj_head, nullptr);
  EXPECT_EQ(h.env->obj_tail, nullptr);
}

TEST(ProblemObject, ClosingTheEnvironmentFreesItsProblems) {
  lp_test::test_allocator alloc;
  {
    env_holder h(&alloc);
    int st = 0;
    klvlp *lp = lp_create(h.env, &st, "left open");
    ASSERT_NE(lp, nullptr);
    klvlp *sub = lp_create(h.env, &st, "sub");
    lp->fixed_lp = sub;  // a sub-problem owned by lp and on the list as well
    ASSERT_NE(lp_create(h.env, &st, "another"), nullptr);
    EXPECT_EQ(list_count(h.env), 3);
  }
  // The leak checker of the sanitized build sees any block left behind.
  SUCCEED();
}

TEST(ProblemObject, FreeingAnOwnerFreesItsSubProblems) {
  env_holder h;
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "owner");
  klvlp *other = lp_create(h.env, &st, "other");
  lp->fixed_lp = lp_create(h.env, &st, "fixed");
  lp->mip_copy = lp_create(h.env, &st, "mipcopy");
  lp->node_qcp = lp_create(h.env, &st, "nodeqcp");
  lp->indef_qp = lp_create(h.env, &st, "indefqp");
  lp->sift = (sift_work *)env_calloc(h.env, 1, sizeof(sift_work));
  lp->sift->work_lp = lp_create(h.env, &st, "sift");
  EXPECT_EQ(list_count(h.env), 7);
  lp_free(h.env, &lp);
  EXPECT_EQ(list_count(h.env), 1);
  EXPECT_TRUE(on_list(h.env, other));
  lp_free(h.env, &other);
}

TEST(ProblemObject, ProblemOfAChildEnvironmentIsUnlinkedFromTheChildList) {
  env_holder h;
  int st = 0;
  klvenv *child = env_create(&st, 0, 1, h.env, nullptr);
  ASSERT_NE(child, nullptr);
  child->own_node.object = child;
  child->own_node.kind = ENV_OBJ_CHILD;
  child->parent = h.env;
  env_link_object(h.env, &child->own_node);
  klvlp *x = lp_create(child, &st, "x"), *y = lp_create(child, &st, "y"),
        *z = lp_create(child, &st, "z");
  EXPECT_EQ(x->owner_env, h.env);  // the root
  EXPECT_EQ(child->obj_count, 3);
  // Freed through the parent: the problem still leaves the child's list.
  lp_free(h.env, &y);
  EXPECT_EQ(child->obj_count, 2);
  EXPECT_EQ(h.env->obj_count, 1);
  lp_free(child, &x);
  EXPECT_EQ(child->obj_count, 1);
  (void)z;  // freed with the child when the root goes
}

TEST(ProblemObject, ConstructRefusesBadCapacitiesAndMissingName) {
  env_holder h;
  int st = 0;
  char *name = nullptr;
  EXPECT_EQ(lp_construct(h.env, &st, &name, 0, 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 1, 1,
                         nullptr),
            nullptr);
  EXPECT_EQ(st, KLVERR_NULL_POINTER);
  name = (char *)env_calloc(h.env, 1, 2);
  EXPECT_EQ(lp_construct(h.env, &st, &name, 0, 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1, 1,
                         nullptr),
            nullptr);
  EXPECT_EQ(st, LPSTAT_BAD_CAPACITY);
  ASSERT_NE(name, nullptr);  // nothing taken over
  // Arrays missing: 1004, and the name handed over is freed with the object.
  EXPECT_EQ(lp_construct(h.env, &st, &name, 0, 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 1, 1,
                         nullptr),
            nullptr);
  EXPECT_EQ(st, KLVERR_NULL_POINTER);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(list_count(h.env), 0);
}

TEST(ProblemObject, RangedRowWithoutColumnRoomFailsAndFreesTheArrays) {
  env_holder h;
  lp_fixture::problem_data p = lp_fixture::simple("LR", 2);
  p.colspace = 2;  // no room for the range column
  auto *name = lp_fixture::env_array(h.env, std::vector<char>{'r', 0}, 2);
  double *obj = lp_fixture::env_array(h.env, p.obj, p.colspace);
  double *lb = lp_fixture::env_array(h.env, p.lb, p.colspace);
  double *ub = lp_fixture::env_array(h.env, p.ub, p.colspace);
  double *rhs = lp_fixture::env_array(h.env, p.rhs, p.rowspace);
  double *val = lp_fixture::env_array(h.env, p.matval, p.nzspace);
  double *rng = lp_fixture::env_array(h.env, std::vector<double>{0, 4}, p.rowspace);
  char *sense = lp_fixture::env_array(h.env, p.sense, p.rowspace);
  int64_t *beg = lp_fixture::env_array(h.env, p.matbeg, p.colspace);
  int *cnt = lp_fixture::env_array(h.env, p.matcnt, p.colspace);
  int *ind = lp_fixture::env_array(h.env, p.matind, p.nzspace);
  int st = 0;
  klvlp *lp = lp_construct(h.env, &st, &name, p.ncols, p.nrows, 1, &obj, &rhs, &sense, &beg, &cnt,
                           &ind, &val, &lb, &ub, &rng, nullptr, nullptr, p.colspace, p.rowspace,
                           p.nzspace, nullptr);
  EXPECT_EQ(lp, nullptr);
  EXPECT_EQ(st, LPSTAT_NO_RANGE_ROOM);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(rng, nullptr);
  EXPECT_EQ(ind, nullptr);
  EXPECT_EQ(list_count(h.env), 0);
}

TEST(ProblemObject, ExchangeGivesTheTargetTheBackupsContents) {
  env_holder h;
  int st = 0;
  klvlp *target = lp_create(h.env, &st, "target");
  klvlp *backup = lp_fixture::build(h.env, lp_fixture::simple("LG", 3));
  target->swap_keep = 11;
  backup->swap_keep = 22;
  target->gcb_own.gcb_mask = 5;
  lp_exchange_contents(h.env, target, backup);
  EXPECT_TRUE(lp_is_valid(target));
  EXPECT_EQ(target->self, target);
  EXPECT_EQ(target->data->nrows, 2);
  EXPECT_EQ(target->data->ncols, 3);
  EXPECT_EQ(target->swap_keep, 11);
  EXPECT_EQ(target->root_lp, target);
  EXPECT_EQ(target->gcb, &target->gcb_own);
  EXPECT_FALSE(lp_is_valid(backup));
  EXPECT_EQ(backup->data, nullptr);
  EXPECT_EQ(backup->swap_keep, 22);
  EXPECT_TRUE(on_list(h.env, target) && on_list(h.env, backup));
  lp_free(h.env, &backup);
  EXPECT_EQ(list_count(h.env), 1);
  lp_free(h.env, &target);
}

TEST(ProblemObject, HandlesRoundTripAndForeignOrBogusOnesAreRefused) {
  env_holder h, other;
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "p");
  klvlp *foreign = lp_create(other.env, &st, "q");
  klvserializer *s = nullptr;
  ASSERT_EQ(ser_create(&s), 0);
  ASSERT_EQ(lp_store_handle(h.env, s, lp), 0);
  ASSERT_EQ(lp_store_handle(h.env, s, foreign), 0);
  ASSERT_EQ(lp_store_handle(h.env, s, nullptr), 0);
  // An address that is no problem at all.
  unsigned char bogus[16] = {0};
  uintptr_t addr = (uintptr_t)&bogus;
  std::memcpy(bogus, &addr, sizeof addr);
  ASSERT_EQ(s->addbytes(s, 16, bogus), 0);
  ASSERT_EQ(ser_length(s), 64);
  klvdeserializer *d = nullptr;
  ASSERT_EQ(deser_create(&d, ser_length(s), ser_payload(s)), 0);
  klvlp *out = nullptr;
  EXPECT_EQ(lp_load_handle(h.env, d, &out), 0);
  EXPECT_EQ(out, lp);
  EXPECT_EQ(lp_load_handle(h.env, d, &out), KLVERR_LP_NOT_IN_ENVIRONMENT);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(lp_load_handle(h.env, d, &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(lp_load_handle(h.env, d, &out), KLVERR_LP_NOT_IN_ENVIRONMENT);
  EXPECT_NE(lp_load_handle(h.env, d, &out), 0);  // nothing left to read
  deser_destroy(d);
  ser_destroy(s);
  lp_free(h.env, &lp);
  lp_free(other.env, &foreign);
}

TEST(ProblemObject, CountsIncludePendingItems) {
  env_holder h;
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "p");
  ASSERT_EQ(cache_new_rows(h.env, lp, 4, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(cache_new_cols(h.env, lp, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  int rows[] = {0, 3}, cols[] = {1, 1};
  double vals[] = {2.0, 3.0};
  ASSERT_EQ(cache_new_nzs(h.env, lp, 2, rows, cols, vals), 0);
  EXPECT_EQ(lp_get_numrows(h.env, lp), 4);
  EXPECT_EQ(lp_get_numcols(h.env, lp), 2);
  EXPECT_EQ(lp->data->nrows, 0);
  // The nonzero count merges triplets first.
  EXPECT_EQ(lp_get_numnz(h.env, lp, &st), 2);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(lp->data->nrows, 4);
  EXPECT_TRUE(lp->data->pending->empty);
  lp_free(h.env, &lp);
}

}  // namespace
