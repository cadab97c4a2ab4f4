# Our stand-in for the operating-system services the system calls on.
file(GLOB HW_OS_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
add_library(os STATIC ${HW_OS_SOURCES})
target_include_directories(os PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)

file(GLOB HW_OS_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_test.cpp)
hw_add_tests(os_tests SOURCES ${HW_OS_TESTS} LIBS os os_testing)
if(TARGET os_tests)
  # The fake service program that the service-control tests start.
  add_executable(os_fake_service ${CMAKE_CURRENT_LIST_DIR}/tests/fake_service/fake_service.cpp)
  target_link_libraries(os_fake_service PRIVATE os)
  set_target_properties(os_fake_service PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(os_tests os_fake_service)
  target_compile_definitions(os_tests PRIVATE HW_FAKE_SERVICE_PATH="$<TARGET_FILE:os_fake_service>")
endif()
