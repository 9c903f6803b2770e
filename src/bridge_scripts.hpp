#pragma once
// The scripts the shell adds to the pages of the application's own origin.
//
// The message handler that reaches the back end lives in an isolated script
// world of the top frame only, so neither a frame of another origin nor any
// script outside that world can post to it. The page's own world gets the
// bridge object that the web UI uses (window.__QUORVEL_DESKTOP__ and
// window.__QUORVEL_BRIDGE__: invoke, registerCallback, unregisterCallback,
// listen, unlisten, deliver); it talks to the isolated world through two DOM
// events on the top document, which only the top frame's own scripts can send.

#include <string_view>

namespace quorvel {

inline constexpr std::string_view kBridgeWorld = "quorvel-bridge";
inline constexpr std::string_view kBridgeHandler = "quorvel";

// Runs in the isolated world: relays calls to the message handler and its
// answers (a JSON text, or an error message) back to the page.
std::string_view bridge_relay_script();

// Runs in the page's world: the bridge object, the link rule that hands
// new-window and modified clicks on web links to the opener command, and the
// window-drag attribute (data-quorvel-drag-region, "deep" for descendants).
std::string_view bridge_page_script();

}  // namespace quorvel
