#pragma once

namespace plix
{
// Without a window manager the X server refuses some window properties (BadAtom), and Xlib's
// default handler would end the whole test run; the tests do not depend on those properties.
void ignoreXErrors();
} // namespace plix
