# What `cmake --install` puts where on Windows: the program, its help page,
# and every DLL it links that is not part of Windows (Qt's libraries,
# libcurl, OpenJPEG and their own, the compiler's runtime). windeployqt then
# adds what Qt loads at run time (the platform plug-in, styles, picture
# formats) beside the program; see the README.

# Where those DLLs are: beside Qt's tools, in the "bin" folder of each
# pkg-config prefix (MSYS2, vcpkg), and beside a MinGW compiler.
get_target_property(qmake_location Qt6::qmake IMPORTED_LOCATION)
get_filename_component(qt_bin_folder "${qmake_location}" DIRECTORY)
get_filename_component(compiler_folder "${CMAKE_CXX_COMPILER}" DIRECTORY)
set(dll_folders "${qt_bin_folder}" "${compiler_folder}")
foreach(prefix IN ITEMS "${CURL_PREFIX}" "${OPENJP2_PREFIX}" "${STB_PREFIX}")
  if(prefix)
    list(APPEND dll_folders "${prefix}/bin")
  endif()
endforeach()
list(REMOVE_DUPLICATES dll_folders)

install(TARGETS Brovanta
  RUNTIME_DEPENDENCIES
    PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
    POST_EXCLUDE_REGEXES "[Ss][Yy][Ss][Tt][Ee][Mm]32/"
    DIRECTORIES ${dll_folders}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Microsoft's C++ runtime, which a clean Windows may lack.
if(MSVC)
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${CMAKE_INSTALL_BINDIR})
  include(InstallRequiredSystemLibraries)
endif()

# The help page, where the program looks for it from its own folder.
install(DIRECTORY resources/help/ DESTINATION ${CMAKE_INSTALL_DATADIR}/${BROVANTA_HELP_DIR})
