// Writes a synthetic KISS log: passes of a timestamp frame, beacons and other frames.

#include "kiss_writer.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

int usage() {
    std::fputs("usage: vesk-generate-log [--passes N] [--beacons-per-pass N] [--other-per-pass N]"
               " [--seed N] OUT.kss\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int passes = 5, beaconsPerPass = 8, otherPerPass = 1;
    unsigned seed = 1;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        int* target = a == "--passes"             ? &passes
                      : a == "--beacons-per-pass" ? &beaconsPerPass
                      : a == "--other-per-pass"   ? &otherPerPass
                                                  : nullptr;
        if ((target || a == "--seed") && i + 1 < argc) {
            const std::string_view v = argv[++i];
            int value = 0;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
            if (ec != std::errc() || end != v.data() + v.size() || value < 0)
                return usage();
            if (target)
                *target = value;
            else
                seed = static_cast<unsigned>(value);
        } else if (!out && !a.starts_with("-")) {
            out = argv[i];
        } else {
            return usage();
        }
    }
    if (!out)
        return usage();
    const auto log = vesk::testing::syntheticLog(passes, beaconsPerPass, seed, otherPerPass);
    std::FILE* file = std::fopen(out, "wb");
    if (!file) {
        std::fprintf(stderr, "vesk-generate-log: cannot write %s: %s\n", out, std::strerror(errno));
        return 1;
    }
    const bool ok = std::fwrite(log.data(), 1, log.size(), file) == log.size();
    if (std::fclose(file) != 0 || !ok) {
        std::fprintf(stderr, "vesk-generate-log: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
