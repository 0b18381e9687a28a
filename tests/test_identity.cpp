// Each Unicode form to itself: well-formed text is copied byte for byte,
// and input the form's reader rejects stops the module where it stands, as
// converting it anywhere else would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "icv_table.h"
#include "support/module_list.h"
#include "test_support.h"

namespace {

bool unicode_form(const std::string &name) {
#define X(form, kind, big, marked)                                                                 \
    if (name == form) return true;
    ICV_UNICODE_FORMS(X)
#undef X
    return false;
}

std::vector<const loaded_module *> identity_modules(bool forms) {
    std::vector<const loaded_module *> v;
    for (const loaded_module *m : every_module())
        if (m->from == m->to && unicode_form(m->from) == forms) v.push_back(m);
    return v;
}

class Identity : public ::testing::TestWithParam<const loaded_module *> {};
INSTANTIATE_TEST_SUITE_P(Forms, Identity, ::testing::ValuesIn(identity_modules(true)), module_name);

TEST_P(Identity, CopiesWellFormedTextByteForByte) {
    const loaded_module &m = *GetParam();
    bytes ucs4;
    for (uint32_t v :
         {0x41u, 0xE9u, 0xAC00u, 0x20ACu, 0xFFFDu, 0x1F600u, 0x10FFFFu, 0xE000u, 0x0Au})
        put_ucs4le(ucs4, v);
    const bytes in = in_source(m, ucs4);
    iconv_state *cd = m.open_attr(0, nullptr);
    const call_result r = convert_once(cd, in, in.size() + 16, m.iconv);
    m.close(cd);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(hex(r.out), hex(in));
}

// A byte no form can start with where a character should begin, after one
// good character: illegal input at that character.
TEST_P(Identity, StopsAtIllFormedInput) {
    const loaded_module &m = *GetParam();
    bytes ucs4;
    put_ucs4le(ucs4, 'a');
    bytes in = in_source(m, ucs4);
    const size_t good = in.size();
    // What each form's reader rejects.
    bytes bad;
    if (m.from == "UTF-8") bad = {0xFF};
    if (m.from == "UTF-16LE") bad = {0x00, 0xDC}; // a lone trail surrogate
    if (m.from == "UTF-16BE") bad = {0xDC, 0x00};
    if (m.from == "UCS-4LE") bad = {0x00, 0xD8, 0x00, 0x00}; // a surrogate
    if (m.from == "UCS-4BE") bad = {0x00, 0x00, 0xD8, 0x00};
    ASSERT_FALSE(bad.empty()) << m.from;
    in.insert(in.end(), bad.begin(), bad.end());
    in.insert(in.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(good));
    iconv_state *cd = m.open_attr(0, nullptr);
    const call_result r = convert_once(cd, in, in.size() + 16, m.iconv);
    m.close(cd);
    EXPECT_EQ(r.ret, static_cast<size_t>(-1));
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(r.consumed, good);
    EXPECT_EQ(r.out.size(), good);
}

} // namespace

// Each code page to itself: random streams stop where its conversion to
// UTF-8 stops, having copied what came before; with the hex form for
// illegal input, what it writes reads as what that conversion writes, and
// restoring the form gives the input back.  No character is non-identical.
class PageIdentity : public ::testing::TestWithParam<const loaded_module *> {};
INSTANTIATE_TEST_SUITE_P(Pages, PageIdentity, ::testing::ValuesIn(identity_modules(false)),
                         module_name);

const loaded_module &to_utf8(const loaded_module &m) {
    for (const loaded_module *u : modules_to("UTF-8"))
        if (u->from == m.from) return *u;
    throw std::runtime_error("no " + m.from + "%UTF-8");
}

call_result convert_with(const loaded_module &m, int flags, const bytes &in) {
    iconv_state *cd = m.open_attr(flags, nullptr);
    const call_result r = convert_once(cd, in, 8 * in.size() + 16, m.iconv);
    m.close(cd);
    return r;
}

TEST_P(PageIdentity, ValidatesAsItsConversionDoesAndCopies) {
    const loaded_module &m = *GetParam();
    const loaded_module &u = to_utf8(m);
    std::mt19937 rng(949);
    for (int round = 0; round < 400; ++round) {
        bytes in(1 + rng() % 48);
        for (auto &b : in)
            b = static_cast<unsigned char>(rng() % 3 ? 0xA1 + rng() % 0x5E
                                                     : (rng() % 2 ? 0x20 + rng() % 0x60 : rng()));
        const call_result self = convert_with(m, 0, in), via = convert_with(u, 0, in);
        ASSERT_EQ(self.ret, via.ret) << hex(in);
        ASSERT_EQ(self.err, via.err) << hex(in);
        ASSERT_EQ(self.consumed, via.consumed) << hex(in);
        ASSERT_TRUE(std::equal(self.out.begin(), self.out.end(), in.begin()) &&
                    self.out.size() == self.consumed)
            << hex(in) << " -> " << hex(self.out);
        // (a character cut short at the end stays unconsumed, as there)
        const call_result hexed = convert_with(m, HEX_ILLEGAL, in);
        const call_result via_hexed = convert_with(u, HEX_ILLEGAL, in);
        ASSERT_EQ(hexed.ret, via_hexed.ret == FAIL ? FAIL : 0u) << hex(in); // none it lacks
        ASSERT_EQ(hexed.consumed, via_hexed.consumed) << hex(in);
        ASSERT_EQ(hex(convert_with(u, 0, hexed.out).out), hex(via_hexed.out)) << hex(in);
        const call_result back = convert_with(m, RESTORE_HEX_ILLEGAL, hexed.out);
        ASSERT_EQ(back.ret, 0u) << hex(in);
        const bytes taken(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(hexed.consumed));
        ASSERT_EQ(hex(back.out), hex(taken)) << hex(hexed.out);
    }
}
