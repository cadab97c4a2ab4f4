# The resource compiler: resource scripts -> compiled-resource modules, run at build time.
add_library(rescomp_lib STATIC ${CMAKE_CURRENT_LIST_DIR}/src/rescomp/rc_compiler.cpp)
target_include_directories(rescomp_lib PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(rescomp_lib PUBLIC kit_resources os)

add_executable(rescomp ${CMAKE_CURRENT_LIST_DIR}/src/rescomp/main.cpp)
target_link_libraries(rescomp PRIVATE rescomp_lib)
# A build tool, not part of the program folder.
set_target_properties(rescomp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

file(GLOB HW_RESCOMP_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/rescomp/*_test.cpp)
hw_add_tests(rescomp_tests SOURCES ${HW_RESCOMP_TESTS} LIBS rescomp_lib)
