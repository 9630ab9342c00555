# Toolchain for the Windows libraries (Qt, libcurl, OpenJPEG) that
# scripts/windows-deps builds. Unlike cmake/mingw-w64-x86_64.cmake it links
# nothing statically: Qt's DLLs share one C++ runtime (libstdc++-6.dll,
# libgcc_s_seh-1.dll, libwinpthread-1.dll) with the program.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_target x86_64-w64-mingw32)
# The "posix" variants: std::thread and std::mutex need the POSIX thread model.
set(CMAKE_C_COMPILER ${mingw_target}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_target}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_target}-windres)

# scripts/windows-deps puts a copy of this file in PREFIX/lib/cmake/brovanta/;
# from there, PREFIX is searched too, so that what is built later (Qt's TIFF
# plug-in, a program) finds what was built before (Qt, libcurl, OpenJPEG).
get_filename_component(brovanta_windows_deps "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_target} ${brovanta_windows_deps})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
