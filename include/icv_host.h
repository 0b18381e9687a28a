/* icvhost: load icv conversion modules by name and convert with them.
 *
 * A module converting FROM to TO is the shared object "FROM%TO.so" in a
 * module directory.  This library finds it, checks that it speaks the module
 * interface version it was built for (ICV_LIB_VERSION of icv_module.h),
 * resolves its entry points and drives them, in the manner of iconv_open(3) /
 * iconv(3) / iconv_close(3).
 *
 * Where modules are looked for:
 *   - icv_open_in() and friends: only in the directory the caller names;
 *   - icv_open() and friends: in each directory of the environment variable
 *     ICV_MODULE_PATH (colon-separated, read with secure_getenv, so that a
 *     set-user-ID or set-group-ID program ignores it), then in "iconv" beside
 *     this library's own file (icv_default_module_dir()), then in the
 *     directory configured when the library was built.
 *
 * Codeset names are taken as users type them: letters in any case, and
 * aliases from a built-in table of the encodings this project builds (such
 * as CP949 for MS-CP949; `icvconv -l` lists them all) and from an optional
 * file "aliases" in each module directory searched:
 * one "ALIAS NAME" a line, '#' starting a comment.  Such a file adds names;
 * it cannot change what a built-in name means, and an alias defined twice
 * keeps its first meaning.  A name that is no alias is looked for as it is,
 * then as a module file spelling it in another case.
 *
 * Failures return (size_t)-1, -1 or NULL and set errno:
 *   EINVAL  a codeset name is empty, starts with '.', holds '/', '%' or a
 *           control character, or is too long to share one file name with
 *           another (names never reach the file system unless they are plain
 *           file name parts), or another argument is invalid;
 *   ENOENT  no module for this pair exists in the directories searched;
 *   EACCES  the only directories that might hold it may not be searched by
 *           the caller (when searching, such a directory is passed over and
 *           reported only if no later one has the module; so are entries
 *           failing with ENAMETOOLONG or ELOOP, and module files that
 *           cannot be loaded);
 *   ELIBACC the module file exists but cannot be loaded (not a shared
 *           object, cut short so that a loadable segment reaches past its
 *           end, or a library it needs is missing);
 *   ELIBBAD the module has no `_lib_version`, or another version;
 *   ENOSYS  the module lacks one of the `_icv_` entry points;
 *   ENOMEM  memory ran out, in this library or while the system loaded a
 *           module;
 *   EBADF   a NULL handle was passed;
 *   EFAULT  a buffer was given without its count, or a NULL buffer with a
 *           non-zero count (for icv_convert's output, when there is input);
 *   EPROTO  the module reported progress outside what it was given (see
 *           icv_convert);
 *   and from icv_convert(): E2BIG, EINVAL, EILSEQ exactly as the module set
 *   them (see icv_convert).
 * icv_last_error() then describes the failure in one line.
 *
 * All functions may be called from several threads at once; one handle must
 * be used by one thread at a time.  Loading the same module for many handles
 * loads it once; it is unloaded when its last handle is closed.
 */
#ifndef ICV_HOST_H
#define ICV_HOST_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ICV_HOST_API __attribute__((visibility("default")))
#else
#define ICV_HOST_API
#endif

/* The release, which the build takes from here for the library's file
 * name, its packages and icvconv --version. */
#define ICV_HOST_VERSION_MAJOR 1
#define ICV_HOST_VERSION_MINOR 0
#define ICV_HOST_VERSION_PATCH 0

/* Behaviour word bits, the `flags` of icv_open().  Same values as the
 * module interface (icv_module.h). */
#define ICV_SKIP_NUL 0x0001            /* string mode: NUL characters are dropped */
#define ICV_REPLACE_ILLEGAL 0x0002     /* illegal input becomes "?" */
#define ICV_DISCARD_ILLEGAL 0x0100     /* illegal input is dropped */
#define ICV_HEX_ILLEGAL 0x0200         /* illegal input becomes IL--XX per byte */
#define ICV_RESTORE_HEX_ILLEGAL 0x0400 /* IL--XX in the input becomes byte XX */
#define ICV_DISCARD_NON_ID 0x0800      /* characters the target lacks are dropped */
#define ICV_HEX_NON_ID 0x1000          /* ... become NI--XX per byte */
#define ICV_RESTORE_HEX_NON_ID 0x2000  /* NI--XX in the input becomes byte XX */
#define ICV_TRANSLITERATE 0x4000       /* ... are transliterated when possible */

/* Requests of icv_ctl(); same values as the module interface. */
#define ICV_CTL_GET_FLAGS 1    /* arg: int *, receives the behaviour word */
#define ICV_CTL_GET_DISCARD 2  /* arg: int *, receives 1 if illegal input is discarded */
#define ICV_CTL_GET_TRANSLIT 3 /* arg: int *, receives 1 if transliterating */
#define ICV_CTL_SET_FLAGS 4    /* arg: int *, the new behaviour word */
#define ICV_CTL_SET_DISCARD 5  /* arg: int *, nonzero to discard illegal input */
#define ICV_CTL_SET_TRANSLIT 6 /* arg: int *, nonzero to transliterate */
#define ICV_CTL_GET_VALUE 7    /* arg: int *, a module-defined value */

