// What a GNOME program's proxy resolution makes of the system proxy settings:
// prints the resolver GIO picked, then for every URL given the proxies it
// answers, one line each.
//
//   quorvel-proxy-lookup URL...
//   resolver <type name>
//   <URL> <proxy>[,<proxy>...]      or   <URL> error <message>

#include <cstdio>
#include <string>

#include <gio/gio.h>

int main(int argc, char** argv) {
    GProxyResolver* resolver = g_proxy_resolver_get_default();
    std::printf("resolver %s\n", G_OBJECT_TYPE_NAME(resolver));
    for (int i = 1; i < argc; ++i) {
        GError* error = nullptr;
        gchar** proxies = g_proxy_resolver_lookup(resolver, argv[i], nullptr, &error);
        if (!proxies) {
            std::printf("%s error %s\n", argv[i], error->message);
            g_error_free(error);
            continue;
        }
        std::string joined;
        for (gchar** p = proxies; *p; ++p) joined += (p == proxies ? "" : ",") + std::string(*p);
        std::printf("%s %s\n", argv[i], joined.c_str());
        g_strfreev(proxies);
    }
    std::fflush(stdout);
    return 0;
}
