# Card access, hookup and acquisition logic: the card session over libPlexmod.so, card
# files, patient file, GDT requests, entry rules, the acquisition engine. No wx.
# Only the top level of src/ and tests/ belongs here; subfolders hold targets of their own.
file(GLOB HW_CARD_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
if(HW_CARD_SOURCES)
  find_package(Boost 1.74 REQUIRED COMPONENTS regex)
  add_library(card STATIC ${HW_CARD_SOURCES})
  target_include_directories(card PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
  target_link_libraries(card PUBLIC Plexmod settings records records_db records_archive ui_text core os ecg_filters PRIVATE Boost::regex)

  file(GLOB HW_CARD_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_test.cpp)
  if(HW_CARD_TESTS)
    file(GLOB HW_CARD_TEST_FIXTURES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_fixture.cpp)
    hw_add_tests(card_tests SOURCES ${HW_CARD_TESTS} ${HW_CARD_TEST_FIXTURES} LIBS card cardgen cardgen_record plexmod_impl os_testing)
    if(TARGET card_tests)
      # Tests reach the card files of a drive to stage recorded states.
      target_include_directories(card_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../cardlib/src ${CMAKE_CURRENT_LIST_DIR}/src)
      # A reading the tests end with SIGKILL at a chosen step.
      add_executable(acquisition_kill_driver ${CMAKE_CURRENT_LIST_DIR}/tests/kill_driver/acquisition_kill_driver.cpp)
      target_link_libraries(acquisition_kill_driver PRIVATE card cardgen_record)
      add_dependencies(card_tests acquisition_kill_driver)
      target_compile_definitions(card_tests PRIVATE HW_ACQ_KILL_DRIVER="$<TARGET_FILE:acquisition_kill_driver>")
    endif()
  endif()
endif()
