# Card access, hookup and acquisition logic: the card session over libPlexmod.so, card
# files, patient file, GDT requests, entry rules, the acquisition engine. No wx.
# Only the top level of src/ and tests/ belongs here; subfolders hold targets of their own.
file(GLOB HW_CARD_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
if(HW_CARD_SOURCES)
  find_package(Boost 1.74 REQUIRED COMPONENTS regex)
  add_library(card STATIC ${HW_CARD_SOURCES})
  target_include_directories(card PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
  target_link_libraries(card PUBLIC Plexmod settings records records_archive ui_text core os PRIVATE plexmod_impl Boost::regex)
  # The card files of a drive, mounted or not, come from the card library's own code.
  target_include_directories(card PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../cardlib/src)

  file(GLOB HW_CARD_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_test.cpp)
  if(HW_CARD_TESTS)
    file(GLOB HW_CARD_TEST_FIXTURES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_fixture.cpp)
    hw_add_tests(card_tests SOURCES ${HW_CARD_TESTS} ${HW_CARD_TEST_FIXTURES} LIBS card cardgen plexmod_impl)
    if(TARGET card_tests)
      # Tests reach the card files of a drive to stage recorded states.
      target_include_directories(card_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../cardlib/src ${CMAKE_CURRENT_LIST_DIR}/src)
    endif()
  endif()
endif()
