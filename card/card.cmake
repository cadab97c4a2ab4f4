# Card access, hookup and acquisition logic: the card session over libPlexmod.so, card
# files, patient file, GDT requests, entry rules, the acquisition engine. No wx.
# Only the top level of src/ and tests/ belongs here; subfolders hold targets of their own.
file(GLOB HW_CARD_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
if(HW_CARD_SOURCES)
  add_library(card STATIC ${HW_CARD_SOURCES})
  target_include_directories(card PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
  target_link_libraries(card PUBLIC Plexmod settings records core os)

  file(GLOB HW_CARD_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_test.cpp)
  if(HW_CARD_TESTS)
    hw_add_tests(card_tests SOURCES ${HW_CARD_TESTS} LIBS card)
  endif()
endif()
