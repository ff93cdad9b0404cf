// Serializer and deserializer.  See serial.h.
#include "util/serial.h"

#include <cstring>
#include <type_traits>

#include "env/mem.h"

namespace {

// No array of more bytes can exist in the user address space of a 64-bit
// process; larger requests are refused without asking the allocator.
constexpr int64_t SER_MAX_BYTES = int64_t(1) << 47;

ser_record *rec(klvserializer *s) { return reinterpret_cast<ser_record *>(s); }
const ser_record *rec(const klvserializer *s) { return reinterpret_cast<const ser_record *>(s); }
deser_record *rec(klvdeserializer *d) { return reinterpret_cast<deser_record *>(d); }
const deser_record *rec(const klvdeserializer *d) {
  return reinterpret_cast<const deser_record *>(d);
}

// The bit pattern of a value as an unsigned integer of its width.
template <class T> struct Wire {
  using U = std::conditional_t<sizeof(T) == 1, uint8_t,
            std::conditional_t<sizeof(T) == 2, uint16_t,
            std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
  static void put(unsigned char *p, T value) {
    U u;
    std::memcpy(&u, &value, sizeof u);
    for (size_t i = sizeof(U); i-- > 0;) {
      p[i] = (unsigned char)(u & 0xffu);
      if constexpr (sizeof(U) > 1) u >>= 8;
    }
  }
  static T get(const unsigned char *p) {
    U u = 0;
    for (size_t i = 0; i < sizeof(U); i++) u = (U)((sizeof(U) > 1 ? (uint64_t)u << 8 : 0) | p[i]);
    T value;
    std::memcpy(&value, &u, sizeof value);
    return value;
  }
};

// Makes room for n more bytes (n > 0).
int ser_reserve(ser_record *s, int64_t n) {
  if (s->capacity - s->length >= n) return 0;
  if (n > SER_MAX_BYTES - s->length) return KLVERR_NO_MEMORY;
  int64_t cap;
  if (!s->buffer) {
    cap = 1024 - s->length >= n ? 1024 : s->length + n;
  } else if (2 * s->capacity <= SER_MAX_BYTES && 2 * s->capacity - s->length >= n) {
    cap = 2 * s->capacity;
  } else {
    cap = s->length + n;
  }
  void *block = s->buffer ? mem_realloc(mem_default, s->buffer, (size_t)cap)
                          : mem_alloc(mem_default, (size_t)cap);
  if (!block) return KLVERR_NO_MEMORY;
  s->buffer = (unsigned char *)block;
  s->capacity = cap;
  return 0;
}

template <class T> int ser_add(klvserializer *ser, T value) {
  ser_record *s = rec(ser);
  int status = ser_reserve(s, (int64_t)sizeof(T));
  if (status) return status;
  Wire<T>::put(s->buffer + s->length, value);
  s->length += (int64_t)sizeof(T);
  return 0;
}

template <class T> int ser_add_array(klvserializer *ser, KLVLONG count, const T *values) {
  if (count <= 0) return 0;
  if (!values) return KLVERR_NULL_POINTER;
  if (count > SER_MAX_BYTES / (int64_t)sizeof(T)) return KLVERR_NO_MEMORY;
  ser_record *s = rec(ser);
  int status = ser_reserve(s, count * (int64_t)sizeof(T));
  if (status) return status;
  unsigned char *p = s->buffer + s->length;
  if constexpr (sizeof(T) == 1) {
    std::memcpy(p, values, (size_t)count);
  } else {
    for (int64_t i = 0; i < count; i++) Wire<T>::put(p + i * (int64_t)sizeof(T), values[i]);
  }
  s->length += count * (int64_t)sizeof(T);
  return 0;
}

template <class T> int deser_get(klvdeserializer *des, T *value) {
  deser_record *d = rec(des);
  if (d->length - d->position < (int64_t)sizeof(T)) return KLVERR_BAD_ARGUMENT;
  if (!value) return KLVERR_NULL_POINTER;
  *value = Wire<T>::get(d->buffer + d->position);
  d->position += (int64_t)sizeof(T);
  return 0;
}

template <class T> int deser_get_array(klvdeserializer *des, KLVLONG count, T *values) {
  if (count <= 0) return 0;
  deser_record *d = rec(des);
  if (count > (d->length - d->position) / (int64_t)sizeof(T)) return KLVERR_BAD_ARGUMENT;
  if (!values) return KLVERR_NULL_POINTER;
  const unsigned char *p = d->buffer + d->position;
  if constexpr (sizeof(T) == 1) {
    std::memcpy(values, p, (size_t)count);
  } else {
    for (int64_t i = 0; i < count; i++) values[i] = Wire<T>::get(p + i * (int64_t)sizeof(T));
  }
  d->position += count * (int64_t)sizeof(T);
  return 0;
}

}  // namespace

