// Each Unicode form to itself: well-formed text is copied byte for byte,
// and input the form's reader rejects stops the module where it stands, as
// converting it anywhere else would.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/module_list.h"
#include "test_support.h"

namespace {

std::vector<const loaded_module *> identity_modules() {
    std::vector<const loaded_module *> v;
    for (const loaded_module *m : every_module())
        if (m->from == m->to) v.push_back(m);
    return v;
}

class Identity : public ::testing::TestWithParam<const loaded_module *> {};
INSTANTIATE_TEST_SUITE_P(Forms, Identity, ::testing::ValuesIn(identity_modules()), module_name);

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
