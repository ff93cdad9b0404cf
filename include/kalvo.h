/* kalvo: mathematical optimization library.  Public C interface. */
#ifndef KALVO_H
#define KALVO_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KALVO_BUILDING_LIBRARY)
#define KLVAPI __attribute__((visibility("default")))
#else
#define KLVAPI
#endif

/* Integer types of the interface.  The widths of dimensions, nonzero counts and
   work counts differ between the plain, KLVS and KLVL layers; the prototypes in
   kalvo_api.h spell out the concrete type of every argument. */
typedef int KLVINT;
typedef long long KLVLONG;
typedef short KLVSHORT;
typedef unsigned char KLVBYTE;

/* Handles. */
typedef struct klvenv *KLVENVptr;
typedef const struct klvenv *KLVCENVptr;
typedef struct klvlp *KLVLPptr;
typedef const struct klvlp *KLVCLPptr;
typedef struct klvnet *KLVNETptr;
typedef const struct klvnet *KLVCNETptr;
typedef struct klvchannel *KLVCHANNELptr;
typedef FILE *KLVFILEptr;
typedef struct klvserializer *KLVSERIALIZERptr;
typedef struct klvdeserializer *KLVDESERIALIZERptr;
typedef struct klvcallbackcontext *KLVCALLBACKCONTEXTptr;
typedef struct klviodevice KLVIODEVICE;

/* An I/O device: nine operations in this order.  Callers may pass their own. */
struct klviodevice {
  int (*klviodev_eof)(KLVIODEVICE *dev);
  int (*klviodev_error)(KLVIODEVICE *dev);
  int (*klviodev_rewind)(KLVIODEVICE *dev);
  int (*klviodev_flush)(KLVIODEVICE *dev);
  int (*klviodev_close)(KLVIODEVICE *dev);
  int (*klviodev_putc)(int c, KLVIODEVICE *dev);
  int (*klviodev_puts)(const char *s, KLVIODEVICE *dev);
  size_t (*klviodev_read)(void *buf, size_t size, KLVIODEVICE *dev);
  size_t (*klviodev_write)(const void *buf, size_t size, KLVIODEVICE *dev);
};

/* Serializer: appends values to a growing byte string, big-endian, with no tags
   or padding (arrays without their count).  Every operation returns 0 or an
   error code and is invoked through the record: s->addint(s, 42). */
struct klvserializer {
  int (*addbyte)(struct klvserializer *s, KLVBYTE value);
  int (*addshort)(struct klvserializer *s, KLVSHORT value);
  int (*addint)(struct klvserializer *s, KLVINT value);
  int (*addlong)(struct klvserializer *s, KLVLONG value);
  int (*addfloat)(struct klvserializer *s, float value);
  int (*adddouble)(struct klvserializer *s, double value);
  int (*addbytes)(struct klvserializer *s, KLVLONG count, KLVBYTE const *values);
  int (*addshorts)(struct klvserializer *s, KLVLONG count, KLVSHORT const *values);
  int (*addints)(struct klvserializer *s, KLVLONG count, KLVINT const *values);
  int (*addlongs)(struct klvserializer *s, KLVLONG count, KLVLONG const *values);
  int (*addfloats)(struct klvserializer *s, KLVLONG count, float const *values);
  int (*adddoubles)(struct klvserializer *s, KLVLONG count, double const *values);
};

/* Deserializer: reads the same values back from a caller's buffer. */
struct klvdeserializer {
  int (*getbyte)(struct klvdeserializer *d, KLVBYTE *value);
  int (*getshort)(struct klvdeserializer *d, KLVSHORT *value);
  int (*getint)(struct klvdeserializer *d, KLVINT *value);
  int (*getlong)(struct klvdeserializer *d, KLVLONG *value);
  int (*getfloat)(struct klvdeserializer *d, float *value);
  int (*getdouble)(struct klvdeserializer *d, double *value);
  int (*getbytes)(struct klvdeserializer *d, KLVLONG count, KLVBYTE *values);
  int (*getshorts)(struct klvdeserializer *d, KLVLONG count, KLVSHORT *values);
  int (*getints)(struct klvdeserializer *d, KLVLONG count, KLVINT *values);
  int (*getlongs)(struct klvdeserializer *d, KLVLONG count, KLVLONG *values);
  int (*getfloats)(struct klvdeserializer *d, KLVLONG count, float *values);
  int (*getdoubles)(struct klvdeserializer *d, KLVLONG count, double *values);
};

/* A caller-supplied allocator for KLVEopenKALVOallocator.  The library passes
   `self` as the first argument of every operation. */
