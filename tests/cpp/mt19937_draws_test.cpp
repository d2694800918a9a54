// The native Mersenne Twister: the outputs of the published MT19937 (the
// standard library's std::mt19937) from states taken at any index, the spins
// drawn as randint(0, 36) draws them, one at a time and many at a time, and,
// from a file that the Python tests write, the interpreter's own numbers and
// states.
#include "../../rule/mt19937_draws.hpp"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using tessaro::Mt19937;

// The state right after std::mt19937's seeding with `seed` (the published
// init_genrand), every word still to be regenerated.
Mt19937 seeded(std::uint32_t seed) {
    Mt19937 mt;
    mt.words[0] = seed;
    for (std::uint32_t i = 1; i < Mt19937::kWords; ++i) {
        const std::uint32_t prev = mt.words[i - 1];
        mt.words[i] = 1812433253u * (prev ^ (prev >> 30)) + i;
    }
    mt.index = Mt19937::kWords;
    return mt;
}

TEST(Mt19937, TenThousandthOutputOfTheDefaultSeed) {
    // The value the C++ standard gives for the default-seeded generator.
    Mt19937 mt = seeded(5489u);
    std::uint32_t last = 0;
    for (int i = 0; i < 10000; ++i) last = mt.next();
    EXPECT_EQ(last, 4123659995u);
}

TEST(Mt19937, OutputsOfTheStandardGeneratorFromAnyIndex) {
    // A state taken after `skip` outputs of a seeded generator is its words
    // regenerated once and the index `skip`: the native generator goes on
    // from there as the standard one does, across several regenerations.
    for (std::uint32_t seed : {0u, 1u, 20261224u, 0xffffffffu}) {
        for (int skip : {0, 1, 2, 300, 622, 623, 624}) {
            std::mt19937 standard(seed);
            Mt19937 mt = seeded(seed);
            if (skip > 0) {
                mt.next();
                mt.index = skip;
                standard.discard(static_cast<unsigned long long>(skip));
            }
            for (int i = 0; i < 3 * Mt19937::kWords + 5; ++i)
                ASSERT_EQ(mt.next(), standard())
                    << "seed " << seed << ", skip " << skip << ", output " << i;
        }
    }
}

TEST(Mt19937, SpinsAreTheTopSixBitsBelow37) {
    std::mt19937 standard(77);
    Mt19937 mt = seeded(77);
    for (int i = 0; i < 20000; ++i) {
        std::uint32_t bits = standard() >> 26;
        while (bits >= 37) bits = standard() >> 26;
        ASSERT_EQ(mt.spin(), static_cast<int>(bits)) << "spin " << i;
    }
    // Both used as many outputs.
    EXPECT_EQ(mt.next(), standard());
}

// Spins drawn many at a time, settled after any number of them (a whole
// block's, none, across regenerations), leave the generator exactly where
// drawing them one at a time does.
TEST(SpinDraws, SettleWhereOneAtATimeStands) {
    for (int start : {0, 1, 300, 600, 620, 623, 624}) {
        for (int count : {0, 1, 2, 3, 100, 359, 360, 361, 1000, 5000}) {
            Mt19937 one = seeded(static_cast<std::uint32_t>(start * 7919 + count));
            one.next();
            one.index = start;
            Mt19937 many = one;
            tessaro::SpinDraws draws(many);
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(draws.spin(), one.spin()) << "start " << start << ", spin " << i;
            draws.settle();
            ASSERT_EQ(many.index, one.index) << "start " << start << ", count " << count;
            ASSERT_EQ(many.words, one.words) << "start " << start << ", count " << count;
            // Drawing on after the settle goes on with the same sequence.
            for (int i = 0; i < 700; ++i) ASSERT_EQ(draws.spin(), one.spin());
        }
    }
}

// Reads one state of the interpreter's generator: the 624 words, then the index.
bool read_state(std::FILE* file, Mt19937& mt) {
    for (auto& word : mt.words)
        if (std::fscanf(file, "%" SCNx32, &word) != 1) return false;
    return std::fscanf(file, "%d", &mt.index) == 1;
}

// Each case of the file: a kind ("w" for getrandbits(32), "s" for
// randint(0, 36)), a count, the state before, the numbers drawn and the state
// after, as the interpreter gave them.
TEST(Mt19937, DrawsWhatTheInterpreterDraws) {
    const char* path = std::getenv("TESSARO_MT19937_CASES");
    if (!path) GTEST_SKIP() << "TESSARO_MT19937_CASES not set";
    std::FILE* file = std::fopen(path, "r");
    ASSERT_NE(file, nullptr) << path;
    char kind[2];
    long count;
    long cases = 0;
    while (std::fscanf(file, "%1s %ld", kind, &count) == 2) {
        Mt19937 mt, after;
        ASSERT_TRUE(read_state(file, mt)) << "case " << cases;
        tessaro::SpinDraws draws(mt);  // the spins as the estimate draws them
        for (long i = 0; i < count; ++i) {
            std::uint32_t want;
            ASSERT_EQ(std::fscanf(file, "%" SCNx32, &want), 1);
            const std::uint32_t got =
                kind[0] == 's' ? static_cast<std::uint32_t>(draws.spin()) : mt.next();
            ASSERT_EQ(got, want) << "case " << cases << ", number " << i;
        }
        draws.settle();
        ASSERT_TRUE(read_state(file, after)) << "case " << cases;
        ASSERT_EQ(mt.index, after.index) << "case " << cases;
        ASSERT_EQ(mt.words, after.words) << "case " << cases;
        ++cases;
    }
    std::fclose(file);
    EXPECT_GT(cases, 0);
}

}  // namespace
