/* Internal consistency checks.  They stay on in every build: reaching one
 * means the engine or an encoding broke its own contract, and carrying on
 * could corrupt the caller's data. */
#ifndef ICV_ASSERT_H
#define ICV_ASSERT_H

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((noreturn, visibility("hidden"))) void
icv_assert_fail(const char *expr, const char *file, int line, const char *func);

#ifdef __cplusplus
}
#endif

#define ICV_ASSERT(expr) ((expr) ? (void)0 : icv_assert_fail(#expr, __FILE__, __LINE__, __func__))

#endif
