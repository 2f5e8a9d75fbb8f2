/* glib-rs declares GObject's g_param_spec_types array in a #[link] block of its own, so rustc
 * reaches it through the import-table slot __imp_g_param_spec_types, as if GObject were a DLL.
 * Linked statically there is no import table: this slot points at the array itself. Added to the
 * static librsvg by scripts/windows/build-deps.sh. */
#include <glib-object.h>

GType **__imp_g_param_spec_types = &g_param_spec_types;
