/* The message-catalogue calls GLib, gdk-pixbuf and Pango make, for the static Windows build of the
 * SVG helper: it shows no library message to anyone, so every call answers with the untranslated
 * text and nothing is ever loaded. Built into lib/libintl.a by scripts/windows/build-deps.sh. */
#ifndef ORVANE_WIN_LIBINTL_H
#define ORVANE_WIN_LIBINTL_H

#include <locale.h>

/* The C runtime of Windows has no message category; callers only pass it back to setlocale's
 * query or to the calls below. */
#ifndef LC_MESSAGES
#define LC_MESSAGES 1729
#endif

/* The answer is one of the format strings handed in, so format checks see through the call. */
#if defined __GNUC__
#define ORVANE_INTL_FMT(n) __attribute__((format_arg(n)))
#else
#define ORVANE_INTL_FMT(n)
#endif

#ifdef __cplusplus
extern "C" {
#endif

char *gettext(const char *msgid) ORVANE_INTL_FMT(1);
char *dgettext(const char *domain, const char *msgid) ORVANE_INTL_FMT(2);
char *dcgettext(const char *domain, const char *msgid, int category) ORVANE_INTL_FMT(2);
char *ngettext(const char *msgid, const char *msgid_plural, unsigned long n) ORVANE_INTL_FMT(1)
    ORVANE_INTL_FMT(2);
char *dngettext(const char *domain, const char *msgid, const char *msgid_plural, unsigned long n)
    ORVANE_INTL_FMT(2) ORVANE_INTL_FMT(3);
char *dcngettext(const char *domain, const char *msgid, const char *msgid_plural, unsigned long n,
                 int category) ORVANE_INTL_FMT(2) ORVANE_INTL_FMT(3);
char *textdomain(const char *domain);
char *bindtextdomain(const char *domain, const char *dirname);
char *bind_textdomain_codeset(const char *domain, const char *codeset);

#ifdef __cplusplus
}
#endif

#endif
