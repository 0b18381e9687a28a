/* Where every handle looks for the optional transliteration library.  The
 * path is the one thing that differs between builds of the same module, so
 * it lives in an object of its own (translit_path.cpp, compiled per build). */
#ifndef ICV_TRANSLIT_PATH_H
#define ICV_TRANSLIT_PATH_H

extern "C" const char icv_translit_lib_path[];

#endif
