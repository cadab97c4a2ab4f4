# cardgen's recording: what a recorder writes onto a card (sample sectors in every layout,
# motion and event files) from a synthetic ECG, with the ground truth to check readers by.
file(GLOB HW_CARDGEN_RECORD_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/cardgen_record/*.cpp)
add_library(cardgen_record STATIC ${HW_CARDGEN_RECORD_SOURCES})
target_include_directories(cardgen_record PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
# A recorder writes a card with files through the platform's FAT16 volume code.
target_link_libraries(cardgen_record PUBLIC card Plexmod os)

file(GLOB HW_CARDGEN_RECORD_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/cardgen_record/*_test.cpp)
# The room tests make their cards as `cardgen files` does.
hw_add_tests(cardgen_record_tests SOURCES ${HW_CARDGEN_RECORD_TESTS} LIBS cardgen_record cardgen)
