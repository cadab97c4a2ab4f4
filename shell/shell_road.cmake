# The main road: the built program, run from a copy of its program folder on a desktop of the
# test's own (Xvfb with a window manager) with the tests' driver preloaded, through the steps a
# user takes from login to the end, with real pointer and keyboard input.
function(hw_add_road_tests)
  # The driver sees the program only through wx: it links wx's shared libraries and nothing
  # of ours, so no second copy of the program's code sits beside the program's own.
  add_library(road_driver SHARED ${CMAKE_CURRENT_LIST_DIR}/tests/road/road_driver.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/tests/road/layout_check.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/tests/road/drawn_texts.cpp)
  target_link_libraries(road_driver PRIVATE wx::ribbon wx::aui ${CMAKE_DL_LIBS})
  target_link_options(road_driver PRIVATE ${HW_SHARED_NO_UNDEFINED})
  set_target_properties(road_driver PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

  # A program built with the sanitizers wants their runtime first among the preloaded
  # libraries.
  set(HW_ROAD_PRELOAD "")
  if(HW_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE HW_ROAD_PRELOAD OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()

  file(GLOB HW_ROAD_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/road/*_test.cpp)
  # The ends by signal are a binary of their own: many short runs of the program, with a time
  # limit of their own.
  list(FILTER HW_ROAD_TESTS EXCLUDE REGEX "signal_end_test\\.cpp$")
  # The test reads the card back through the card code and the card tests' drive fixture.
  find_package(X11 REQUIRED)
  hw_add_tests(road_tests SOURCES ${HW_ROAD_TESTS} ${CMAKE_CURRENT_LIST_DIR}/tests/road/road_fixture.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/tests/road/road_desktop.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/../card/tests/card_fixture.cpp
    LIBS os os_testing settings records records_db records_accounts ecg ecg_filters core card cardgen cardgen_record
         plexmod_impl SQLite::SQLite3 X11::X11)
  # The language folder the program is copied with holds the language libraries.
  add_dependencies(road_tests Cardovex road_driver lang_libraries cardgen_tool)
  target_include_directories(road_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../card/tests)
  # The GDT requests' cases and the windows' pictures run as tests of their own, so that each
  # run of the program's road stays well within its time and they can run side by side.
  set_tests_properties(road_tests PROPERTIES
    ENVIRONMENT "${HW_WINDOW_TEST_ENV};GTEST_FILTER=-*GdtRequests*:*WindowsInLanguage*:*RecordListInLanguage*:*ReadmeCardSteps*:*PatientNames*:*DialogsInLanguage*:*ListsAndStandards*:*StartLoadEnd*:*ScreenFit*:*KeysAndListsInLanguage*:*SmallScreenInLanguage*"
    TIMEOUT ${HW_TIMEOUT_ROAD})
  add_test(NAME road_gdt_tests COMMAND road_tests)
  set_tests_properties(road_gdt_tests PROPERTIES ENVIRONMENT "${HW_WINDOW_TEST_ENV};GTEST_FILTER=*GdtRequests*" TIMEOUT ${HW_TIMEOUT_ROAD})
  add_test(NAME road_patient_names COMMAND road_tests)
  set_tests_properties(road_patient_names PROPERTIES
    ENVIRONMENT "${HW_WINDOW_TEST_ENV};GTEST_FILTER=*PatientNames*" TIMEOUT ${HW_TIMEOUT_ROAD})
  foreach(language Builtin English)
    add_test(NAME road_windows_${language} COMMAND road_tests)
    set_tests_properties(road_windows_${language} PROPERTIES
      ENVIRONMENT "${HW_WINDOW_TEST_ENV};GTEST_FILTER=*WindowsInLanguage*/${language}" TIMEOUT ${HW_TIMEOUT_ROAD})
    add_test(NAME road_dialogs_${language} COMMAND road_tests)
    set_tests_properties(road_dialogs_${language} PROPERTIES
      ENVIRONMENT "${HW_WINDOW_TEST_ENV};GTEST_FILTER=*DialogsInLanguage*/${language}" TIMEOUT ${HW_TIMEOUT_ROAD})
    add_test(NAME road_record_list_${language} COMMAND road_tests)
    set_tests_properties(road_record_list_${language} PROPERTIES
      ENVIRONMENT "${HW_WINDOW_TEST_ENV};GTEST_FILTER=*RecordListInLanguage*/${language}" TIMEOUT ${HW_TIMEOUT_ROAD})
    add_test(NAME road_keys_lists_${language} COMMAND road_tests)
    set_tests_properties(road_keys_lists_${language} PROPERTIES
      ENVIRONMENT "${HW_WINDOW_TEST_ENV};GTEST_FILTER=*KeysAndListsInLanguage*/${language}" TIMEOUT ${HW_TIMEOUT_ROAD})
    add_test(NAME road_small_screen_${language} COMMAND road_tests)
    set_tests_properties(road_small_screen_${language} PROPERTIES
      ENVIRONMENT "${HW_WINDOW_TEST_ENV};GTEST_FILTER=*SmallScreenInLanguage*/${language}" TIMEOUT ${HW_TIMEOUT_ROAD})
  endforeach()
  # Every window on a small screen and on a large one, in each language.
  foreach(screen Builtin800 English800 Builtin1280 English1280)
    add_test(NAME road_screens_${screen} COMMAND road_tests)
    set_tests_properties(road_screens_${screen} PROPERTIES
      ENVIRONMENT "${HW_WINDOW_TEST_ENV};GTEST_FILTER=*ScreenFit*/${screen}" TIMEOUT ${HW_TIMEOUT_ROAD})
  endforeach()
  add_test(NAME road_lists_standards COMMAND road_tests)
  set_tests_properties(road_lists_standards PROPERTIES
    ENVIRONMENT "${HW_WINDOW_TEST_ENV};GTEST_FILTER=*ListsAndStandards*" TIMEOUT ${HW_TIMEOUT_ROAD})
  # The start on 100,000 records, ended at drawn moments: many starts of the program.
  add_test(NAME road_start_load_end COMMAND road_tests)
  set_tests_properties(road_start_load_end PROPERTIES
    ENVIRONMENT "${HW_WINDOW_TEST_ENV};GTEST_FILTER=*StartLoadEnd*" TIMEOUT ${HW_TIMEOUT_ROAD})
  add_test(NAME road_card_steps COMMAND road_tests)
  set_tests_properties(road_card_steps PROPERTIES
    ENVIRONMENT "${HW_WINDOW_TEST_ENV};GTEST_FILTER=*ReadmeCardSteps*" TIMEOUT ${HW_TIMEOUT_ROAD})
  target_compile_definitions(road_tests PRIVATE HW_BIN_DIR="${HW_BIN_DIR}"
    HW_ROAD_DRIVER="$<TARGET_FILE:road_driver>" HW_ROAD_PRELOAD="${HW_ROAD_PRELOAD}"
    HW_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots" HW_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    HW_CARDGEN="$<TARGET_FILE:cardgen_tool>")

  hw_add_tests(road_signal_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/road/signal_end_test.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/tests/road/road_fixture.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/tests/road/road_desktop.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/../card/tests/card_fixture.cpp
    LIBS os os_testing settings records records_accounts ecg ecg_filters core card cardgen cardgen_record plexmod_impl
         SQLite::SQLite3 X11::X11)
  add_dependencies(road_signal_tests Cardovex road_driver lang_libraries)
  target_include_directories(road_signal_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../card/tests)
  set_tests_properties(road_signal_tests PROPERTIES ENVIRONMENT "${HW_WINDOW_TEST_ENV}" TIMEOUT ${HW_TIMEOUT_ROAD})
  # Each run drives a real program with real input on a desktop of its own; many of them at
  # once on a loaded machine starve each other's input. Three lanes keep at most three side by
  # side while the other tests fill the remaining cores.
  set_property(TEST road_tests road_gdt_tests road_screens_Builtin800 road_screens_English800
               APPEND PROPERTY RESOURCE_LOCK road_lane_1)
  set_property(TEST road_signal_tests road_lists_standards road_start_load_end road_screens_Builtin1280
                    road_screens_English1280 road_keys_lists_Builtin road_keys_lists_English
               APPEND PROPERTY RESOURCE_LOCK road_lane_2)
  set_property(TEST road_windows_Builtin road_windows_English road_record_list_Builtin road_record_list_English
                    road_card_steps road_patient_names road_small_screen_Builtin road_small_screen_English
               APPEND PROPERTY RESOURCE_LOCK road_lane_3)
  set_property(TEST road_dialogs_Builtin road_dialogs_English APPEND PROPERTY RESOURCE_LOCK road_lane_3)
  target_compile_definitions(road_signal_tests PRIVATE HW_BIN_DIR="${HW_BIN_DIR}"
    HW_ROAD_DRIVER="$<TARGET_FILE:road_driver>" HW_ROAD_PRELOAD="${HW_ROAD_PRELOAD}"
    HW_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
endfunction()
if(HW_BUILD_TESTS)
  hw_add_road_tests()
endif()
