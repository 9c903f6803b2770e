#include <stdexcept>

#include <gtest/gtest.h>

#include "common.hpp"

using quorvel::Guarded;

TEST(Guarded, ExceptionInsideCriticalSectionPoisonsForLaterTakers) {
    Guarded<int> g(1);
    try {
        auto l = g.lock();
        ASSERT_TRUE(l);
        **l = 2;
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(g.poisoned());
    EXPECT_FALSE(g.lock());
    EXPECT_FALSE(g.try_lock());
}

TEST(Guarded, NormalReleaseKeepsLockUsableAndTryLockSeesBusy) {
    Guarded<int> g(1);
    {
        auto l = g.lock();
        ASSERT_TRUE(l);
        EXPECT_FALSE(g.try_lock());
    }
    EXPECT_FALSE(g.poisoned());
    EXPECT_TRUE(g.try_lock());
}
