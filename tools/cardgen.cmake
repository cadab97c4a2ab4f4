# cardgen: blank recorder card images of every kind with their drive-map lines, as a library
# the tests link and as a command-line tool.
file(GLOB HW_CARDGEN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/cardgen/*.cpp)
list(FILTER HW_CARDGEN_SOURCES EXCLUDE REGEX "/main\\.cpp$")
add_library(cardgen STATIC ${HW_CARDGEN_SOURCES})
target_include_directories(cardgen PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(cardgen PUBLIC Plexmod os)

add_executable(cardgen_tool ${CMAKE_CURRENT_LIST_DIR}/src/cardgen/main.cpp)
target_link_libraries(cardgen_tool PRIVATE cardgen cardgen_record)
set_target_properties(cardgen_tool PROPERTIES OUTPUT_NAME cardgen RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools
                                              BUILD_RPATH ${HW_BIN_DIR})

file(GLOB HW_CARDGEN_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/cardgen/*_test.cpp)
if(HW_CARDGEN_TESTS)
  hw_add_tests(cardgen_tests SOURCES ${HW_CARDGEN_TESTS} LIBS cardgen)
endif()