int ser_create(klvserializer **out) {
  if (!out) return KLVERR_NULL_POINTER;
  *out = nullptr;
  auto *s = (ser_record *)mem_calloc(mem_default, 1, sizeof(ser_record));
  if (!s) return KLVERR_NO_MEMORY;
  s->ops.addbyte = ser_add<KLVBYTE>;
  s->ops.addshort = ser_add<KLVSHORT>;
  s->ops.addint = ser_add<KLVINT>;
  s->ops.addlong = ser_add<KLVLONG>;
  s->ops.addfloat = ser_add<float>;
  s->ops.adddouble = ser_add<double>;
  s->ops.addbytes = ser_add_array<KLVBYTE>;
  s->ops.addshorts = ser_add_array<KLVSHORT>;
  s->ops.addints = ser_add_array<KLVINT>;
  s->ops.addlongs = ser_add_array<KLVLONG>;
  s->ops.addfloats = ser_add_array<float>;
  s->ops.adddoubles = ser_add_array<double>;
  *out = &s->ops;
  return 0;
}

void ser_destroy(klvserializer *ser) {
  if (!ser) return;
  ser_record *s = rec(ser);
  mem_free_and_null(mem_default, s->buffer);
  mem_free(mem_default, s);
}

int64_t ser_length(const klvserializer *s) { return s ? rec(s)->length : 0; }
const void *ser_payload(const klvserializer *s) { return s ? rec(s)->buffer : nullptr; }

int deser_create(klvdeserializer **out, int64_t length, const void *buffer) {
  if (!out) return KLVERR_NULL_POINTER;
  *out = nullptr;
  if (length < 0) return KLVERR_BAD_ARGUMENT;
  if (length > 0 && !buffer) return KLVERR_NULL_POINTER;
  auto *d = (deser_record *)mem_calloc(mem_default, 1, sizeof(deser_record));
  if (!d) return KLVERR_NO_MEMORY;
  d->ops.getbyte = deser_get<KLVBYTE>;
  d->ops.getshort = deser_get<KLVSHORT>;
  d->ops.getint = deser_get<KLVINT>;
  d->ops.getlong = deser_get<KLVLONG>;
  d->ops.getfloat = deser_get<float>;
  d->ops.getdouble = deser_get<double>;
  d->ops.getbytes = deser_get_array<KLVBYTE>;
  d->ops.getshorts = deser_get_array<KLVSHORT>;
  d->ops.getints = deser_get_array<KLVINT>;
  d->ops.getlongs = deser_get_array<KLVLONG>;
  d->ops.getfloats = deser_get_array<float>;
  d->ops.getdoubles = deser_get_array<double>;
  d->buffer = (const unsigned char *)buffer;
  d->position = 0;
  d->length = length;
  *out = &d->ops;
  return 0;
}

void deser_destroy(klvdeserializer *d) {
  if (d) mem_free(mem_default, rec(d));
}

int64_t deser_left(const klvdeserializer *d) {
  if (!d) return 0;
  return rec(d)->length - rec(d)->position;
}