typedef struct klvallocator {
  void *self;
  void *(*alloc)(void *self, size_t size);
  void *(*calloc)(void *self, size_t count, size_t size);
  void *(*aligned_alloc)(void *self, size_t alignment, size_t size);
  void *(*realloc)(void *self, void *block, size_t size);
  void (*free)(void *self, void *block);
  int failures;
} KLVALLOCATOR;

typedef int(KLVPUTSFUNC)(void *handle, const char *text);
typedef int(KLVCALLBACKFUNC)(KLVCALLBACKCONTEXTptr context, KLVLONG contextid,
                             void *userhandle);
typedef int(KLVTERMINATEFUNC)(KLVENVptr env, void *handle);
/* LP, network, tuning, MIP and informational callbacks: the environment, the
   callback data, the where-from code (KLV_CALLBACK_...) and the user handle; a
   non-zero result asks the caller to stop. */
typedef int(KLVLEGACYCALLBACKFUNC)(KLVCENVptr env, void *cbdata, int wherefrom,
                                   void *cbhandle);
/* Profiling callback: the environment, the event code and the user handle. */
typedef int(KLVPROFCALLBACKFUNC)(KLVCENVptr env, int event, void *cbhandle);
/* MIP control callbacks: the environment, the callback data, the where-from
   code and the user handle, then the data of their kind and the user-action
   output (KLV_CALLBACK_DEFAULT, _FAIL, _SET, _ABORT_CUT_LOOP). */
typedef int(KLVBRANCHCALLBACKFUNC)(KLVCENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                   int brtype, int sos, int nodecnt, int bdcnt,
                                   int const *nodebeg, int const *indices, char const *lu,
                                   double const *bd, double const *nodeest, int *useraction_p);
typedef int(KLVLAZYCONSTRAINTCALLBACKFUNC)(KLVCENVptr env, void *cbdata, int wherefrom,
                                           void *cbhandle, int *useraction_p);
typedef int(KLVUSERCUTCALLBACKFUNC)(KLVCENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                    int *useraction_p);
typedef int(KLVSOLVECALLBACKFUNC)(KLVCENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                  int *useraction_p);
typedef int(KLVHEURISTICCALLBACKFUNC)(KLVCENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                      double *objval_p, double *x, int *checkfeas_p,
                                      int *useraction_p);
typedef int(KLVINCUMBENTCALLBACKFUNC)(KLVCENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                      double objval, double *x, int *isfeas_p, int *useraction_p);
/* Node selection and node deletion: 32-bit node numbers in the plain layer,
   64-bit ones (the ...64 forms) in the KLVS and KLVL layers. */
typedef int(KLVNODECALLBACKFUNC)(KLVCENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                 int *nodeindex_p, int *useraction_p);
typedef int(KLVNODECALLBACKFUNC64)(KLVCENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                   KLVLONG *nodeindex_p, int *useraction_p);
typedef int(KLVDELETENODECALLBACKFUNC)(KLVCENVptr env, int wherefrom, void *cbhandle, int seqnum,
                                       void *handle);
typedef int(KLVDELETENODECALLBACKFUNC64)(KLVCENVptr env, int wherefrom, void *cbhandle,
                                         KLVLONG seqnum, void *handle);
/* Pause callback: asked (from thread 0 only) while a problem is optimized; a
   non-zero result stops the optimization.  The counter is the deterministic
   tick counter (2^20 per tick) of the calling environment. */
typedef int(KLVPAUSEFUNC)(KLVENVptr env, KLVLPptr *lp_p, unsigned long long counter,
                          void *handle);

/* Progress of a running MIP search, read from another thread by
   KLVEgetasyncmipprogress.  The caller owns the record and sets x to an array
   for the incumbent's values (or null). */
typedef struct klvasyncmipprogress {
  KLVLONG nodes;       /* nodes processed */
  int searchcounter;   /* -1 when not available */
  double searchvalue;
  KLVLONG nodesleft;   /* open nodes */
  double incumbent;    /* objective of the incumbent; 1e75 without one */
  double bestbound;    /* -1e75 without one */
  KLVLONG reserved;    /* left untouched */
  KLVLONG xcount;      /* the array length when x was filled, else 0 */
  double *x;
} KLVASYNCMIPPROGRESS;

#ifdef __cplusplus
}
#endif

/* Generated from the library's tables: error codes, parameters and other
   constants, and the prototypes of every exported operation. */
#include "kalvo_constants.h"
#include "kalvo_api.h"

#endif
