#include "sim/drive/crc32.h"

#include <array>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUARNEX_CRC32_CLMUL 1
#endif

namespace quarnex::sim {
namespace {

// Eight tables for slicing-by-8, for short runs, the tail of a long one and
// processors without carry-less multiplication.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables make_tables() {
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i)
        for (std::size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr Tables kTables = make_tables();

// The running register (pre- and post-inversion are the caller's).
std::uint32_t crc_by_tables(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
    while (n >= 8) {
        const std::uint32_t lo = c ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                      std::uint32_t(p[3]) << 24);
        c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
            kTables[4][lo >> 24] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) c = kTables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

#ifdef QUARNEX_CRC32_CLMUL

// Folding with carry-less multiplication: four 128-bit lanes are folded
// forward 512 bits at a time, then into one lane, then reduced to 32 bits by
// Barrett reduction. The constants are powers of x modulo the (bit-reflected)
// polynomial: x^(4*128+32) and x^(4*128-32) for the four-lane fold,
// x^(128+32) and x^(128-32) for the one-lane fold, x^64 for the last 64 bits,
// and the polynomial with its Barrett quotient.
constexpr std::uint64_t kFold4Low = 0x154442bd4, kFold4High = 0x1c6e41596;
constexpr std::uint64_t kFold1Low = 0x1751997d0, kFold1High = 0x0ccaa009e;
constexpr std::uint64_t kFold64 = 0x163cd6124;
constexpr std::uint64_t kPolynomial = 0x1DB710641, kBarrettQuotient = 0x1F7011641;

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i lane, __m128i constants, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// The last lane of 128 bits to 64 (appending 32 zero bits), then to 32.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t reduce(__m128i x) {
    const __m128i fold1 = _mm_set_epi64x(static_cast<long long>(kFold1High), static_cast<long long>(kFold1Low));
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    x = _mm_xor_si128(_mm_clmulepi64_si128(fold1, x, 0x01), _mm_srli_si128(x, 8));
    const __m128i fold64 = _mm_set_epi64x(0, static_cast<long long>(kFold64));
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask32), fold64, 0x00), _mm_srli_si128(x, 4));

    const __m128i barrett =
        _mm_set_epi64x(static_cast<long long>(kBarrettQuotient), static_cast<long long>(kPolynomial));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), barrett, 0x00);
    x = _mm_xor_si128(x, t);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x, 1));
}

__attribute__((target("pclmul,sse4.1"))) __m128i load128(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The 16-byte blocks left folded into the lane, then the lane reduced.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t finish(__m128i x, const std::uint8_t* p, std::size_t n) {
    const __m128i fold1 = _mm_set_epi64x(static_cast<long long>(kFold1High), static_cast<long long>(kFold1Low));
    while (n >= 16) {
        x = fold(x, fold1, load128(p));
        p += 16;
        n -= 16;
    }
    return reduce(x);
}

// n is a multiple of 16 and at least 64.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t crc_by_folding(std::uint32_t c, const std::uint8_t* p,
                                                                      std::size_t n) {
    __m128i x0 = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x1 = load128(p + 16);
    __m128i x2 = load128(p + 32);
    __m128i x3 = load128(p + 48);
    p += 64;
    n -= 64;
    const __m128i fold4 = _mm_set_epi64x(static_cast<long long>(kFold4High), static_cast<long long>(kFold4Low));
    while (n >= 64) {
        x0 = fold(x0, fold4, load128(p));
        x1 = fold(x1, fold4, load128(p + 16));
        x2 = fold(x2, fold4, load128(p + 32));
        x3 = fold(x3, fold4, load128(p + 48));
        p += 64;
        n -= 64;
    }
    const __m128i fold1 = _mm_set_epi64x(static_cast<long long>(kFold1High), static_cast<long long>(kFold1Low));
    __m128i x = fold(x0, fold1, x1);
    x = fold(x, fold1, x2);
    x = fold(x, fold1, x3);
    return finish(x, p, n);
}

// The same with 256-bit registers where the processor multiplies them: each
// register holds two lanes, so the four registers fold eight lanes forward
// 1024 bits at a time with half the instructions.
constexpr std::uint64_t kFold8Low = 0x1e88ef372, kFold8High = 0x14a7fe880;

#define QUARNEX_WIDE __attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1")))

QUARNEX_WIDE __m256i load256(const std::uint8_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

QUARNEX_WIDE __m256i fold256(__m256i lane, __m256i constants, __m256i next) {
    const __m256i low = _mm256_clmulepi64_epi128(lane, constants, 0x00);
    const __m256i high = _mm256_clmulepi64_epi128(lane, constants, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(low, high), next);
}

// n is a multiple of 16 and at least 128.
QUARNEX_WIDE std::uint32_t crc_by_wide_folding(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
    __m256i y0 = _mm256_xor_si256(load256(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(c))));
    __m256i y1 = load256(p + 32);
    __m256i y2 = load256(p + 64);
    __m256i y3 = load256(p + 96);
    p += 128;
    n -= 128;
    const __m256i fold8 = _mm256_set_epi64x(static_cast<long long>(kFold8High), static_cast<long long>(kFold8Low),
                                            static_cast<long long>(kFold8High), static_cast<long long>(kFold8Low));
    while (n >= 128) {
        y0 = fold256(y0, fold8, load256(p));
        y1 = fold256(y1, fold8, load256(p + 32));
        y2 = fold256(y2, fold8, load256(p + 64));
        y3 = fold256(y3, fold8, load256(p + 96));
        p += 128;
        n -= 128;
    }
    // The eight lanes in order, folded into one.
    const __m128i fold1 = _mm_set_epi64x(static_cast<long long>(kFold1High), static_cast<long long>(kFold1Low));
    __m128i x = _mm256_castsi256_si128(y0);
    x = fold(x, fold1, _mm256_extracti128_si256(y0, 1));
    x = fold(x, fold1, _mm256_castsi256_si128(y1));
    x = fold(x, fold1, _mm256_extracti128_si256(y1, 1));
    x = fold(x, fold1, _mm256_castsi256_si128(y2));
    x = fold(x, fold1, _mm256_extracti128_si256(y2, 1));
    x = fold(x, fold1, _mm256_castsi256_si128(y3));
    x = fold(x, fold1, _mm256_extracti128_si256(y3, 1));
    return finish(x, p, n);
}

