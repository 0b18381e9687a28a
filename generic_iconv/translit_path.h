/* Where every handle looks for the optional transliteration library.  The
 * path is the one thing that differs between builds of the same module, so
 * it lives in an object of its own (translit_path.cpp, compiled per build). */
#ifndef ICV_TRANSLIT_PATH_H
#define ICV_TRANSLIT_PATH_H

/* The fixed path the build configured. */
extern "C" const char icv_translit_lib_path[];
/* The library's file name when it is installed beside the modules. */
extern "C" const char icv_translit_lib_name[];

/* The library a handle loads: the file named by the environment variable
 * ICV_TRANSLIT_LIB when it is set (and only that), else the fixed path, else
 * the file beside this module; null when none of them exists.  Searched once
 * per process, so that opening a handle costs no failing file lookups; a
 * library installed later is found by the next process. */
extern "C" const char *icv_translit_lib(void);

#endif
