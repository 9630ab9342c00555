# The picture-sample writers, shared by the decoder tests and the decode
# benchmark. Both include this file, since the benchmark is also built
# without the tests; the guard defines the library once.
include_guard(GLOBAL)

add_library(brovanta_picture_samples STATIC ${CMAKE_CURRENT_LIST_DIR}/PictureSamples.cpp)
target_include_directories(brovanta_picture_samples PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(brovanta_picture_samples PUBLIC brovanta_pictures Qt6::Gui PRIVATE PkgConfig::OPENJP2)
