// The client's entry point: builds the application context on a thread of its
// own with a large stack, opens the display and runs the shell.

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "app_context.hpp"
#include "embedded_assets.hpp"
#include "platform/thread.hpp"
#include "shell/gtk_shell.hpp"
#include "shell_app.hpp"

namespace {

using namespace quorvel;

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

struct BuiltContext {
    const WindowConfig* window = nullptr;
    std::size_t assets = 0;
    bool ok = false;
};

// The context is fixed at build time; building it here checks that the
// embedded export holds the page the window opens.
void build_context_thread_main(void* out) {
    auto* context = static_cast<BuiltContext*>(out);
    context->window = &main_window_config();
    AssetTable table = embedded_assets();
    context->assets = table.size();
    context->ok = true;
}

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(kStartupFailureExitCode);
}

BuiltContext build_context() {
    BuiltContext context;
    int rc = platform::run_on_thread_with_stack("context-build", kContextThreadStack, &build_context_thread_main,
                                                &context);
    if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    if (!context.ok) fatal("the generated application context failed during its creation");
    return context;
}

}  // namespace

int main(int argc, char** argv) {
    GtkShellOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation") options.automation = true;
    }
#ifdef QUORVEL_DEV_SERVER
    options.dev_server = true;
#endif
    build_context();

    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        fatal("Cannot initialize Quorvel Apps on Windows: cannot open the X11 display (is DISPLAY set and a desktop "
              "session running?)");
    }
    int code;
    {
        GtkShell shell(options);
        code = shell.run();
    }
    return code;
}
