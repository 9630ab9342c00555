// Entry of the test programs that need no Qt: configuration and data folders
// of their own, so that no test ever touches the settings of the person
// running it.
#include "support/FileHelpers.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    const testing_support::TemporaryFolder home;
    testing_support::setEnvironment("XDG_CONFIG_HOME", home.path() + "/config");
    testing_support::setEnvironment("XDG_DATA_HOME", home.path() + "/data");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
