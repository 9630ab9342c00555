// The icon and the version record of the program's resource script, as
// Windows reads them from an executable that carries them (Explorer's
// properties, the task bar).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

// Reads the whole version record of the running test executable. It returns an empty vector on any
// failure, including a path that fills the MAX_PATH buffer and may have been cut short.
std::vector<BYTE> ownVersionRecord()
{
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH)
        return {};
    DWORD ignored = 0;
    // The size call returns 0 when the file has no record, which gives an empty vector.
    std::vector<BYTE> record(::GetFileVersionInfoSizeW(path, &ignored));
    if (record.empty() || !::GetFileVersionInfoW(path, 0, DWORD(record.size()), record.data()))
        return {};
    return record;
}

std::wstring text(std::vector<BYTE>& record, const wchar_t* name)
{
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904E4\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(record.data(), query.c_str(), &value, &length) || length == 0)
        return L"<none>";
    // length counts characters including the terminating zero, hence length - 1.
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);  // without its zero
}

TEST(VersionRecord, NamesTheProgramItsMakerAndVersionOne)
{
    std::vector<BYTE> record = ownVersionRecord();
    ASSERT_FALSE(record.empty());

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(::VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    EXPECT_EQ(fixed->dwFileVersionMS, DWORD(0x00010000));
    EXPECT_EQ(fixed->dwFileVersionLS, DWORD(0));
    EXPECT_EQ(fixed->dwProductVersionMS, DWORD(0x00010000));
    EXPECT_EQ(fixed->dwProductVersionLS, DWORD(0));

    EXPECT_EQ(text(record, L"CompanyName"), L"Brovanta");
    EXPECT_EQ(text(record, L"ProductName"), L"Brovanta Site Monitor");
    EXPECT_EQ(text(record, L"FileVersion"), L"1.0.0.0");
    EXPECT_EQ(text(record, L"ProductVersion"), L"1.0.0.0");
}

TEST(VersionRecord, CarriesThe32PixelIcon)
{
    // GetIconInfo creates bitmaps the caller owns, so both are deleted afterwards. A monochrome
    // icon has no colour bitmap, so its mask is measured instead; the mask is 32 wide either way.
    const HANDLE icon = ::LoadImageW(::GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, 32, 32, 0);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(static_cast<HICON>(icon), &info));
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 32);
    if (info.hbmColor)
        ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(static_cast<HICON>(icon));
}

}  // namespace
