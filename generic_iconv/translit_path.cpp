#include "translit_path.h"

#ifndef ICV_TRANSLIT_LIB_PATH
#error "ICV_TRANSLIT_LIB_PATH must name the transliteration library"
#endif

extern "C" const char icv_translit_lib_path[] = ICV_TRANSLIT_LIB_PATH;
