#pragma once
// What every fuzz target shares: the entry point libFuzzer calls and the
// replay driver calls for each kept input, and a property check that stops the
// run where the sanitizers would: at once, with the broken property named.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define QUORVEL_FUZZ_TARGET                                                             \
    static void fuzz_one(std::string_view input);                                       \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
        fuzz_one(std::string_view(reinterpret_cast<const char*>(data), size));          \
        return 0;                                                                       \
    }                                                                                   \
    static void fuzz_one(std::string_view input)

namespace quorvel::fuzz {

[[noreturn]] inline void broken(const char* property, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, property);
    std::abort();
}

}  // namespace quorvel::fuzz

#define FUZZ_REQUIRE(cond) ((cond) ? static_cast<void>(0) : ::quorvel::fuzz::broken(#cond, __FILE__, __LINE__))