/* A conversion handle: one open module handle plus the module it came from. */
typedef struct icv_handle icv_handle;

/* Opens a converter from `fromcode` to `tocode` (argument order as in
 * iconv_open) with behaviour word `flags`.  Searches ICV_MODULE_PATH, then
 * the default directory. */
ICV_HOST_API icv_handle *icv_open(const char *tocode, const char *fromcode, int flags);

/* As icv_open(), but looks only in `module_dir`. */
ICV_HOST_API icv_handle *icv_open_in(const char *module_dir, const char *tocode,
                                     const char *fromcode, int flags);

/* Converts like iconv(3): reads from *inbuf, writes to *outbuf, advancing
 * both pointers and decreasing both counts.  Returns the module's count of
 * non-identical conversions, or (size_t)-1 with errno:
 *   E2BIG   the output buffer is full; call again with more room;
 *   EINVAL  the input ends inside a character; the bytes of that character
 *           are left unconsumed, to be passed again with the next input;
 *   EILSEQ  illegal input; *inbuf points at the offending sequence.
 * With inbuf (or *inbuf) NULL, writes what the handle still holds (when
 * outbuf is given) and returns it to its initial state: do this once at the
 * end of the input.
 * Every call's report is checked: the pointers may only move forward, by no
 * more than their counts, and each count must drop by what its pointer
 * moved.  A module that breaks this gets (size_t)-1 with errno EPROTO, the
 * pointers and counts are put back as they were passed (so that nothing
 * outside the buffers is ever handed back), and the handle should be
 * closed. */
ICV_HOST_API size_t icv_convert(icv_handle *h, char **inbuf, size_t *inbytesleft, char **outbuf,
                                size_t *outbytesleft);

/* Reads or changes the handle's behaviour; `request` is an ICV_CTL_ code and
 * `arg` points to an int.  Returns 0 (or the module's result) on success, -1
 * with errno on failure (EINVAL for a NULL `arg`, ENOTSUP for an unknown
 * request). */
ICV_HOST_API int icv_ctl(icv_handle *h, int request, void *arg);

/* Converts the whole string `in` (`*inlen` bytes) into `out` (`*outlen`
 * bytes of room) with the module of `h`, independently of the handle's
 * state.  Only ICV_SKIP_NUL and ICV_REPLACE_ILLEGAL of `flags` count;
 * without ICV_SKIP_NUL a NUL character ends the string.  On return *inlen
 * and *outlen hold the input bytes left unconverted and the output room
 * left.  Returns as icv_convert(), with E2BIG when `out` is too small;
 * EFAULT for a NULL `in` with a non-zero *inlen (or `out` with *outlen);
 * EPROTO, both counts as passed, if the module reported a count that grew. */
ICV_HOST_API size_t icv_convert_string(icv_handle *h, const char *in, size_t *inlen, char *out,
                                       size_t *outlen, int flags);

/* The length of the illegal sequence at the start of `in` (at most `len`
 * bytes looked at), as the module of `h` delimits it: the bytes a fresh
 * converter of the same module, opened with ICV_REPLACE_ILLEGAL, replaces
 * with one replacement from there in its initial state (for a module that
 * cannot replace, the bytes one opened with ICV_DISCARD_ILLEGAL drops).
 * Use it after icv_convert() failed with EILSEQ to name the offending
 * bytes; where that call stopped, `h`'s own word that they are illegal is
 * taken.  The conversion state of `h` is not touched; the converters asked
 * are opened with the first question and kept until icv_close().  Returns
 * the length (at least 1); 0 when `in` does not start with illegal input
 * (it starts with a character, or ends before the module could tell) or,
 * for a module that cannot replace, when the end of the sequence cannot be
 * seen (the module needs the character after it to decide, that
 * character's output fits in one byte, and what follows the sequence does
 * not convert on its own to that byte); or
 * (size_t)-1 with errno: EBADF for a NULL handle, EFAULT for a NULL `in`
 * with a nonzero `len`, or what the module set when the converter could not
 * be opened. */
ICV_HOST_API size_t icv_illegal_length(icv_handle *h, const char *in, size_t len);

/* Closes the handle; the module is unloaded with its last handle.  Returns 0,
 * or -1 with errno EBADF for a NULL handle. */
ICV_HOST_API int icv_close(icv_handle *h);

/* One line describing the last failure of an icv_ function in the calling
 * thread (e.g. "no module MS-CP949%UCS-4LE.so in /usr/lib/iconv").  Valid
 * until the next icv_ call in the same thread; "" if nothing failed yet. */
