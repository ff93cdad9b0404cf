// Binary SAV files: the container (outer element, header, sections in a fixed
// order, warnings about data a reader did not consume), the probe that tells
// a BER SAV file from other content, the sections that hold a problem's own
// data, and the SAV file writer.
//
// Layout: [APPLICATION 1] { [APPLICATION 2] header { INTEGER version;
// [APPLICATION 24] identity text; [APPLICATION 24] build text };
// [APPLICATION 3] objective name; [APPLICATION 4] LP data; [APPLICATION 5]
// MIP data; [APPLICATION 6] quadratic data; [APPLICATION 7] indicator
// constraints; [APPLICATION 25] start information; [APPLICATION 30] general
// constraints }.  Sections 5, 6, 7 and 30 belong to the subsystems that own
// that data.
//
// Reading never changes the problem until the whole file has been read: the
// sections are loaded into a new problem that replaces the problem's contents
// only on success.
#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/savvalue.h"
#include "kalvo.h"

struct klvenv;
struct klvlp;
struct chan_file;

constexpr const char *SAV_IDENTITY_TEXT = "KALVO binary SAV file";
constexpr int SAV_FORMAT_VERSION = 1;

// Container.
int sav_container_write(klvenv *env, klvlp *lp, chan_file *ch);
int sav_container_read(klvenv *env, klvlp *lp, chan_file *ch);
// 1 when the channel begins with the outer element of a BER SAV file, else 0;
// consumes input (the caller rewinds the channel).
int sav_container_probe(klvenv *env, chan_file *ch);
// Reader choice from KALVO_SAVFILE_VERSION: 1 when unset or unusable, 0 for
// an empty value, else the value.
int sav_version_from_env();

// Channel operations of the BER streams of SAV files (user data: the channel).
size_t sav_chan_write(const void *block, size_t size, size_t count, void *ch, int *error);
int sav_chan_flush(void *ch);
int64_t sav_chan_read(void *block, size_t size, size_t count, void *ch, int *error, int *at_end);

// Problem sections.
int sav_write_objname_section(sav_stream *s, klvlp *lp);
int sav_write_lp_section(sav_stream *s, klvlp *lp);
int sav_write_start_section(sav_stream *s, klvlp *lp);
int sav_read_objname_section(sav_stream *s, klvlp *lp);
int sav_read_lp_section(sav_stream *s, klvlp *lp);
int sav_read_start_section(sav_stream *s, klvlp *lp);

// SAV file writer: by path (compressed by the name's ending) and through a
// caller's I/O device (only the name's ending is used).
int sav_write_problem(klvenv *env, klvlp *lp, const char *filename);
int sav_write_problem_dev(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev);

// The quadratic section [APPLICATION 6] (quadratic objective and quadratic
// constraints): written only when the problem holds such data; read when it
// is the next element, else 0 at once.
int qp_sav_write_section(sav_stream *s, klvlp *lp);
int qp_sav_read_section(sav_stream *s, klvlp *lp);

// Sections and preparation of the subsystems that own the other data of a
// problem (MIP data, indicator and general constraints).
// While one of them is absent from the build, a problem that holds such data
// cannot be written and a file that holds such a section cannot be read
// (KLVERR_UNSUPPORTED_OPERATION).
struct gc_store;
int mip_sav_write_section(klvenv *env, sav_stream *s, klvlp *lp) __attribute__((weak));
int mip_sav_read_section(sav_stream *s, klvenv *env, klvlp *lp) __attribute__((weak));
int gc_sav_write_indicators(sav_stream *s, klvlp *lp) __attribute__((weak));
int gc_sav_write_indicator_list(sav_stream *s, klvlp *lp) __attribute__((weak));
int gc_sav_read_indicators(sav_stream *s, klvlp *lp) __attribute__((weak));
int gc_sav_write_section(sav_stream *s, klvlp *lp) __attribute__((weak));
int gc_sav_read_section(sav_stream *s, klvlp *lp) __attribute__((weak));
int sav_prepare_problem(klvenv *env, klvlp *lp, klvlp **to_write) __attribute__((weak));
void sav_release_problem(klvenv *env, klvlp *lp, klvlp **to_write) __attribute__((weak));
