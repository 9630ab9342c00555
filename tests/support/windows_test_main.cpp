// Entry of the Windows test programs that need no Qt, with a
// HKEY_CURRENT_USER of their own.
#include "support/PrivateCurrentUserKey.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    const testing_support::PrivateCurrentUserKey currentUser;
    if (!currentUser.ok()) {
        std::fprintf(stderr, "cannot give the tests a HKEY_CURRENT_USER of their own\n");
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
