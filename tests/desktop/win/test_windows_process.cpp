// The Windows pieces of the desktop that need no Qt: the named mutex that
// marks a running copy, the rights other processes get, the connected-state
// query.
#include <gtest/gtest.h>

#include "desktop/Connectivity.h"
#include "desktop/ProcessProtection.h"

#include <windows.h>

#include <string>
#include <thread>

namespace {

// Not "Brovanta": a copy of the program may be running beside the tests.
std::string markerName(const char* test)
{
    return std::string("Brovanta test ") + test + " " + std::to_string(::GetCurrentProcessId());
}

HANDLE openMutex(const std::string& name)
{
    return ::OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
}

TEST(SingleInstanceMarker, IsANamedMutexThatLivesOnAndThatNobodyOwns)
{
    const std::string name = markerName("one");
    ASSERT_EQ(openMutex(name), nullptr) << "no such mutex before";

    desktop::holdSingleInstanceMarker(name.c_str());

    const HANDLE mutex = openMutex(name);
    ASSERT_NE(mutex, nullptr) << "the mutex is held after the call";
    // Another thread can take it at once: the process does not own it.
    DWORD waited = WAIT_FAILED;
    std::thread([&] {
        waited = ::WaitForSingleObject(mutex, 0);
        if (waited == WAIT_OBJECT_0)
            ::ReleaseMutex(mutex);
    }).join();
    EXPECT_EQ(waited, DWORD(WAIT_OBJECT_0));
    ::CloseHandle(mutex);
}

TEST(SingleInstanceMarker, ASecondMarkerOfTheSameNameIsNoError)
{
    const std::string name = markerName("two");
    desktop::holdSingleInstanceMarker(name.c_str());
    desktop::holdSingleInstanceMarker(name.c_str());

    const HANDLE mutex = openMutex(name);
    EXPECT_NE(mutex, nullptr);
    ::CloseHandle(mutex);
}

TEST(ProcessProtection, OtherProcessesOfTheUserMayEndTheProgramButNotReadItsMemory)
{
    const DWORD self = ::GetCurrentProcessId();
    const HANDLE before = ::OpenProcess(PROCESS_VM_READ, FALSE, self);
    ASSERT_NE(before, nullptr) << "readable before, or this test shows nothing";
    ::CloseHandle(before);

    desktop::disableCoreDumps();

    for (const DWORD refused :
         {DWORD(PROCESS_VM_READ), DWORD(PROCESS_VM_WRITE), DWORD(PROCESS_DUP_HANDLE), DWORD(PROCESS_CREATE_THREAD)}) {
        const HANDLE process = ::OpenProcess(refused, FALSE, self);
        EXPECT_EQ(process, nullptr) << "access " << refused;
        EXPECT_EQ(::GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << "access " << refused;
        if (process)
            ::CloseHandle(process);
    }
    const HANDLE allowed =
        ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, self);
    EXPECT_NE(allowed, nullptr) << "the task manager can still end it";
    if (allowed)
        ::CloseHandle(allowed);
}

TEST(Connectivity, Answers)
{
    // The answer depends on the machine; what can break is the call itself.
    const bool connected = desktop::anyNetworkConnected();
    EXPECT_EQ(desktop::anyNetworkConnected(), connected);
}

}  // namespace
