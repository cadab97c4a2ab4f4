# How the program starts and ends, without windows: the command-line passes, the decision
# whether this process may run, and the clean-up of the temporary folder.
file(GLOB HW_SHELL_START_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/start/*.cpp)
add_library(shell_start STATIC ${HW_SHELL_START_SOURCES})
target_include_directories(shell_start PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(shell_start PUBLIC os core PRIVATE ui_text)

file(GLOB HW_SHELL_START_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/start/*_test.cpp)
hw_add_tests(shell_start_tests SOURCES ${HW_SHELL_START_TESTS} LIBS shell_start os_testing)
