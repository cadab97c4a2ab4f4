# The record database, the record list kept in it and the import cache: the part of the
# record store that needs SQLite, kept apart so the plain record files do not. No wx.
file(GLOB HW_RECORDS_DB_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/db/*.cpp)
add_library(records_db STATIC ${HW_RECORDS_DB_SOURCES})
target_include_directories(records_db PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(records_db PUBLIC records core_sqlite core os)

file(GLOB HW_RECORDS_DB_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/db/*_test.cpp)
hw_add_tests(records_db_tests SOURCES ${HW_RECORDS_DB_TESTS} LIBS records_db os_testing)
