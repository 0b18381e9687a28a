// Every one- and two-byte sequence against the published CP949 charmap that
// the C library ships (derived from the vendor's table).  The only expected
// differences are ours by design: 0xA2E6 and 0xA2E7 are not mapped, and the
// user-defined rows 0xC9 and 0xFE map by arithmetic to U+F700-U+F7BB.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>

#include "encodings/MS-CP949.h"
#include "test_support.h"

namespace {

const char *const CHARMAP = "/usr/share/i18n/charmaps/CP949.gz";

// code (one byte, or lead * 256 + trail) -> code point
std::map<uint32_t, uint32_t> load_charmap() {
    std::map<uint32_t, uint32_t> m;
    std::string cmd = std::string("gzip -dc ") + CHARMAP + " 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return m;
    char line[512];
    bool in_map = false;
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        if (s.rfind("CHARMAP", 0) == 0) in_map = true;
        if (s.rfind("END CHARMAP", 0) == 0) break;
        if (!in_map || s.rfind("<U", 0) != 0) continue;
        unsigned cp = 0, b1 = 0, b2 = 0;
        if (std::sscanf(s.c_str(), "<U%x> /x%2x/x%2x", &cp, &b1, &b2) == 3)
            m[b1 * 256 + b2] = cp;
        else if (std::sscanf(s.c_str(), "<U%x> /x%2x", &cp, &b1) == 2)
            m[b1] = cp;
    }
    pclose(p);
    return m;
}

// The reader's byte classes, written out independently of the reader.
bool well_formed(unsigned lead, unsigned trail) {
    if (lead <= 0xC6)
        return (trail >= 0x41 && trail <= 0x5A) || (trail >= 0x61 && trail <= 0x7A) ||
               (trail >= 0x81 && trail <= 0xFE);
    return trail >= 0xA1 && trail <= 0xFE;
}

// How many bytes of a pair that makes no character are illegal: 0x80 and
// 0xFF lead nothing, and an ASCII byte is never taken by the lead before it.
size_t illegal_length(unsigned lead, unsigned trail) {
    return lead == 0x80 || lead == 0xFF || trail < 0x80 ? 1 : 2;
}

bool user_defined(unsigned lead, unsigned trail) {
    return (lead == 0xC9 || lead == 0xFE) && trail >= 0xA1 && trail <= 0xFE;
}

class Charmap : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { map_ = new std::map<uint32_t, uint32_t>(load_charmap()); }
    static void TearDownTestSuite() { delete map_; }
    void SetUp() override {
        if (map_->size() < 17000) GTEST_SKIP() << CHARMAP << " is missing or unreadable";
        cd_ = _icv_open();
        ASSERT_NE(cd_, reinterpret_cast<iconv_state *>(-1));
        discard_ = _icv_open_attr(DISCARD_ILLEGAL, nullptr);
        ASSERT_NE(discard_, reinterpret_cast<iconv_state *>(-1));
    }
    void TearDown() override {
        if (cd_ != nullptr) _icv_close(cd_);
        if (discard_ != nullptr) _icv_close(discard_);
    }
    static std::map<uint32_t, uint32_t> *map_;
    iconv_state *cd_ = nullptr;
    iconv_state *discard_ = nullptr; // drops illegal input
};

std::map<uint32_t, uint32_t> *Charmap::map_ = nullptr;

size_t module_iconv(iconv_state *st, char **in, size_t *il, char **out, size_t *ol) {
    return _icv_iconv(st, in, il, out, ol);
}

TEST_F(Charmap, EverySingleByte) {
    for (unsigned b = 0; b < 256; ++b) {
        call_result r = convert_once(cd_, {static_cast<unsigned char>(b)}, 16, module_iconv);
        auto it = map_->find(b);
        if (b < 0x80) {
            ASSERT_NE(it, map_->end()) << b;
            EXPECT_EQ(r.ret, 0u) << b;
            EXPECT_EQ(r.out, ucs4le({it->second})) << b;
        } else {
            EXPECT_EQ(it, map_->end()) << "charmap has a one-byte code " << b;
            // A lead byte waits for its trail; 0x80 and 0xFF lead nothing.
            EXPECT_EQ(r.err, b == 0x80 || b == 0xFF ? EILSEQ : EINVAL) << b;
            EXPECT_EQ(r.in_left, 1u) << b;
            EXPECT_TRUE(r.out.empty()) << b;
        }
    }
}

