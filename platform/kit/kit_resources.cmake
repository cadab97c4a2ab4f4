# Resource modules without wx: the compiled-resource layout, its reader and writer, and the
# templates kept in it. The wx window target of this folder is a separate .cmake file.
file(GLOB HW_KIT_RES_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/resources/*.cpp)
add_library(kit_resources STATIC ${HW_KIT_RES_SOURCES})
target_include_directories(kit_resources PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(kit_resources PUBLIC os)

file(GLOB HW_KIT_RES_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/resources/*_test.cpp)
hw_add_tests(kit_resources_tests SOURCES ${HW_KIT_RES_TESTS} LIBS kit_resources)
