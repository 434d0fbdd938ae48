/*
 * Result holds either a value, read with * once ok() is true, or the text given to fail.
 */
#include <gtest/gtest.h>

#include "pubcore/result.h"

TEST(Result, CarriesValueOrErrorText) {
    pubcore::Result<int> good = 3;
    pubcore::Result<int> bad = pubcore::fail("broken");
    EXPECT_TRUE(good.ok());
    EXPECT_EQ(*good, 3);
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "broken");
}
