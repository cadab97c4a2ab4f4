# What the program keeps for a crash report and how a fatal signal becomes one, without
# windows; everything the signal handler calls is async-signal-safe.
file(GLOB HW_SHELL_CRASH_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/crash/*.cpp)
add_library(shell_crash STATIC ${HW_SHELL_CRASH_SOURCES})
target_include_directories(shell_crash PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(shell_crash PUBLIC os)

file(GLOB HW_SHELL_CRASH_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/crash/*_test.cpp)
hw_add_tests(shell_crash_tests SOURCES ${HW_SHELL_CRASH_TESTS} LIBS shell_crash os_testing)
