#include "beacon_store.h"

#include <gtest/gtest.h>

TEST(BeaconList, StartsEmpty) { EXPECT_EQ(vesk::BeaconList().beaconCount(), 0); }
