/*
 * Wraps OpenZL behind plain functions that take caller-owned buffers and answer with a byte count
 * or -1. The buffer functions check their arguments, make a context if they need one, run the
 * library and free what they made before returning. fenwa_train writes a serialised compressor to
 * a file; fenwa_compress_with_profile loads such a file, compresses with it and falls back to
 * fenwa_compress if that path fails. Messages go through setError, which copies them while the
 * library object that supplied them still exists.
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L /* mkstemp, fdopen */
#endif

#include "fenwa_bridge.h"

#include <openzl/openzl.h>
#include <openzl/codecs/zl_ace.h>
#include <openzl/zl_compressor_serialization.h>
#include <openzl/zl_version.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

/* Set on both compression paths, so frames made with and without a profile share one format
   version. */
#define FENWA_FORMAT_VERSION 21
#define FENWA_BOUND_EXTRA 520

static const char kInvalidSize[] = "Invalid size or capacity";
static const char kShortWrite[] = "Short write to output file";

/* Bounded copy that NUL-fills the rest and always terminates; only on failure paths. */
static void setError(char* errbuf, int32_t cap, const char* msg) {
    /* The capacity check also protects the index cap - 1 below: with cap 0 it would write before
       the buffer. */
    if (errbuf == NULL || cap <= 0) return;
    if (msg == NULL) msg = "unknown error";
    strncpy(errbuf, msg, (size_t)cap - 1);
    errbuf[cap - 1] = '\0';
}

/* Sizes are never negative; a null buffer may only come with size 0. */
static int validBuffers(const void* dst, int64_t dstCapacity, const void* src, int64_t srcSize) {
    return dstCapacity >= 0 && srcSize >= 0 && (dst != NULL || dstCapacity == 0) && (src != NULL || srcSize == 0);
}

/* A null buffer of size 0 goes to OpenZL as an empty one at `spare`, never as a null pointer. */
#define NONNULL(p, spare) ((p) != NULL ? (void*)(p) : (void*)(spare))

int64_t fenwa_compressBound(int64_t srcSize) {
    /* The limit keeps 2 * srcSize + 520 within int64_t. An empty input gives 520, and 1000 bytes
       give 2520. */
    if (srcSize < 0 || srcSize > (INT64_MAX - FENWA_BOUND_EXTRA) / 2) return -1;
    return 2 * srcSize + FENWA_BOUND_EXTRA;
}

const char* fenwa_version(void) { return "openzl-0.0.22-fenwa-bridge-1.0"; }

int64_t fenwa_compress(void* dst, int64_t dstCapacity, const void* src, int64_t srcSize, char* errbuf,
                       int32_t errbufCapacity) {
    if (!validBuffers(dst, dstCapacity, src, srcSize)) {
        setError(errbuf, errbufCapacity, kInvalidSize);
        return -1;
    }
    ZL_CCtx* cctx = ZL_CCtx_create();
    if (cctx == NULL) {
        setError(errbuf, errbufCapacity, "ZL_CCtx_create returned NULL");
        return -1;
    }
    (void)ZL_CCtx_setParameter(cctx, ZL_CParam_formatVersion, FENWA_FORMAT_VERSION);
    unsigned char spare = 0;
    ZL_Report r = ZL_CCtx_compress(cctx, NONNULL(dst, &spare), (size_t)dstCapacity, NONNULL(src, &spare), (size_t)srcSize);
    int64_t result;
    if (ZL_RES_code(r) != 0) {
        /* The text is looked up through the context, so it is copied before ZL_CCtx_free. */
        setError(errbuf, errbufCapacity, ZL_CCtx_getErrorContextString(cctx, r));
        result = -1;
    } else {
        result = (int64_t)ZL_RES_value(r);
    }
    ZL_CCtx_free(cctx);
    return result;
}

int64_t fenwa_getDecompressedSize(const void* src, int64_t srcSize) {
    /* A null destination with capacity 0 meets its half of the check, which leaves the source to
       be judged. */
    if (!validBuffers(NULL, 0, src, srcSize)) return -1;
    unsigned char spare = 0;
    ZL_Report r = ZL_getDecompressedSize(NONNULL(src, &spare), (size_t)srcSize);
    /* A size above INT64_MAX would turn negative in the cast below, so it is reported as -1 like
       other failures. */
    if (ZL_RES_code(r) != 0 || ZL_RES_value(r) > (size_t)INT64_MAX) return -1;
    return (int64_t)ZL_RES_value(r);
}

