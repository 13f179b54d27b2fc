/* Marks what the library exports; everything else is hidden. */
#ifndef TAMRIN_EXPORT_H
#define TAMRIN_EXPORT_H

#if defined(TAMRIN_BUILDING)
#define TAMRIN_API __attribute__((visibility("default")))
#else
#define TAMRIN_API
#endif

#ifdef __cplusplus
#define TAMRIN_C_API extern "C" TAMRIN_API
#else
#define TAMRIN_C_API TAMRIN_API
#endif

#endif
