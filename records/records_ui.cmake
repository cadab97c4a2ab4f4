# The windows of the record store (wx): the login dialog. Their decisions live in the
# targets below them.
file(GLOB HW_RECORDS_UI_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/ui/*.cpp)
add_library(records_ui STATIC ${HW_RECORDS_UI_SOURCES})
target_include_directories(records_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(records_ui PUBLIC records_accounts records_db records_archive settings ui_window kit)

file(GLOB HW_RECORDS_UI_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/ui/*_test.cpp)
hw_add_tests(records_ui_tests SOURCES ${HW_RECORDS_UI_TESTS} LIBS records_ui kit_testing builtin_resources SQLite::SQLite3)
if(TARGET records_ui_tests)
  set_tests_properties(records_ui_tests PROPERTIES ENVIRONMENT "${HW_WINDOW_TEST_ENV}" TIMEOUT ${HW_TIMEOUT_WINDOW})
  # The list's test helpers (a reading held at its first batch).
  target_include_directories(records_ui_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/db)
endif()
if(TARGET records_ui_tests)
  # The archive manager's tests load the engine from the build tree.
  target_compile_definitions(records_ui_tests PRIVATE HW_ARCHIVE_ENGINE_PATH="$<TARGET_FILE:ZPKArcCore>")
  add_dependencies(records_ui_tests ZPKArcCore)
endif()
