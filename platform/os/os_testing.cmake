# Test helpers shared by the test binaries of several targets (header only).
add_library(os_testing INTERFACE)
target_include_directories(os_testing INTERFACE ${CMAKE_CURRENT_LIST_DIR}/testing/include)