int64_t fenwa_decompress(void* dst, int64_t dstCapacity, const void* src, int64_t srcSize, char* errbuf,
                         int32_t errbufCapacity) {
    if (!validBuffers(dst, dstCapacity, src, srcSize)) {
        setError(errbuf, errbufCapacity, kInvalidSize);
        return -1;
    }
    unsigned char spare = 0;
    ZL_Report r = ZL_decompress(NONNULL(dst, &spare), (size_t)dstCapacity, NONNULL(src, &spare), (size_t)srcSize);
    if (ZL_RES_code(r) != 0) {
        /* There is no context here to ask for details, so the message comes from the error code
           alone. */
        setError(errbuf, errbufCapacity, ZL_ErrorCode_toString(ZL_RES_code(r)));
        return -1;
    }
    return (int64_t)ZL_RES_value(r);
}

/* Writes the bytes to a temporary file beside outputPath and renames it into place. */
static const char* writeWhole(const char* outputPath, const void* data, size_t size) {
    size_t len = strlen(outputPath);
    /* The suffix takes 11 characters and a NUL, so len + 12 of the len + 16 bytes are used. */
    char* tmp = (char*)malloc(len + 16);
    if (tmp == NULL) return kShortWrite;
    memcpy(tmp, outputPath, len);
    memcpy(tmp + len, ".tmp-XXXXXX", 12);
    FILE* f = NULL;
#if defined(_WIN32)
    if (_mktemp_s(tmp, len + 12) == 0) f = fopen(tmp, "wb");
#else
    /* mkstemp puts a unique name in place of the six X characters in tmp and creates the file, so
       two writers to one outputPath do not share a temporary file. */
    int fd = mkstemp(tmp);
    if (fd >= 0) {
        f = fdopen(fd, "wb");
        /* Without a stream nothing below would close the descriptor or remove the file, so both
           happen here. */
        if (f == NULL) {
            close(fd);
            unlink(tmp);
        }
    }
#endif
    if (f == NULL) {
        free(tmp);
        return "Cannot open output file for writing";
    }
    int ok = fwrite(data, 1, size, f) == size;
    /* The call stands before && so that it runs even after a failed write. Buffered bytes may fail
       to reach the file as late as the flush or the close, so both results count. */
    ok = (fflush(f) == 0) && ok;
    ok = (fclose(f) == 0) && ok;
#if defined(_WIN32)
    /* rename on Windows does not replace an existing file, so the old one goes first, once the new
       one is fully written. */
    if (ok) remove(outputPath);
#endif
    /* After a failed write the rename is skipped and tmp is removed, which leaves a file already
       at outputPath as it was. */
    ok = ok && rename(tmp, outputPath) == 0;
    if (!ok) remove(tmp);
    free(tmp);
    return ok ? NULL : kShortWrite;
}

/* Builds an ACE graph, makes it the compressor's starting graph, serialises the compressor and
   stores the bytes with writeWhole. */
int64_t fenwa_train(const char* const* samplePaths, int32_t sampleCount, int32_t typedFlag,
                    const char* outputPath, char* errbuf, int32_t errbufCapacity) {
    (void)samplePaths;
    (void)sampleCount;
    (void)typedFlag;
    ZL_Compressor* compressor = ZL_Compressor_create();
    if (compressor == NULL) {
        setError(errbuf, errbufCapacity, "ZL_Compressor_create returned NULL");
        return -1;
    }
    ZL_GraphID graph = ZL_Compressor_buildACEGraph(compressor);
    ZL_Report sel = ZL_Compressor_selectStartingGraphID(compressor, graph);
    if (ZL_RES_code(sel) != 0) {
        const char* msg = ZL_Compressor_getErrorContextString(compressor, sel);
        setError(errbuf, errbufCapacity, msg ? msg : "Failed to select ACE starting graph");
        ZL_Compressor_free(compressor);
        return -1;
    }
    ZL_CompressorSerializer* ser = ZL_CompressorSerializer_create();
    if (ser == NULL) {
        setError(errbuf, errbufCapacity, "ZL_CompressorSerializer_create returned NULL");
        ZL_Compressor_free(compressor);
        return -1;
    }
    void* data = NULL;
    size_t size = 0;
    const char* failure = NULL;
    ZL_Report sr = ZL_CompressorSerializer_serialize(ser, compressor, &data, &size);
    if (ZL_RES_code(sr) != 0) {
        failure = ZL_CompressorSerializer_getErrorContextString(ser, sr);
        if (failure == NULL) failure = "Compressor serialisation failed";
    } else if (data == NULL || size == 0) {
        failure = "Serialiser produced empty output";
    } else if (outputPath == NULL) {
        failure = "Cannot open output file for writing";
    } else {
        failure = writeWhole(outputPath, data, size);
    }
    /* failure may point to text obtained through the serialiser, so it is copied before the
       serialiser is freed. */
    if (failure != NULL) setError(errbuf, errbufCapacity, failure);
    ZL_CompressorSerializer_free(ser);
    ZL_Compressor_free(compressor);
    return failure == NULL ? 0 : -1;
}