TEST_F(Charmap, EveryTwoByteSequence) {
    size_t mapped = 0, user = 0, excluded = 0;
    for (unsigned lead = 0; lead < 256; ++lead) {
        for (unsigned trail = 0; trail < 256; ++trail) {
            const bytes in = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            const uint32_t code = lead * 256 + trail;
            call_result r = convert_once(cd_, in, 16, module_iconv);
            if (lead < 0x80) {
                // Two characters, or one and then a lead byte waiting for
                // more or a byte that leads nothing.
                bytes want = ucs4le({map_->at(lead)});
                if (trail < 0x80) {
                    want = ucs4le({map_->at(lead), map_->at(trail)});
                    ASSERT_EQ(r.ret, 0u) << code;
                } else {
                    ASSERT_EQ(r.err, trail == 0x80 || trail == 0xFF ? EILSEQ : EINVAL) << code;
                    ASSERT_EQ(r.in_left, 1u) << code;
                }
                ASSERT_EQ(r.out, want) << code;
                continue;
            }
            auto it = map_->find(code);
            const bool documented_gap = code == 0xA2E6 || code == 0xA2E7;
            if (user_defined(lead, trail)) {
                ++user;
                ASSERT_EQ(r.ret, 0u) << std::hex << code;
                uint32_t base = lead == 0xC9 ? 0xF700 : 0xF75E;
                ASSERT_EQ(r.out, ucs4le({base + trail - 0xA1})) << std::hex << code;
            } else if (it != map_->end() && !documented_gap) {
                ++mapped;
                ASSERT_TRUE(well_formed(lead, trail)) << std::hex << code;
                ASSERT_EQ(r.ret, 0u) << std::hex << code;
                ASSERT_EQ(r.out, ucs4le({it->second})) << std::hex << code;
            } else {
                excluded += documented_gap;
                // Illegal: nothing written, the input left at the lead byte,
                // whether the reader rejects the bytes or the table lacks them.
                ASSERT_EQ(r.ret, static_cast<size_t>(-1)) << std::hex << code;
                ASSERT_EQ(r.err, EILSEQ) << std::hex << code;
                ASSERT_EQ(r.in_left, 2u) << std::hex << code;
                ASSERT_TRUE(r.out.empty()) << std::hex << code;
                const size_t len = illegal_length(lead, trail);
                iconv_state st{};
                uint32_t inc = 0;
                int n = read_cp949_char(&st, in.data(), 2, &inc);
                ASSERT_EQ(n, static_cast<int>(len)) << std::hex << code;
                ASSERT_EQ(st.error, len == 2 && well_formed(lead, trail) ? 0 : EILSEQ)
                    << std::hex << code;
                // What survives dropping the illegal bytes: a trail byte left
                // over is read on its own, as a character, an illegal byte or
                // a lead byte waiting for more.
                call_result d = convert_once(discard_, in, 16, module_iconv);
                _icv_iconv(discard_, nullptr, nullptr, nullptr, nullptr);
                if (len == 2 || trail == 0x80 || trail == 0xFF) {
                    ASSERT_EQ(d.ret, 0u) << std::hex << code;
                    ASSERT_TRUE(d.out.empty()) << std::hex << code;
                } else if (trail < 0x80) {
                    ASSERT_EQ(d.ret, 0u) << std::hex << code;
                    ASSERT_EQ(d.out, ucs4le({map_->at(trail)})) << std::hex << code;
                } else {
                    ASSERT_EQ(d.err, EINVAL) << std::hex << code;
                    ASSERT_EQ(d.in_left, 1u) << std::hex << code;
                    ASSERT_TRUE(d.out.empty()) << std::hex << code;
                }
            }
        }
    }
    EXPECT_EQ(mapped, UHANG_UNI_TBL_LEN);
    EXPECT_EQ(user, 188u);
    EXPECT_EQ(excluded, 2u) << "the charmap is expected to map 0xA2E6 and 0xA2E7";
}

} // namespace
