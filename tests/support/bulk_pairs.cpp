#include "bulk_pairs.h"

#include <cstring>
#include <typeinfo>

#include "bridge/internal_ucs4.h"
#include "bulk/to_cp949_run.h"
#include "generic_iconv/engine.h"
#include "icv_bindings.h"

namespace {

bytes utf8_form(uint32_t v) {
    unsigned char b[4];
    utf8_put(b, v);
    return bytes(b, b + utf8_len(v));
}
template <bool Big> bytes utf16_form(uint32_t v) {
    unsigned char b[4];
    utf16_put(b, v, Big);
    return bytes(b, b + utf16_len(v));
}
template <bool Little> bytes ucs4_form(uint32_t v) {
    unsigned char b[4];
    ucs4_put_unit(b, v, Little);
    return bytes(b, b + 4);
}
bytes internal_form(uint32_t v) {
    unsigned char b[INTERNAL_UNIT];
    internal_put(b, v);
    return bytes(b, b + INTERNAL_UNIT);
}

// How a source form writes any value, for making inputs.
using form_fn = bytes (*)(uint32_t);
form_fn form_of(const char *name) {
    const struct {
        const char *name;
        form_fn form;
    } forms[] = {{"UTF-8", utf8_form},
                 {"UTF-16LE", utf16_form<false>},
                 {"UTF-16BE", utf16_form<true>},
                 {"UCS-4LE", ucs4_form<true>},
                 {"UCS-4BE", ucs4_form<false>}};
    for (const auto &f : forms)
        if (std::strcmp(f.name, name) == 0) return f.form;
    return nullptr;
}

// The writer a run from the code page stores with, less a mark's wrapper
// (which only holds the run back until the mark is written).
template <class W> struct unmarked {
    using type = W;
    static constexpr bool marked = false;
};
template <class P> struct unmarked<marked_plain_writer<P>> {
    using type = P;
    static constexpr bool marked = true;
};
struct run_writer {
    const std::type_info *plain; // null: not a run from the code page
    bool marked;
};
template <class W> run_writer run_writer_of(const cp949_run<W> *) {
    return {&typeid(typename unmarked<W>::type), unmarked<W>::marked};
}
run_writer run_writer_of(const void *) {
    return {nullptr, false};
}

// The shipped modules' own bindings, the ones their sources are made of.
struct any_pair {
    const char *from, *to;
    const encoding_desc &from_desc, &to_desc;
    convert_fn bound;
    const char *label; // the names of both, but MS-CP949's
    bool has_run;      // else the engine's steps convert it at every level
    run_writer writer;
};
#define X(from, to, id, from_desc, to_desc)                                                        \
    {from,                                                                                         \
     to,                                                                                           \
     from_desc,                                                                                    \
     to_desc,                                                                                      \
     icv::engine<icv_pairs::id>::convert,                                                          \
     std::strcmp(from, "MS-CP949") == 0 ? to                                                       \
     : std::strcmp(to, "MS-CP949") == 0 ? from                                                     \
                                        : from " " to,                                             \
     icv::has_bulk_run<icv_pairs::id>,                                                             \
     run_writer_of(static_cast<const icv_pairs::id *>(nullptr))},
const any_pair every_pair[] = {ICV_PAIR_BINDINGS(X)};
#undef X

// The reverse index of an edition of the code page, by name; null for
// anything else.
const uint16_t *target_index(const char *name) {
    const struct {
        const char *name;
        const uint16_t *index;
    } editions[] = {{"MS-CP949", cp949_reverse_index},
                    {"WINDOWS-949", windows949_reverse_index},
                    {"EUC-KR", euckr_reverse_index}};
    for (const auto &e : editions)
        if (std::strcmp(e.name, name) == 0) return e.index;
    return nullptr;
}

std::vector<bulk_pair> pairs_from_cp949() {
    std::vector<bulk_pair> out;
    // Every edition of the code page: each takes MS-CP949's run.
    for (const any_pair &p : every_pair)
        if (target_index(p.from) != nullptr)
            out.push_back({p.to, p.to_desc, p.bound, p.from, p.from_desc, p.label, p.has_run,
                           p.writer.plain, p.writer.marked});
    return out;
}

// The C library bridge's encoding step, from its pivot form: not a module,
// so bound here as the bridge binds it.
struct internal_to_cp949 : icv::static_binding<internal_desc_static, cp949_target_desc_static>,
                           to_cp949_run<internal_plain_reader> {};

std::vector<bulk_pair_to_cp949> to_cp949() {
    std::vector<bulk_pair_to_cp949> out;
    for (const any_pair &p : every_pair) {
        const bool cp949 = std::strcmp(p.to, "MS-CP949") == 0;
        if (target_index(p.to) != nullptr && form_of(p.from) != nullptr &&
            (cp949 || std::strcmp(p.from, "UTF-8") == 0))
            out.push_back({p.from, p.from_desc, p.bound, form_of(p.from), p.to_desc,
                           target_index(p.to), p.label});
    }
    // A form read in the order of its mark: each order, and none (the
    // machine's).
    static constexpr bool native_big = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    for (const any_pair &p : every_pair) {
        if (std::strcmp(p.to, "MS-CP949") != 0) continue;
        const auto marked = [&](const char *name, form_fn form, bytes start) {
            out.push_back(
                {name, p.from_desc, p.bound, form, p.to_desc, cp949_reverse_index, name, start});
        };
        if (std::strcmp(p.from, "UTF-16") == 0) {
            marked("UTF-16 marked BE", utf16_form<true>, {0xFE, 0xFF});
            marked("UTF-16 marked LE", utf16_form<false>, {0xFF, 0xFE});
            marked("UTF-16", utf16_form<native_big>, {});
        }
        if (std::strcmp(p.from, "UTF-32") == 0) {
            marked("UTF-32 marked BE", ucs4_form<false>, {0, 0, 0xFE, 0xFF});
            marked("UTF-32", ucs4_form<!native_big>, {});
        }
    }
    out.push_back({"INTERNAL", internal_desc_static, icv::engine<internal_to_cp949>::convert,
                   internal_form, cp949_target_desc_static, cp949_reverse_index, "INTERNAL"});
    return out;
}

} // namespace

std::span<const bulk_pair> bulk_pairs() {
    static const std::vector<bulk_pair> pairs = pairs_from_cp949();
    return pairs;
}

std::span<const bulk_pair_to_cp949> bulk_pairs_to_cp949() {
    static const std::vector<bulk_pair_to_cp949> pairs = to_cp949();
    return pairs;
}
