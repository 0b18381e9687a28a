/*
 * Turns two build-time macros into the strings the library search reads, and stops the build when
 * either is missing.
 */
#include "translit_path.h"

#ifndef ICV_TRANSLIT_LIB_PATH
#error "ICV_TRANSLIT_LIB_PATH must name the transliteration library"
#endif
#ifndef ICV_TRANSLIT_LIB_NAME
#error "ICV_TRANSLIT_LIB_NAME must name the library's file beside the modules"
#endif

extern "C" const char icv_translit_lib_path[] = ICV_TRANSLIT_LIB_PATH;
extern "C" const char icv_translit_lib_name[] = ICV_TRANSLIT_LIB_NAME;
