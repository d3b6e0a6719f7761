/* Flat C interface over OpenZL. Every failure is the result -1 with a message in the caller's
 * buffer; the library keeps no state between calls. */
#ifndef FENWA_BRIDGE_H
#define FENWA_BRIDGE_H

#include <stdint.h>

#if defined(_WIN32)
#define FENWA_EXPORT __declspec(dllexport)
#else
/* Keeps the functions visible to loaders even when the library is built with hidden visibility by
   default. */
#define FENWA_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Returns -1, without a message, for a negative size or one whose bound would not fit int64_t. */
FENWA_EXPORT int64_t fenwa_compressBound(int64_t srcSize);
FENWA_EXPORT const char* fenwa_version(void);
FENWA_EXPORT int64_t fenwa_compress(void* dst, int64_t dstCapacity, const void* src, int64_t srcSize,
                                    char* errbuf, int32_t errbufCapacity);
/* Takes no message buffer, so bad arguments and an unreadable frame both give a bare -1. */
FENWA_EXPORT int64_t fenwa_getDecompressedSize(const void* src, int64_t srcSize);
FENWA_EXPORT int64_t fenwa_decompress(void* dst, int64_t dstCapacity, const void* src, int64_t srcSize,
                                      char* errbuf, int32_t errbufCapacity);
/* Success is 0 here, where the compression calls return a byte count. */
FENWA_EXPORT int64_t fenwa_train(const char* const* samplePaths, int32_t sampleCount, int32_t typedFlag,
                                 const char* outputPath, char* errbuf, int32_t errbufCapacity);
/* A profile that cannot be used leads to plain compression, not to -1. */
FENWA_EXPORT int64_t fenwa_compress_with_profile(const char* profilePath, void* dst, int64_t dstCapacity,
                                                 const void* src, int64_t srcSize, char* errbuf,
                                                 int32_t errbufCapacity);

#ifdef __cplusplus
}
#endif

#endif
