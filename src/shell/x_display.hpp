#pragma once
// The X display's loss (log-out, the X server gone). Xlib ends the process
// from inside its I/O error handler, with no way back to the event loop, so
// whatever must happen before the end runs in that handler.

#include <functional>

namespace quorvel {

// Installs the handler: `last_words` runs once, on the thread that found the
// display gone (the main thread), and then the process ends with exit code 1.
// Call after the display is open: opening it installs the toolkit's own.
void on_display_loss(std::function<void()> last_words);

}  // namespace quorvel
