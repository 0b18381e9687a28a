// How often the engine calls a source's save and restore hooks, and what a
// call reports whatever the hooks do: CP949 with hooks that only log their
// calls, so every count is the engine's own doing.
#include <gtest/gtest.h>

#include <cerrno>

#include "encodings/MS-CP949.h"
#include "encodings/UCS-4.h"
#include "test_support.h"

namespace {

struct hook_log {
    int saves = 0, restores = 0;
    iconv_state *clear_error_of = nullptr; // a restore hook that wipes the call's error
};
hook_log hooks;

void log_save(void *) {
    ++hooks.saves;
}
void log_restore(void *) {
    ++hooks.restores;
    if (hooks.clear_error_of != nullptr) hooks.clear_error_of->error = 0;
}

constexpr encoding_desc logged_cp949 = [] {
    encoding_desc d = cp949_desc_static;
    d.save_state = log_save;
    d.restore_state = log_restore;
    return d;
}();

struct hook_case {
    const char *name;
    const char *in;
    int flags;
    int saves, restores; // in the one call
};

// A step saves once.  A look-ahead for a hex form that finds none puts the
// state back once, for the normal path to read again; a form found needs no
// going back, nor does a plain character when nothing looks ahead.
const hook_case hook_cases[] = {
    {"plain character", "A", 0, 1, 0},
    {"no form where one is looked for", "A", RESTORE_HEX_ILLEGAL, 1, 1},
    {"a form found", "IL--41", RESTORE_HEX_ILLEGAL, 1, 0},
    {"a prefix that turns out to be text", "IL-A", RESTORE_HEX_ILLEGAL, 4, 4},
};

class StateHooks : public ::testing::TestWithParam<hook_case> {};

TEST_P(StateHooks, AreCalledOncePerStepAndPerFailedLookAhead) {
    const hook_case &c = GetParam();
    state st(logged_cp949, ucs4le_desc, c.flags);
    hooks = {};
    const call_result r = convert_once(st.get(), to_bytes(c.in), 64);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(hooks.saves, c.saves);
    EXPECT_EQ(hooks.restores, c.restores);
}

INSTANTIATE_TEST_SUITE_P(Cases, StateHooks, ::testing::ValuesIn(hook_cases),
                         [](const auto &info) { return readable_name(info.param.name); });

TEST(StateHooks, AFailedCallKeepsItsReasonWhateverTheRestoreHookDoes) {
    state st(logged_cp949, ucs4le_desc);
    hooks = {};
    hooks.clear_error_of = st.get();
    const call_result r = convert_once(st.get(), to_bytes("A\xA2\xE6"), 64);
    hooks.clear_error_of = nullptr;
    EXPECT_EQ(r.ret, FAIL);
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(r.consumed, 1u);
    EXPECT_EQ(r.out, ucs4le({0x41}));
}

} // namespace
