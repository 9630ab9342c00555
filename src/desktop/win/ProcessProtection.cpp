#include "desktop/ProcessProtection.h"

#include <windows.h>
#include <aclapi.h>

#include <memory>
#include <string>
#include <vector>

namespace desktop {

namespace {

// werapi.h names it for Windows 7 and later; older MinGW headers lack it.
constexpr DWORD kWerNoHeap = 1;  // WER_FAULT_REPORTING_FLAG_NOHEAP

// Error reports keep no heap, where the password lives. Looked up at run
// time: MinGW's import libraries lack it.
void keepHeapOutOfErrorReports()
{
    using SetFlags = HRESULT(WINAPI*)(DWORD);
    if (const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll"))
        if (const auto setFlags =
                reinterpret_cast<SetFlags>(reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "WerSetFlags"))))
            setFlags(kWerNoHeap);
}

// Other processes of the user may wait for the program, see its name and end
// it, but neither read nor write its memory, nor debug it, nor change these
// rights (OWNER RIGHTS takes away what the owner would get implicitly). The
// system keeps full access, as in the default rights of a process.
void refuseOtherProcessesOfTheUser()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const bool known = size && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
    ::CloseHandle(token);
    if (!known)
        return;

    SID_IDENTIFIER_AUTHORITY creatorAuthority = SECURITY_CREATOR_SID_AUTHORITY;
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID ownerRights = nullptr;
    PSID system = nullptr;
    if (!::AllocateAndInitializeSid(&creatorAuthority, 1, SECURITY_CREATOR_OWNER_RIGHTS_RID, 0, 0, 0, 0, 0, 0, 0,
                                    &ownerRights))
        return;
    if (!::AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system)) {
        ::FreeSid(ownerRights);
        return;
    }
    constexpr DWORD kOthersMay = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE;
    EXPLICIT_ACCESSW rights[3] = {};
    const PSID trustees[3] = {reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, ownerRights, system};
    const DWORD access[3] = {kOthersMay, kOthersMay, PROCESS_ALL_ACCESS};
    for (int i = 0; i < 3; ++i) {
        rights[i].grfAccessPermissions = access[i];
        rights[i].grfAccessMode = SET_ACCESS;
        rights[i].grfInheritance = NO_INHERITANCE;
        rights[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
        rights[i].Trustee.ptstrName = static_cast<LPWSTR>(trustees[i]);
    }
    PACL list = nullptr;
    if (::SetEntriesInAclW(3, rights, nullptr, &list) == ERROR_SUCCESS) {
        ::SetSecurityInfo(::GetCurrentProcess(), SE_KERNEL_OBJECT,
                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, list,
                          nullptr);
        ::LocalFree(list);
    }
    ::FreeSid(system);
    ::FreeSid(ownerRights);
}

std::wstring wide(const char* text)
{
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(std::size_t(units > 0 ? units : 1), L'\0');
    if (units > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), units);
    out.pop_back();  // the terminating zero, which std::wstring adds itself
    return out;
}

}  // namespace

// Windows makes no core files; what comes closest is the error report of a
// crash, and another process of the same user reading the memory.
void disableCoreDumps()
{
    keepHeapOutOfErrorReports();
    refuseOtherProcessesOfTheUser();
}

void holdSingleInstanceMarker(const char* name)
{
    // A named mutex, default security, not owned. Its handle is kept, never
    // closed, so the mutex lives exactly as long as the process: Windows
    // closes the handle when the process ends, however it ends.
    static std::vector<HANDLE> held;
    if (const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, wide(name).c_str()))
        held.push_back(mutex);
}

}  // namespace desktop
