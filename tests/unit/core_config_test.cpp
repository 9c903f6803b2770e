// The configuration a core starts with is composed on one tree. The config
// suite runs every document it generates from through both ways (see
// runtime_paths); here: how often the one-tree way reads and writes, and the
// size cap of the generator's own text, which that way never writes.

#include "core_config.hpp"

#include <gtest/gtest.h>

#include <string>

#include "config.hpp"
#include "runtime_paths.hpp"
#include "yaml.hpp"

namespace quorvel {
namespace {

const CoreController kController{"6f1d0c3e-7e0b-4a47-9d2c-8b1c6f0a9e21", nullptr, 54321, 54322};

TEST(CoreStartConfig, ReadsTheStoredConfigurationOnceAndWritesOnce) {
    auto stored = build_runtime_config(
        "proxies: [{name: a, type: ss, server: 127.0.0.1, port: 1}, {name: b, type: ss}]\n"
        "proxy-groups: [{name: G, type: select, proxies: [a, b]}]\n",
        0, "quorvel-preview-secret", false);
    ASSERT_TRUE(stored) << stored.error();
    CoreSettings settings = default_core_settings();
    settings.dns.custom = true;
    for (bool tun : {false, true}) {
        const yaml::detail::Tally before = yaml::detail::tally();
        auto text = core_start_config(stored->yaml, kController, tun, "rule", settings, false);
        const yaml::detail::Tally after = yaml::detail::tally();
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(after.parses - before.parses, 1u) << "tun " << tun;
        EXPECT_EQ(after.emits - before.emits, 1u) << "tun " << tun;
        EXPECT_EQ(*text,
                  *test::core_start_config_in_three_passes(stored->yaml, kController, tun, "rule", settings, false));
    }
}

// A bare list of proxies whose generated text is exactly `size` bytes long:
// one proxy carries a filler field, which the generator copies as it is.
std::string subscription_generating(std::size_t size) {
    std::string text = "proxies:\n";
    for (int i = 0; i < 100; ++i) text += "- {name: p" + std::to_string(i) + ", type: ss}\n";
    const std::string probe = text + "- {name: last, type: ss, filler: x}\n";
    auto generated = build_runtime_config(probe, kController.controller_port, kController.secret, false);
    EXPECT_TRUE(generated) << generated.error();
    if (!generated || generated->yaml.size() > size) return probe;
    return text + "- {name: last, type: ss, filler: " + std::string(size - generated->yaml.size() + 1, 'x') + "}\n";
}

// The connection core's text is longer than the generator's (a larger
// controller port and secret, the MTU, TUN names), so near the cap only the
// generator's own length may decide, as it did when that text was written.
TEST(CoreStartConfig, TheGeneratorsOwnTextDecidesTheSizeCap) {
    const std::string too_large = "生成的运行配置超过 8 MiB 限制";
    for (std::size_t size : {kMaxConfigBytes, kMaxConfigBytes + 1}) {
        const std::string stored = subscription_generating(size);
        ASSERT_LE(stored.size(), kMaxConfigBytes);
        auto generated = build_runtime_config(stored, kController.controller_port, kController.secret, true);
        const bool fits = size <= kMaxConfigBytes;
        ASSERT_EQ(generated.has_value(), fits) << size;

        auto text = core_start_config(stored, kController, true, "rule", default_core_settings(), false);
        if (fits) {
            ASSERT_TRUE(text) << text.error();
            EXPECT_GT(text->size(), kMaxConfigBytes);
        } else {
            EXPECT_EQ(text, Result<std::string>(fail(too_large)));
        }
        test::expect_one_tree_matches_passes(stored, "cap " + std::to_string(size));
    }
}

}  // namespace
}  // namespace quorvel
