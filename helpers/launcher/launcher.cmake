# The launcher: starts the program (reserving the data reader's address range first on the
# old systems that need it) or switches the file association through the support library.
file(GLOB HW_LAUNCHER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
add_library(launcher STATIC ${HW_LAUNCHER_SOURCES})
target_include_directories(launcher PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(launcher PUBLIC os core Morlin)

add_executable(Brantel ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(Brantel PRIVATE launcher)

file(GLOB HW_LAUNCHER_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_test.cpp)
hw_add_tests(launcher_tests SOURCES ${HW_LAUNCHER_TESTS} LIBS launcher os_testing)
if(TARGET launcher_tests)
  # The program the reservation tests start: it checks the range it was handed from inside.
  add_executable(launcher_test_child ${CMAKE_CURRENT_LIST_DIR}/tests/child/reservation_child.cpp)
  target_link_libraries(launcher_test_child PRIVATE os)
  set_target_properties(launcher_test_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(launcher_tests launcher_test_child Brantel)
  target_compile_definitions(launcher_tests PRIVATE
    HW_RESERVATION_CHILD="$<TARGET_FILE:launcher_test_child>"
    HW_BRANTEL_PATH="$<TARGET_FILE:Brantel>"
    HW_MORLIN_PATH="$<TARGET_FILE:Morlin>")
endif()
