// Entry of the test programs that need no Qt: configuration and data folders
// of their own, and a session bus where nothing answers, so that no test ever
// touches the settings or the keyring of the person running it (the keyring
// tests name the throw-away bus of scripts/with-test-keyring themselves).
#include "support/FileHelpers.h"
#include "support/TestKeyring.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    const testing_support::TemporaryFolder home;
    testing_support::setEnvironment("XDG_CONFIG_HOME", home.path() + "/config");
    testing_support::setEnvironment("XDG_DATA_HOME", home.path() + "/data");
    testing_support::setEnvironment("DBUS_SESSION_BUS_ADDRESS", testing_support::kNoBus);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