ICV_HOST_API const char *icv_last_error(void);

/* A fixed description of an errno value as this library uses it (e.g.
 * ENOSYS: "module lacks a required entry point"); strerror() for others. */
ICV_HOST_API const char *icv_strerror(int errnum);

/* The directory icv_open() falls back to: "iconv" beside the file this
 * library was loaded from (the directory configured at build time when the
 * library cannot tell where that is). */
ICV_HOST_API const char *icv_default_module_dir(void);

/* Checks a codeset name as icv_open() does: 0 if it is usable, else -1 with
 * errno EINVAL and a reason in icv_last_error(). */
ICV_HOST_API int icv_check_name(const char *codeset);

/* The codeset names of the module `h` converts with, as its file spells
 * them once aliases and case are resolved: a handle opened from "cp949" to
 * "utf8" answers "MS-CP949" and "UTF-8".  The strings live as long as `h`.
 * Returns 0, or -1 with errno EBADF for a NULL handle, EINVAL for a NULL
 * pointer. */
ICV_HOST_API int icv_codesets(const icv_handle *h, const char **fromcode, const char **tocode);

/* The file of the transliteration library that the module of `h` loaded
 * (what --translit and ICV_TRANSLITERATE use), as long as `h` is open; NULL
 * with errno ENOENT when it found none or the library lacks its entry,
 * ENOTSUP for a module that does not export the engine, EBADF for NULL. */
ICV_HOST_API const char *icv_translit_library(icv_handle *h);

/* Characters the target lacks ("non-identical"): the module converts them
 * as the behaviour word says (by default into "?") and counts their input
 * bytes in icv_convert()'s result.
 *
 * icv_non_identical_count() gives that count for the last icv_convert() call
 * on `h` also when the call failed (it may then count a character that the
 * call left unconsumed for lack of room), read from the engine's state
 * record of a module that exports the engine (`_generic_iconv`); (size_t)-1
 * with ENOTSUP for any other module, EBADF for NULL.
 *
 * icv_find_non_identical() finds the first such character in the `len`
 * bytes at `in`, the input that one call took: it converts them again one
 * character at a time on a scratch converter of the same module with the
 * same behaviour word.  Returns its offset in `in`, stores its length in
 * bytes in *char_len and in *tail_out the bytes of output that the call
 * wrote for it and for the input after it (so the call's output less
 * *tail_out bytes is what the input before it gave).  (size_t)-1 with errno
 * ENOENT when there is none, EBADF or EFAULT for bad arguments. */
ICV_HOST_API size_t icv_non_identical_count(icv_handle *h);

/* Calls `fn` with the offset and the length in bytes of each character the
 * target lacks in the `len` bytes at `in` (input one call took), in order,
 * until `fn` returns nonzero; found as icv_find_non_identical() finds the
 * first, in one pass.  Returns how many it found, or (size_t)-1 with errno
 * EBADF, EFAULT, or ENOMEM when no scratch converter could be opened. */
typedef int (*icv_non_identical_fn)(size_t offset, size_t char_len, void *arg);
ICV_HOST_API size_t icv_each_non_identical(icv_handle *h, const char *in, size_t len,
                                           icv_non_identical_fn fn, void *arg);
ICV_HOST_API size_t icv_find_non_identical(icv_handle *h, const char *in, size_t len,
                                           size_t *char_len, size_t *tail_out);

/* Called once per module found by icv_list(); a nonzero return stops the
 * listing and becomes icv_list()'s result. */
typedef int (*icv_list_fn)(const char *fromcode, const char *tocode, const char *path, void *arg);

/* Lists the modules ("FROM%TO.so" files with usable names) in `module_dir`,
 * or, when it is NULL, in the directories icv_open() searches (a pair found
 * in several is listed once, from the first).  Pairs come sorted by FROM,
 * then TO.  When searching, directories that are missing or that the caller
 * may not read are skipped; a named `module_dir` that cannot be read fails,
 * and so does any directory for lack of memory.  Returns 0, the callback's
 * nonzero result, or -1 with errno (EINVAL for a NULL callback or an empty
 * `module_dir`). */
ICV_HOST_API int icv_list(const char *module_dir, icv_list_fn fn, void *arg);

/* Called once per alias by icv_list_aliases(); a nonzero return stops the
 * listing and becomes its result. */
typedef int (*icv_alias_fn)(const char *alias, const char *name, void *arg);

/* Lists the aliases that icv_open_in(module_dir, ...) accepts, or, when
 * `module_dir` is NULL, those icv_open() accepts: the built-in ones first,
 * then each directory's "aliases" file in search order.  Returns 0, the
 * callback's nonzero result, or -1 with errno (ENOMEM, or EINVAL for a NULL
 * callback or an empty `module_dir`). */
ICV_HOST_API int icv_list_aliases(const char *module_dir, icv_alias_fn fn, void *arg);

#ifdef __cplusplus
}
#endif

#endif
