// Entry of the Windows test programs: HKEY_CURRENT_USER is redirected to a
// key of its own for the whole run, removed at the end, so that no test ever
// touches the settings of the person running it, even outside a private Wine
// prefix.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    const std::wstring ownRoot = L"Software\\Brovanta tests\\" + std::to_wstring(::GetCurrentProcessId()) + L"-"
        + std::to_wstring(::GetTickCount64());
    HKEY root = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, ownRoot.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, &root, nullptr)
            != ERROR_SUCCESS
        || ::RegOverridePredefKey(HKEY_CURRENT_USER, root) != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot give the tests a HKEY_CURRENT_USER of their own\n");
        return 2;
    }

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();

    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    ::RegCloseKey(root);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, ownRoot.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Brovanta tests");  // when no other run uses it
    return result;
}
