// Exported serializer and deserializer functions: straight through to the
// cores, in all three layers, without an environment.
#include "util/serial.h"

extern "C" {

#define KLV_SERIAL_LAYERS(X) X(KLV) X(KLVS) X(KLVL)

#define KLV_DEFINE_SERIAL(P)                                                           \
  KLVAPI int P##serializercreate(KLVSERIALIZERptr *serializer_p) {                     \
    return ser_create(serializer_p);                                                   \
  }                                                                                    \
  KLVAPI void P##serializerdestroy(KLVSERIALIZERptr serializer) { ser_destroy(serializer); } \
  KLVAPI KLVLONG P##serializerlength(KLVSERIALIZERptr serializer) {                    \
    return ser_length(serializer);                                                     \
  }                                                                                    \
  KLVAPI void const *P##serializerpayload(KLVSERIALIZERptr serializer) {               \
    return ser_payload(serializer);                                                    \
  }                                                                                    \
  KLVAPI int P##deserializercreate(KLVDESERIALIZERptr *deserializer_p, KLVLONG size,   \
                                   void const *buffer) {                               \
    return deser_create(deserializer_p, size, buffer);                                 \
  }                                                                                    \
  KLVAPI void P##deserializerdestroy(KLVDESERIALIZERptr deserializer) {                \
    deser_destroy(deserializer);                                                       \
  }                                                                                    \
  KLVAPI KLVLONG P##deserializerleft(KLVDESERIALIZERptr deserializer) {                \
    return deser_left(deserializer);                                                   \
  }
KLV_SERIAL_LAYERS(KLV_DEFINE_SERIAL)
#undef KLV_DEFINE_SERIAL
#undef KLV_SERIAL_LAYERS

}  // extern "C"
