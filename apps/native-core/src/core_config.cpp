#include "core_config.hpp"

#include <utility>

#include "config.hpp"
#include "settings_apply.hpp"
#include "yaml.hpp"

namespace quorvel {

void set_nested(yaml::Mapping& top, const std::string& section, const std::string& key, yaml::Value value) {
    yaml::Value* nested = top.find(section);
    if (nested == nullptr) {
        top.set(section, yaml::Value::mapping());
        nested = top.find(section);
    } else if (!nested->is_mapping()) {
        *nested = yaml::Value::mapping();
    }
    nested->map().set(key, std::move(value));
}

std::string tun_device_name(std::uint16_t controller_port) { return "Quorvel-" + std::to_string(controller_port); }

Result<std::string> core_start_config(std::string_view stored, const CoreController& controller, bool tun,
                                      const std::string& mode, Result<CoreSettings> settings, bool probe) {
    auto generated = build_runtime_document(stored, controller.controller_port, controller.secret, tun);
    if (!generated) return fail(generated.error());
    const RuntimeEdit edit = [&](yaml::Mapping& top) -> Status {
        if (!settings) return fail(settings.error());
        // A probe core only measures; it never opens to the network.
        if (probe) settings->allow_lan = false;
        if (auto applied = apply_core_settings_to(*settings, top); !applied) return applied;
        top.set("mode", yaml::Value(mode));
        top.set("mixed-port", yaml::Value(static_cast<std::int64_t>(controller.mixed_port)));
        top.set("bind-address", yaml::Value(settings->allow_lan ? "*" : "127.0.0.1"));
        if (tun) {
            set_nested(top, "tun", "device", yaml::Value(tun_device_name(controller.controller_port)));
            set_nested(top, "dns", "listen", yaml::Value("127.0.0.1:0"));
        }
        return {};
    };
    return write_edited_runtime_config(std::move(generated->document), edit, "Cannot serialize Windows core config");
}

}  // namespace quorvel
