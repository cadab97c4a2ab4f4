# The workstation program.
file(GLOB HW_CARDOVEX_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/app/*.cpp)
add_executable(Cardovex ${HW_CARDOVEX_SOURCES})
target_link_libraries(Cardovex PRIVATE shell_ui)

# The built program itself, run from a copy of the program folder (under Xvfb).
file(GLOB HW_CARDOVEX_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/app/*_test.cpp)
hw_add_tests(cardovex_tests SOURCES ${HW_CARDOVEX_TESTS} LIBS os os_testing)
if(TARGET cardovex_tests)
  add_dependencies(cardovex_tests Cardovex)
  set_tests_properties(cardovex_tests PROPERTIES ENVIRONMENT "${HW_WINDOW_TEST_ENV}")
  target_compile_definitions(cardovex_tests PRIVATE HW_BIN_DIR="${HW_BIN_DIR}")
endif()