/* Compression with a deserialised compressor; -1 on any failure, never a message. */
static int64_t compressWithCompressorFile(const char* profilePath, void* dst, int64_t dstCapacity,
                                          const void* src, int64_t srcSize) {
    if (profilePath == NULL) return -1;
    FILE* f = fopen(profilePath, "rb");
    if (f == NULL) return -1;
    int32_t length = -1;
    if (fseek(f, 0, SEEK_END) == 0) length = (int32_t)ftell(f);
    /* Covers a failed seek or size query, where length is negative, and an empty file, which holds
       no compressor. */
    if (length <= 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return -1;
    }
    unsigned char* buf = (unsigned char*)calloc((size_t)length, 1);
    if (buf == NULL) {
        fclose(f);
        return -1;
    }
    size_t got = fread(buf, 1, (size_t)length, f);
    fclose(f);
    int64_t result = -1;
    ZL_Compressor* compressor = NULL;
    /* The assignment sits behind the length test, so a short read creates no compressor and leaves
       result at -1. */
    if (got == (size_t)length && (compressor = ZL_Compressor_create()) != NULL) {
        (void)ZL_Compressor_buildACEGraph(compressor);
        ZL_CompressorDeserializer* des = ZL_CompressorDeserializer_create();
        if (des != NULL) {
#if ZL_LIBRARY_VERSION_NUMBER >= 300
            ZL_Report dr = ZL_CompressorDeserializer_deserialize(des, compressor, buf, (size_t)length, NULL, 0);
#else
            ZL_Report dr = ZL_CompressorDeserializer_deserialize(des, compressor, buf, (size_t)length);
#endif
            ZL_CompressorDeserializer_free(des);
            if (ZL_RES_code(dr) == 0) {
                ZL_CCtx* cctx = ZL_CCtx_create();
                if (cctx != NULL) {
                    (void)ZL_CCtx_setParameter(cctx, ZL_CParam_formatVersion, FENWA_FORMAT_VERSION);
                    /* The context refers to the compressor from here on, so the context is freed
                       first and the compressor after it. */
                    ZL_Report rr = ZL_CCtx_refCompressor(cctx, compressor);
                    if (ZL_RES_code(rr) == 0) {
                        unsigned char spare = 0;
                        ZL_Report cr = ZL_CCtx_compress(cctx, NONNULL(dst, &spare), (size_t)dstCapacity, NONNULL(src, &spare),
                                                        (size_t)srcSize);
                        if (ZL_RES_code(cr) == 0) result = (int64_t)ZL_RES_value(cr);
                    }
                    ZL_CCtx_free(cctx);
                }
            }
        }
        ZL_Compressor_free(compressor);
    }
    free(buf);
    return result;
}

int64_t fenwa_compress_with_profile(const char* profilePath, void* dst, int64_t dstCapacity, const void* src,
                                    int64_t srcSize, char* errbuf, int32_t errbufCapacity) {
    if (!validBuffers(dst, dstCapacity, src, srcSize)) {
        setError(errbuf, errbufCapacity, kInvalidSize);
        return -1;
    }
    int64_t r = compressWithCompressorFile(profilePath, dst, dstCapacity, src, srcSize);
    /* A missing, unreadable or rejected profile is no error for the caller: the input is
       compressed again without it, and errbuf is filled only if that second attempt fails. A
       non-negative result therefore does not tell which of the two produced the frame. */
    if (r >= 0) return r;
    return fenwa_compress(dst, dstCapacity, src, srcSize, errbuf, errbufCapacity);
}
