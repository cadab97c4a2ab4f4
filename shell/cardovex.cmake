# The workstation program.
file(GLOB HW_CARDOVEX_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/app/*.cpp)
add_executable(Cardovex ${HW_CARDOVEX_SOURCES})
target_link_libraries(Cardovex PRIVATE shell_ui ui_stock_texts Morlin)
# Plug-ins link against the program: it carries the plug-in bases and exports their table.
target_link_libraries(Cardovex PRIVATE shell_plugin)

# The built program itself, run from a copy of the program folder (under Xvfb).
file(GLOB HW_CARDOVEX_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/app/*_test.cpp)
hw_add_tests(cardovex_tests SOURCES ${HW_CARDOVEX_TESTS} LIBS os os_testing)
if(TARGET cardovex_tests)
  add_dependencies(cardovex_tests Cardovex)
  set_tests_properties(cardovex_tests PROPERTIES ENVIRONMENT "${HW_WINDOW_TEST_ENV}" TIMEOUT ${HW_TIMEOUT_WINDOW})
  target_compile_definitions(cardovex_tests PRIVATE HW_BIN_DIR="${HW_BIN_DIR}")
endif()

# The program's own dialogs (about box, crash dialog) in both languages, under Xvfb.
file(GLOB HW_SHELL_APP_UI_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/app_ui/*_test.cpp)
hw_add_tests(shell_app_ui_tests SOURCES ${HW_SHELL_APP_UI_TESTS} LIBS shell_ui kit_testing builtin_resources os_testing)
if(TARGET shell_app_ui_tests)
  add_dependencies(shell_app_ui_tests lang_libraries)
  set_tests_properties(shell_app_ui_tests PROPERTIES ENVIRONMENT "${HW_WINDOW_TEST_ENV}" TIMEOUT ${HW_TIMEOUT_WINDOW})
  target_compile_definitions(shell_app_ui_tests PRIVATE HW_LANG_DIR="${HW_BIN_DIR}/Lang"
    HW_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
endif()
