// Disabled-feature masks of the presolve and MIP routines, widened while a
// Benders partition is still to be used so that the reductions and features
// that would break the partition stay off.  A set bit switches a feature off.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;

// The bits that must be off under a Benders partition.
constexpr uint64_t MIP_MASK_BENDERS_PAIR0 = 0xDF1CB09F010F9003ULL;
constexpr uint64_t MIP_MASK_BENDERS_PAIR1 = 0xFFFFFFFFF647EFDFULL;
constexpr uint64_t MIP_MASK_BENDERS_WORD = 0xFFFFFFFFFFF89003ULL;

// Widen a two-word mask and a one-word mask.
void mip_mask_restrict_pair(uint64_t mask[2]);
void mip_mask_restrict_word(uint64_t *mask);

// The calling pattern of every user of the masks: the two-word mask from the
// Benders block's pair of hidden parameters (1505, 1506) when the problem
// carries a Benders partition still to be used, otherwise from the MIP
// block's pair (2189, 2200); the one-word mask from 0; both widened under a
// partition.
void mip_feature_masks(const klvenv *env, const klvlp *lp, uint64_t pair[2], uint64_t *word);
