// Calling the step after ours: the scrambled entry points are undone only
// when every check holds.  Fabricated steps around a real loaded module
// (our own bridge, loaded by the test) show each check refusing on its own.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <bit>
#include <cstdint>

#include "bridge/next_step.h"

namespace {

using bridge::callable_next;
using bridge::entry_points;

// Makes the stored form of an address: XOR with the guard, then rotate left by shift. The way back
// is a right rotation and the same XOR. With guard 0x01 and shift 4, address 0x10 becomes 0x11 and
// is stored as 0x110.
struct scrambler {
    uintptr_t guard;
    int shift;
    // F appears only as the return type, so it cannot be deduced; hence the spelled-out
    // s.operator()<F>(...) calls below.
    template <class F> F operator()(uintptr_t plain) const {
        return reinterpret_cast<F>(std::rotl(plain ^ guard, shift));
    }
};

// Stand-ins for our own three entry points: any three distinct addresses.
int own_fct_marker, own_init_marker, own_end_marker;
const entry_points OWN{reinterpret_cast<uintptr_t>(&own_fct_marker),
                       reinterpret_cast<uintptr_t>(&own_init_marker),
                       reinterpret_cast<uintptr_t>(&own_end_marker)};

class NextStep : public ::testing::Test {
  protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, so module_ may be null
    // there.
    void SetUp() override {
        module_ = dlopen(ICV_TEST_BRIDGE_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        fct_ = reinterpret_cast<uintptr_t>(dlsym(module_, "gconv"));
        init_ = reinterpret_cast<uintptr_t>(dlsym(module_, "gconv_init"));
        end_ = reinterpret_cast<uintptr_t>(dlsym(module_, "gconv_end"));
        ASSERT_TRUE(fct_ && init_ && end_);
    }
    void TearDown() override {
        if (module_) dlclose(module_);
    }
    // Step 0 is ours scrambled with `s`, step 1 the module scrambled with `n`.
    void fill(__gconv_step steps[2], scrambler s, scrambler n) const {
        steps[0] = {};
        steps[1] = {};
        // Any non-null value marks the step as loaded. 1 is no real object, so this handle can be
        // compared with null but not followed.
        steps[0].__shlib_handle = reinterpret_cast<__gconv_loaded_object *>(1);
        steps[0].__fct = s.operator()<__gconv_fct>(OWN.fct);
        steps[0].__init_fct = s.operator()<__gconv_init_fct>(OWN.init);
        steps[0].__end_fct = s.operator()<__gconv_end_fct>(OWN.end);
        steps[1].__shlib_handle = reinterpret_cast<__gconv_loaded_object *>(1);
        steps[1].__fct = n.operator()<__gconv_fct>(fct_);
        steps[1].__init_fct = n.operator()<__gconv_init_fct>(init_);
        steps[1].__end_fct = n.operator()<__gconv_end_fct>(end_);
    }
    void *module_ = nullptr;
    uintptr_t fct_ = 0, init_ = 0, end_ = 0;
};

// The cases cover a zero guard, no rotation and the largest 64-bit rotation. With {0, 0} the
// stored values equal the plain addresses.
TEST_F(NextStep, UndoesTheSameScrambleWhateverItsShift) {
    const scrambler cases[] = {{0x5DEECE66D1234567u, 17}, {0xA5A5F00Du, 0}, {0, 0}, {~0u, 63}};
    for (const scrambler &s : cases) {
        __gconv_step steps[2];
        fill(steps, s, s);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(callable_next(steps, OWN)), fct_) << s.shift;
        // A module without an end function: null, stored plain or scrambled.
        steps[1].__end_fct = nullptr;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(callable_next(steps, OWN)), fct_) << s.shift;
        // A scrambled null is the guard rotated by the shift, so it is non-zero except in the {0,
        // 0} case, where it equals the plain null tried above.
        steps[1].__end_fct = s.operator()<__gconv_end_fct>(0);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(callable_next(steps, OWN)), fct_) << s.shift;
    }
}

