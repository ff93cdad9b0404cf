// Fuzz target of the MPS reader: the input is read as an MPS file into a
// problem.  A failed read must leave the problem as it was; a problem that
// was read is written again (for a quarter of the inputs) and the file must
// read back with the same dimensions.
#include "../support/fuzz_target.h"
#include "formats/mpswrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static klvenv *env = kalvo_fuzz::quiet_reader_env();
  return kalvo_fuzz::read_and_write_back(env, data, size, "MPS", ".mps", mps_write_dev);
}
