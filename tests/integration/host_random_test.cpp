// A hosting program that links platform/host_random.h supplies the random
// numbers of everything in its process that draws through platform/random.h,
// as camdrive does for its line voltage: the same sequence in every run.
#include <gtest/gtest.h>

#include "platform/host_random.h"
#include "platform/random.h"

namespace {

TEST(HostRandomNumbers, DrawsFollowTheHostsSequenceFromEachRestart) {
    platform::restartHostRandomSequence();
    const uint32_t expected[] = {100, 137, 174, 11, 48, 85, 122};
    for (uint32_t number : expected) {
        EXPECT_EQ(platform::randomNumber(), number);
    }
    platform::restartHostRandomSequence();
    EXPECT_EQ(platform::randomNumber(), 100u);
    // After 200 numbers the sequence starts over.
    for (int i = 1; i < 200; ++i) {
        platform::randomNumber();
    }
    EXPECT_EQ(platform::randomNumber(), 100u);
}

}  // namespace
