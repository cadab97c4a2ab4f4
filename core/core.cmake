# Core primitives: checksums, streams, memory file, logs, program folder and small services.
# The XML document layer and the SQLite wrapper are targets of their own (src/xml, src/sqlite).
find_package(ZLIB REQUIRED)
file(GLOB HW_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
add_library(core STATIC ${HW_CORE_SOURCES})
target_include_directories(core PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(core PUBLIC os PRIVATE ZLIB::ZLIB)

file(GLOB HW_CORE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_test.cpp)
hw_add_tests(core_tests SOURCES ${HW_CORE_TESTS} LIBS core os_testing)
