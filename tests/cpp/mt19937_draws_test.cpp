// The native Mersenne Twister: the outputs of the published MT19937 (the
// standard library's std::mt19937) from states taken at any index, the spins
// drawn as randint(0, 36) draws them, one at a time and many at a time, and,
// from a file that the Python tests write, the interpreter's own numbers and
// states.
#include "../../rule/mt19937_draws.hpp"
#include "../../rule/draw_paths.hpp"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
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

// Every draw path that this CPU runs, and the scalar path: each SIMD path's
// regeneration and packing are the scalar one's word for word, from states
// of every kind (seeded, random words with every bit pattern, all ones, all
// zeros but one), at every starting word; spins drawn many at a time by each
// path, and the state they settle at, are the scalar path's.
class DrawPaths : public ::testing::TestWithParam<tessaro::DrawPath> {
protected:
    void SetUp() override {
        if (!tessaro::draw_path_runs(GetParam())) {
            GTEST_SKIP() << "this CPU does not run " << tessaro::draw_path_name(GetParam());
        }
    }
    const tessaro::DrawKernels& kernels() const { return tessaro::draw_kernels(GetParam()); }
};

std::vector<Mt19937> states_of_every_kind() {
    std::vector<Mt19937> states;
    for (std::uint32_t seed : {0u, 1u, 5489u, 20261224u, 0xffffffffu})
        states.push_back(seeded(seed));
    std::mt19937 words(99);
    for (int i = 0; i < 20; ++i) {
        Mt19937 mt;
        for (auto& word : mt.words) word = static_cast<std::uint32_t>(words());
        states.push_back(mt);
    }
    Mt19937 ones, one_bit;
    ones.words.fill(0xffffffffu);
    one_bit.words[623] = 1u;
    states.push_back(ones);
    states.push_back(one_bit);
    return states;
}

TEST_P(DrawPaths, RegenerateWordForWord) {
    for (Mt19937 mt : states_of_every_kind()) {
        Mt19937 scalar = mt;
        // Several regenerations in a row: each from the last one's words.
        for (int block = 0; block < 4; ++block) {
            kernels().regenerate(mt.words.data());
            scalar.regenerate();
            for (int k = 0; k < Mt19937::kWords; ++k)
                ASSERT_EQ(mt.words[static_cast<std::size_t>(k)],
                          scalar.words[static_cast<std::size_t>(k)])
                    << "block " << block << ", word " << k;
        }
    }
}

TEST_P(DrawPaths, PackWordForWord) {
    for (const Mt19937& mt : states_of_every_kind()) {
        for (int from = 0; from <= Mt19937::kWords; ++from) {
            std::uint8_t got[Mt19937::kWords + tessaro::DrawKernels::kPackSlack];
            std::uint8_t want[Mt19937::kWords + tessaro::DrawKernels::kPackSlack];
            const int count = kernels().pack(mt.words.data(), from, got);
            ASSERT_EQ(count, tessaro::scalar_kernels().pack(mt.words.data(), from, want))
                << "from " << from;
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(got[i], want[i]) << "from " << from << ", spin " << i;
        }
    }
}

TEST_P(DrawPaths, SpinsAndSettledStateAsOneAtATime) {
    for (int start : {0, 1, 300, 600, 615, 623, 624}) {
        for (int count : {0, 1, 359, 360, 361, 5000}) {
            Mt19937 one = seeded(static_cast<std::uint32_t>(start * 31 + count));
            one.next();
            one.index = start;
            Mt19937 many = one;
            tessaro::SpinDraws draws(many, kernels());
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(draws.spin(), one.spin()) << "start " << start << ", spin " << i;
            draws.settle();
            ASSERT_EQ(many.index, one.index) << "start " << start << ", count " << count;
            ASSERT_EQ(many.words, one.words) << "start " << start << ", count " << count;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, DrawPaths, ::testing::ValuesIn(tessaro::kDrawPaths),
                         [](const ::testing::TestParamInfo<tessaro::DrawPath>& info) {
                             return std::string(tessaro::draw_path_name(info.param));
                         });

TEST(DrawPathNames, NamesAndTheFastestPath) {
    for (tessaro::DrawPath path : tessaro::kDrawPaths) {
        tessaro::DrawPath named = tessaro::DrawPath::kScalar;
        ASSERT_TRUE(tessaro::draw_path_named(tessaro::draw_path_name(path), named));
        EXPECT_EQ(named, path);
    }
    tessaro::DrawPath unchanged = tessaro::DrawPath::kAvx2;
    EXPECT_FALSE(tessaro::draw_path_named("sse2", unchanged));
    EXPECT_EQ(unchanged, tessaro::DrawPath::kAvx2);
    EXPECT_TRUE(tessaro::draw_path_runs(tessaro::DrawPath::kScalar));
    EXPECT_TRUE(tessaro::draw_path_runs(tessaro::fastest_draw_path()));
    // The widest path that runs is the default.
    if (tessaro::draw_path_runs(tessaro::DrawPath::kAvx512)) {
        EXPECT_EQ(tessaro::fastest_draw_path(), tessaro::DrawPath::kAvx512);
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
