// Kept apart from the tests: Xlib's macros clash with the test framework's names.
#include "XErrorGuard.h"

#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void plix::ignoreXErrors()
{
    XSetErrorHandler (ignoreXError);
}
