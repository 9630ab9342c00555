// For a test program's whole run on Windows: HKEY_CURRENT_USER redirected to
// a key of its own, removed at the end, so that no test ever touches the
// settings of the person running it, even outside a private Wine prefix.
#pragma once

#include <windows.h>

#include <string>

namespace testing_support {

class PrivateCurrentUserKey {
public:
    PrivateCurrentUserKey()
        : ownRoot_(L"Software\\Brovanta tests\\" + std::to_wstring(::GetCurrentProcessId()) + L"-"
                   + std::to_wstring(::GetTickCount64()))
    {
        ok_ = ::RegCreateKeyExW(HKEY_CURRENT_USER, ownRoot_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &root_, nullptr)
                == ERROR_SUCCESS
            && ::RegOverridePredefKey(HKEY_CURRENT_USER, root_) == ERROR_SUCCESS;
    }
    ~PrivateCurrentUserKey()
    {
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (root_)
            ::RegCloseKey(root_);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, ownRoot_.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Brovanta tests");  // when no other run uses it
    }
    PrivateCurrentUserKey(const PrivateCurrentUserKey&) = delete;
    PrivateCurrentUserKey& operator=(const PrivateCurrentUserKey&) = delete;

    // False when the redirection could not be made: the tests must not run.
    bool ok() const { return ok_; }

private:
    std::wstring ownRoot_;
    HKEY root_ = nullptr;
    bool ok_ = false;
};

}  // namespace testing_support
