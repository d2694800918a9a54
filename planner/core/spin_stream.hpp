// The random spins of the Monte Carlo sessions. Session j of a run draws its
// spins from its own stream, made from the run's seed and j alone, so every
// base unit plays session j on the same spins: the differences between base
// units are then measured on the same luck, and a run is repeated exactly
// from its seed, in any order of its sessions.
#pragma once

#include <cstdint>

namespace planner {

// xoshiro256** seeded through splitmix64, with spins drawn uniformly from 0
// to 36 by Lemire's multiply-and-reject on 32-bit halves.
class SpinStream {
public:
    SpinStream(std::uint64_t seed, std::uint64_t session) {
        std::uint64_t x = seed ^ (session * 0x9e3779b97f4a7c15ull + 0x632be59bd9b4e019ull);
        for (auto& word : s_) word = splitmix64(x);
    }

    int spin() {
        for (;;) {
            if (!have_half_) {
                word_ = next();
                have_half_ = true;
            } else {
                word_ >>= 32;
                have_half_ = false;
            }
            const std::uint64_t m = (word_ & 0xffffffffull) * 37u;
            // 2**32 mod 37 low values would favour some numbers: drawn again.
            if ((m & 0xffffffffull) >= kReject) return static_cast<int>(m >> 32);
        }
    }

private:
    static constexpr std::uint64_t kReject = (0x100000000ull % 37u);

    static std::uint64_t splitmix64(std::uint64_t& x) {
        std::uint64_t z = (x += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    std::uint64_t next() {
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

    std::uint64_t s_[4];
    std::uint64_t word_ = 0;
    bool have_half_ = false;
};

}  // namespace planner
