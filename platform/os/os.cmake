# Our stand-in for the operating-system services the system calls on.
add_library(os STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/clock.cpp
)
target_include_directories(os PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)

hw_add_tests(os_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/format_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/bytes_test.cpp
  LIBS os)
