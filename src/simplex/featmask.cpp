// Disabled-feature masks under a Benders partition.
#include "simplex/featmask.h"

#include "env/params.h"
#include "mip/benders.h"

namespace {
constexpr int PARAM_BENDERS_MASK0 = 1505;
constexpr int PARAM_BENDERS_MASK1 = 1506;
constexpr int PARAM_MIP_MASK0 = 2189;
constexpr int PARAM_MIP_MASK1 = 2200;
}  // namespace

void mip_mask_restrict_pair(uint64_t mask[2]) {
  mask[0] |= MIP_MASK_BENDERS_PAIR0;
  mask[1] |= MIP_MASK_BENDERS_PAIR1;
}

void mip_mask_restrict_word(uint64_t *mask) { *mask |= MIP_MASK_BENDERS_WORD; }

void mip_feature_masks(const klvenv *env, const klvlp *lp, uint64_t pair[2], uint64_t *word) {
  const bool partition = benders_has_user_partition(lp) != 0;
  pair[0] = (uint64_t)param_long(env, partition ? PARAM_BENDERS_MASK0 : PARAM_MIP_MASK0);
  pair[1] = (uint64_t)param_long(env, partition ? PARAM_BENDERS_MASK1 : PARAM_MIP_MASK1);
  *word = 0;
  if (partition) {
    mip_mask_restrict_word(word);
    mip_mask_restrict_pair(pair);
  }
}
