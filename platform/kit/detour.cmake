# The function detour engine for x86-64 (no wx). Instruction lengths come from Zydis.
find_package(zydis REQUIRED)
find_package(Threads REQUIRED)
file(GLOB HW_DETOUR_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/detour/*.cpp)
add_library(detour STATIC ${HW_DETOUR_SOURCES})
target_include_directories(detour PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(detour PRIVATE Zydis::Zydis PUBLIC ${CMAKE_DL_LIBS} Threads::Threads)

file(GLOB HW_DETOUR_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/detour/*_test.cpp)
hw_add_tests(detour_tests SOURCES ${HW_DETOUR_TESTS} LIBS detour)
