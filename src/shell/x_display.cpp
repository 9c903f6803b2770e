#include "shell/x_display.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

#include <utility>

namespace quorvel {

namespace {

std::function<void()>& last_words_slot() {
    static std::function<void()> slot;
    return slot;
}

int display_lost(Display*) {
    std::function<void()> words = std::exchange(last_words_slot(), nullptr);
    if (words) words();
    // Returning would let Xlib end the process itself; ending it here skips
    // destructors that would talk to the dead display.
    ::_exit(1);
}

}  // namespace

void on_display_loss(std::function<void()> last_words) {
    last_words_slot() = std::move(last_words);
    XSetIOErrorHandler(&display_lost);
}

}  // namespace quorvel
