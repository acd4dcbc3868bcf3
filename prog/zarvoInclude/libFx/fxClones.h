// FX_AVX2_CLONE marks a hot effects loop that is built twice, for AVX2 and
// for the baseline processor, the one to run picked when the program loads.
// The clone's VEX forms spare the register copies two-operand SSE needs; it
// uses no fused multiply-add, so both round every operation alike and write
// the same bits.
//
// ThreadSanitizer instruments the clones' resolver, which the loader runs
// before the sanitizer's runtime is up: under it there is one build only.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define FX_CLONES_OFF 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FX_CLONES_OFF 1
#endif
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__AVX2__) && !defined(FX_CLONES_OFF)
#define FX_AVX2_CLONE __attribute__((target_clones("avx2", "default")))
#else
#define FX_AVX2_CLONE
#endif
