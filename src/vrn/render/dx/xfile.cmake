# The .x importer and the mesh records it fills, built on their own until the
# renderer's library takes them in.
add_library(vrn_xfile STATIC ${CMAKE_CURRENT_LIST_DIR}/CImportXFile.cpp)
target_include_directories(vrn_xfile PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vrn_xfile PUBLIC vrn_common plat_os plat_xfile)
