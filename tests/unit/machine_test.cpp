// What the program learns about the machine it runs on.

#include "platform/machine.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

TEST(Machine, UsableCoresFollowTheAffinityThatTasksetSets) {
  const unsigned all = platform::usable_cores();
  EXPECT_GE(all, 1u);
#if defined(__linux__)
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(all, static_cast<unsigned>(CPU_COUNT(&before)));
  // Pinned to one of its processors, as `taskset -c N` starts a program, it may use one.
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(platform::usable_cores(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(platform::usable_cores(), all);
#endif
}

}  // namespace
