// The application's icon on its windows: the 32 x 32 PNG of
// packaging/icons, carried in the program, set as the default icon of every
// window before the first one is made. The same picture is installed in the
// icon theme with the desktop file (scripts/install-desktop-file).
#pragma once

namespace brindal {

// Quietly does nothing when the picture cannot be decoded.
void set_default_window_icon();

}  // namespace brindal
