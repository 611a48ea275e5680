#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// One fuzz target: a function that takes any bytes and must neither crash, hang, leak nor break
// the parser's promises (which it checks with abort()). Built with libFuzzer it is the fuzzer's
// entry point; built into the replay program it is one entry of its table.
namespace Fuzz {

using Entry = int (*)(const uint8_t* data, size_t size);

bool add(const char* name, Entry entry);

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Stops the run with the broken promise named, so libFuzzer keeps the input.
[[noreturn]] void fail(const char* promise);

inline void check(bool held, const char* promise)
{
    if (!held)
        fail(promise);
}

} // namespace Fuzz

#ifdef VOSTRELO_LIBFUZZER
#define VOSTRELO_FUZZ_TARGET(name)                                                                           \
    static int fuzzOne_##name(const uint8_t* data, size_t size);                                             \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)                                  \
    {                                                                                                        \
        return fuzzOne_##name(data, size);                                                                   \
    }                                                                                                        \
    static int fuzzOne_##name(const uint8_t* data, size_t size)
#else
#define VOSTRELO_FUZZ_TARGET(name)                                                                           \
    static int fuzzOne_##name(const uint8_t* data, size_t size);                                             \
    [[maybe_unused]] static const bool fuzzAdded_##name = Fuzz::add(#name, &fuzzOne_##name);                 \
    static int fuzzOne_##name(const uint8_t* data, size_t size)
#endif