// Each row spoils one field of an otherwise valid pair, so a refusal can only come from that
// field. The lambdas capture nothing, as conversion to a plain function pointer requires, and get
// the fixture's addresses as arguments.
TEST_F(NextStep, RefusesOnAnyMismatch) {
    const scrambler s{0x5DEECE66D1234567u, 17};
    struct mismatch {
        const char *what;
        void (*spoil)(__gconv_step *, uintptr_t fct, uintptr_t init, scrambler s);
    } cases[] = {
        {"next scrambled otherwise",
         [](__gconv_step *st, uintptr_t fct, uintptr_t, scrambler x) {
             // Undone with our own step's scramble, this gives fct ^ 0x1000, an address 4096 bytes
             // away from the real entry.
             st[1].__fct = scrambler{x.guard ^ 0x1000, x.shift}.operator()<__gconv_fct>(fct);
         }},
        {"next function is not gconv",
         [](__gconv_step *st, uintptr_t, uintptr_t init, scrambler x) {
             // A genuine entry of the same module: lying inside the right module is not enough.
             st[1].__fct = x.operator()<__gconv_fct>(init);
         }},
        {"next function inside gconv",
         [](__gconv_step *st, uintptr_t fct, uintptr_t, scrambler x) {
             // A lookup such as dladdr names the symbol that encloses an address, so one byte in
             // can still be reported as gconv; only comparing the exact start refuses it.
             st[1].__fct = x.operator()<__gconv_fct>(fct + 1);
         }},
        {"next init is not gconv_init",
         [](__gconv_step *st, uintptr_t fct, uintptr_t, scrambler x) {
             st[1].__init_fct = x.operator()<__gconv_init_fct>(fct);
         }},
        {"our own step does not fit one scramble",
         [](__gconv_step *st, uintptr_t, uintptr_t, scrambler x) {
             // The other two entries still agree on one guard and shift; the third must fit them
             // as well.
             st[0].__end_fct = x.operator()<__gconv_end_fct>(OWN.end + 8);
         }},
        {"our own step is not loaded",
         [](__gconv_step *st, uintptr_t, uintptr_t, scrambler) { st[0].__shlib_handle = nullptr; }},
    };
    for (const mismatch &m : cases) {
        __gconv_step steps[2];
        fill(steps, s, s);
        m.spoil(steps, fct_, init_, s);
        EXPECT_EQ(callable_next(steps, OWN), nullptr) << m.what;
    }
}

// The note of a checked step spares the lookups for that stored value
// only: another one is checked again.
TEST_F(NextStep, TheNoteOfACheckedStepHoldsForItsValueOnly) {
    // The note is in and out: zero means nothing checked yet, and success leaves the stored, still
    // scrambled, function value in it.
    const scrambler s{0x5DEECE66D1234567u, 17};
    __gconv_step steps[2];
    fill(steps, s, s);
    uintptr_t checked = 0;
    ASSERT_EQ(reinterpret_cast<uintptr_t>(callable_next(steps, OWN, &checked)), fct_);
    EXPECT_EQ(checked, reinterpret_cast<uintptr_t>(steps[1].__fct));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(callable_next(steps, OWN, &checked)), fct_);
    // The note still holds the earlier value, so this one differs from it and goes through the
    // full check.
    steps[1].__fct = s.operator()<__gconv_fct>(init_); // not a gconv
    EXPECT_EQ(callable_next(steps, OWN, &checked), nullptr);
    // Nor is the note a way round our own step's check.
    fill(steps, s, s);
    // The note is set by hand to match the next step, leaving our own step's bad end entry as the
    // sole ground for refusal.
    checked = reinterpret_cast<uintptr_t>(steps[1].__fct);
    steps[0].__end_fct = s.operator()<__gconv_end_fct>(OWN.end + 8);
    EXPECT_EQ(callable_next(steps, OWN, &checked), nullptr);
}

// Three equal addresses stored alike fit any shift, since a guard can be worked out for each: the
// stored value rotated back, XOR the plain one. No single scramble can be read from them, so the
// result must be empty, not a guess.
TEST_F(NextStep, OwnEntriesThatFitEveryShiftAreNoReading) {
    __gconv_step steps[2];
    fill(steps, {0, 0}, {0, 0});
    const entry_points same{OWN.fct, OWN.fct, OWN.fct};
    steps[0].__init_fct = reinterpret_cast<__gconv_init_fct>(OWN.fct);
    steps[0].__end_fct = reinterpret_cast<__gconv_end_fct>(OWN.fct);
    EXPECT_FALSE(bridge::scramble_of(steps[0], same).has_value());
    EXPECT_EQ(callable_next(steps, same), nullptr);
}

// A null handle on the next step means its function is stored plain and must come back unchanged,
// although our own step is scrambled with {1, 3}.
TEST_F(NextStep, ABuiltInStepIsCalledAsStored) {
    __gconv_step steps[2];
    fill(steps, {1, 3}, {1, 3});
    steps[1].__shlib_handle = nullptr;
    steps[1].__fct = reinterpret_cast<__gconv_fct>(fct_);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(callable_next(steps, OWN)), fct_);
}

} // namespace
