/*
 * Exports marked classes during the engine's own build; elsewhere the macro is empty.
 */
#pragma once

#if defined(FENWA_ENGINE_BUILD)
#define FENWA_ENGINE_EXPORT __attribute__((visibility("default")))
#else
#define FENWA_ENGINE_EXPORT
#endif
