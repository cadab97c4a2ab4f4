# Our stand-in for the operating-system services the system calls on.
file(GLOB HW_OS_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
add_library(os STATIC ${HW_OS_SOURCES})
target_include_directories(os PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)

file(GLOB HW_OS_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_test.cpp)
hw_add_tests(os_tests SOURCES ${HW_OS_TESTS} LIBS os)