// The same with 512-bit registers where the processor has them: four
// registers of four lanes each fold sixteen lanes forward 2048 bits at a
// time, and the three-way exclusive or of a fold is one instruction, so each
// register's chain of dependent steps is shorter for twice the bytes.
constexpr std::uint64_t kFold16Low = 0x11542778a, kFold16High = 0x1322d1430;

#define QUARNEX_WIDEST __attribute__((target("avx512f,vpclmulqdq,avx2,pclmul,sse4.1")))

QUARNEX_WIDEST __m512i load512(const std::uint8_t* at) { return _mm512_loadu_si512(at); }

QUARNEX_WIDEST __m512i fold512(__m512i lane, __m512i constants, __m512i next) {
    const __m512i low = _mm512_clmulepi64_epi128(lane, constants, 0x00);
    const __m512i high = _mm512_clmulepi64_epi128(lane, constants, 0x11);
    return _mm512_ternarylogic_epi64(low, high, next, 0x96);  // low ^ high ^ next
}

// n is a multiple of 16 and at least 256.
QUARNEX_WIDEST std::uint32_t crc_by_widest_folding(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
    // The register in the first 32 bits, zeros above (g++ 12 warns falsely
    // about the zero extension of a 128-bit value).
    const __m512i first = _mm512_maskz_set1_epi32(1, static_cast<int>(c));
    __m512i z0 = _mm512_xor_si512(load512(p), first);
    __m512i z1 = load512(p + 64);
    __m512i z2 = load512(p + 128);
    __m512i z3 = load512(p + 192);
    p += 256;
    n -= 256;
    const __m512i fold16 = _mm512_set_epi64(
        static_cast<long long>(kFold16High), static_cast<long long>(kFold16Low), static_cast<long long>(kFold16High),
        static_cast<long long>(kFold16Low), static_cast<long long>(kFold16High), static_cast<long long>(kFold16Low),
        static_cast<long long>(kFold16High), static_cast<long long>(kFold16Low));
    while (n >= 256) {
        z0 = fold512(z0, fold16, load512(p));
        z1 = fold512(z1, fold16, load512(p + 64));
        z2 = fold512(z2, fold16, load512(p + 128));
        z3 = fold512(z3, fold16, load512(p + 192));
        p += 256;
        n -= 256;
    }
    // Each register's four lanes folded onto the next register's, 512 bits
    // on, and the whole blocks of 64 bytes left onto the last; then its
    // four lanes into one.
    const __m512i fold4 = _mm512_set_epi64(
        static_cast<long long>(kFold4High), static_cast<long long>(kFold4Low), static_cast<long long>(kFold4High),
        static_cast<long long>(kFold4Low), static_cast<long long>(kFold4High), static_cast<long long>(kFold4Low),
        static_cast<long long>(kFold4High), static_cast<long long>(kFold4Low));
    __m512i z = fold512(z0, fold4, z1);
    z = fold512(z, fold4, z2);
    z = fold512(z, fold4, z3);
    while (n >= 64) {
        z = fold512(z, fold4, load512(p));
        p += 64;
        n -= 64;
    }
    const __m128i fold1 = _mm_set_epi64x(static_cast<long long>(kFold1High), static_cast<long long>(kFold1Low));
    // (The zero-masked extraction: g++ 12 warns falsely about the plain one.)
    __m128i x = _mm512_maskz_extracti32x4_epi32(0xF, z, 0);
    x = fold(x, fold1, _mm512_maskz_extracti32x4_epi32(0xF, z, 1));
    x = fold(x, fold1, _mm512_maskz_extracti32x4_epi32(0xF, z, 2));
    x = fold(x, fold1, _mm512_maskz_extracti32x4_epi32(0xF, z, 3));
    return finish(x, p, n);
}

bool processor_folds() {
    static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return supported;
}

bool processor_folds_wide() {
    static const bool supported =
        processor_folds() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
    return supported;
}

bool processor_folds_widest() {
    static const bool supported = processor_folds_wide() && __builtin_cpu_supports("avx512f");
    return supported;
}

#endif

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
    std::uint32_t c = previous ^ 0xFFFFFFFFU;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
#ifdef QUARNEX_CRC32_CLMUL
    if (n >= 512 && processor_folds_widest()) {
        const std::size_t folded = n & ~std::size_t{15};
        c = crc_by_widest_folding(c, p, folded);
        p += folded;
        n -= folded;
    } else if (n >= 256 && processor_folds_wide()) {
        const std::size_t folded = n & ~std::size_t{15};
        c = crc_by_wide_folding(c, p, folded);
        p += folded;
        n -= folded;
    } else if (n >= 64 && processor_folds()) {
        const std::size_t folded = n & ~std::size_t{15};
        c = crc_by_folding(c, p, folded);
        p += folded;
        n -= folded;
    }
#endif
    return crc_by_tables(c, p, n) ^ 0xFFFFFFFFU;
}

std::uint32_t crc32_by_tables(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
    return crc_by_tables(previous ^ 0xFFFFFFFFU, bytes.data(), bytes.size()) ^ 0xFFFFFFFFU;
}

}  // namespace quarnex::sim
