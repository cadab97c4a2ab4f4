# The program's windows (wx): the main frame and its workspace, the record and patient views,
# the options sheet. One library, so the frame and the views may name each other; the views
# reach the frame only through IMainFrameServices, which tests fake.
file(GLOB_RECURSE HW_SHELL_UI_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/ui/*.cpp)
add_library(shell_ui STATIC ${HW_SHELL_UI_SOURCES})
target_include_directories(shell_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
# The patient view's property grid is the toolkit's own.
target_link_libraries(shell_ui PUBLIC wx::propgrid)
target_link_libraries(shell_ui PUBLIC card_ui records_ui ui_window kit card ecg_context
  records_db records_accounts records settings shell_start shell_crash core os)

file(GLOB HW_SHELL_UI_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/ui/*_test.cpp)
# The card commands run on cardgen images served through the card tests' drive fixture.
hw_add_tests(shell_ui_tests SOURCES ${HW_SHELL_UI_TESTS} ${CMAKE_CURRENT_LIST_DIR}/../card/tests/card_fixture.cpp
  LIBS shell_ui kit_testing builtin_resources os_testing cardgen cardgen_record plexmod_impl)
if(TARGET shell_ui_tests)
  target_include_directories(shell_ui_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../card/tests ${CMAKE_CURRENT_LIST_DIR}/../ecg/tests
    ${CMAKE_CURRENT_LIST_DIR}/../records/tests/db)
  set_tests_properties(shell_ui_tests PROPERTIES ENVIRONMENT "${HW_WINDOW_TEST_ENV}" TIMEOUT ${HW_TIMEOUT_WINDOW})
  target_compile_definitions(shell_ui_tests PRIVATE HW_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots"
    HW_LANG_DIR="${HW_BIN_DIR}/Lang")
  add_dependencies(shell_ui_tests lang_libraries)
endif()
