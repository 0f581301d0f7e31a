// Time of one password check's unwrap (Argon2id derivation and AES-256-GCM) at the given
// costs, and the process's peak memory. Run once per cost setting, since the peak only grows.
//
//   sealed_coffret_key_derivation_bench <m_cost KiB> <t_cost> <p_cost> [runs]
// prints: "<m> <t> <p> <median ms> <min ms> <max ms> <peak RSS MiB>"
#include "lib/key_store_error.hpp"
#include "lock/lock_meta.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace sealed_coffret;
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: %s <m_cost> <t_cost> <p_cost> [runs]\n", argv[0]);
        return 2;
    }
    const Argon2Costs costs{static_cast<std::uint32_t>(std::stoul(argv[1])),
                            static_cast<std::uint32_t>(std::stoul(argv[2])),
                            static_cast<std::uint32_t>(std::stoul(argv[3]))};
    const int runs = std::max(argc == 5 ? std::stoi(argv[4]) : 5, 1);

    const Key master = random_key();
    const LockMeta record = wrap_master_key("bench password", master, costs);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        try {
            const Key unwrapped = unwrap_master_key(record, "bench password");
            if (!(unwrapped == master)) return 1;
        } catch (const KeyStoreError& error) {
            std::fprintf(stderr, "refused: %s\n", error.what());  // costs outside the accepted bounds
            return 1;
        }
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%u %u %u %.1f %.1f %.1f %.1f\n", costs.m_cost, costs.t_cost, costs.p_cost, times[times.size() / 2],
                times.front(), times.back(), static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
