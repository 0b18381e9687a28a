// The pairs from MS-CP949 and from WINDOWS-949 and EUC-KR (the same run over the same
// data, told which characters its edition reads otherwise), each with its loop bound at compile
// time to the pair and its bulk run, compiled into the test program: unlike a loaded module's,
// their bulk runs follow the SIMD level a test forces.
#ifndef ICV_TEST_BULK_PAIRS_H
#define ICV_TEST_BULK_PAIRS_H

#include <span>
#include <typeinfo>

#include "../test_support.h"

struct bulk_pair {
    const char *name; // of the target
    const encoding_desc &to;
    convert_fn bound;
    const char *from_name; // MS-CP949, WINDOWS-949 or EUC-KR
    const encoding_desc &from;
    const char *label; // the target's name, after the source's but for MS-CP949
    // Whether the pair has a bulk run: without one, no SIMD level reaches
    // its conversion.
    bool has_run;
    // The writer MS-CP949's run stores with (null for the other runs), less
    // the wrapper of a form with a mark, and whether it had one.
    const std::type_info *run_writer;
    bool marked;
};
std::span<const bulk_pair> bulk_pairs();

// The pairs towards MS-CP949 the same way, each with the bulk run of its
// source's plain reader, and the C library bridge's encoding step; and
// towards WINDOWS-949 and EUC-KR, whose run differs only by the reverse
// index it writes through, from UTF-8.
struct bulk_pair_to_cp949 {
    const char *name; // of the source
    const encoding_desc &from;
    convert_fn bound;
    // The source's form of a value, written whatever it is (a surrogate,
    // a value beyond U+10FFFF), for making inputs.
    bytes (*form)(uint32_t v);
    const encoding_desc &to;
    const uint16_t *index; // the target's reverse index
    const char *label;     // the source's name, before the target's but for MS-CP949
    // What a stream in it starts with: for UTF-16 and UTF-32, a mark (or
    // none), which sets the order of the forms after it.
    bytes start = {};
};
std::span<const bulk_pair_to_cp949> bulk_pairs_to_cp949();

#endif
