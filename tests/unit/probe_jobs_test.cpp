// The probe registry: one active job, cancels that arrive early, and the
// bounded memory of cancelled ids.

#include <string>

#include <gtest/gtest.h>

#include "probe_jobs.hpp"

namespace quorvel {
namespace {

TEST(ProbeJobs, ANewerJobCancelsTheRunningOne) {
    ProbeJobs probes;
    auto a = begin_probe(probes, "A");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(begin_probe(probes, "A").error(), "Duplicate probe request");
    auto b = begin_probe(probes, "B");
    ASSERT_TRUE(b.has_value());
    EXPECT_TRUE((*a)->load());
    EXPECT_FALSE((*b)->load());
    finish_probe(probes, "A");  // not the active one: nothing happens
    cancel_active_probe(probes);
    EXPECT_TRUE((*b)->load());
    EXPECT_EQ(begin_probe(probes, "B").error(), "Duplicate probe request");
    finish_probe(probes, "B");
    EXPECT_TRUE(begin_probe(probes, "B").has_value());
}

TEST(ProbeJobs, ACancelBeforeItsJobTakesEffect) {
    ProbeJobs probes;
    cancel_probe(probes, "X");
    auto x = begin_probe(probes, "X");
    ASSERT_TRUE(x.has_value());
    EXPECT_TRUE((*x)->load());
    // Nothing was registered, so another job runs without being cancelled.
    auto y = begin_probe(probes, "Y");
    ASSERT_TRUE(y.has_value());
    EXPECT_FALSE((*y)->load());
}

TEST(ProbeJobs, TheOldestOf128CancelledIdsIsForgotten) {
    ProbeJobs probes;
    for (int i = 0; i < 128; ++i) cancel_probe(probes, "id-" + std::to_string(i));
    cancel_probe(probes, "id-0");  // remembered already: does not move
    cancel_probe(probes, "id-128");
    auto oldest = begin_probe(probes, "id-0");
    ASSERT_TRUE(oldest.has_value());
    EXPECT_FALSE((*oldest)->load());
    finish_probe(probes, "id-0");
    auto kept = begin_probe(probes, "id-1");
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE((*kept)->load());
}

TEST(ProbeJobs, APoisonedRegistry) {
    ProbeJobs probes;
    probes.poison();
    EXPECT_EQ(begin_probe(probes, "A").error(), "Probe state unavailable");
    cancel_probe(probes, "A");
    cancel_active_probe(probes);
    finish_probe(probes, "A");
}

}  // namespace
}  // namespace quorvel
