# The SQLite wrapper through which every database of the program is used (UTF-16 entry
# points). Sources in src/sqlite so the globs of the core target leave them alone.
find_package(SQLite3 REQUIRED)
file(GLOB HW_CORE_SQLITE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/sqlite/*.cpp)
add_library(core_sqlite STATIC ${HW_CORE_SQLITE_SOURCES})
target_include_directories(core_sqlite PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(core_sqlite PUBLIC os PRIVATE SQLite::SQLite3)

file(GLOB HW_CORE_SQLITE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/sqlite/*_test.cpp)
hw_add_tests(core_sqlite_tests SOURCES ${HW_CORE_SQLITE_TESTS} LIBS core_sqlite SQLite::SQLite3)
