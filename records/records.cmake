# The record store: record information files, record names and folders, record analysis
# configuration, record list and databases, accounts, backup and import. No wx.
# Only the top level of src/ and tests/ belongs here; subfolders hold targets of their own.
file(GLOB HW_RECORDS_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
add_library(records STATIC ${HW_RECORDS_SOURCES})
target_include_directories(records PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(records PUBLIC core ui_text os)

file(GLOB HW_RECORDS_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_test.cpp)
hw_add_tests(records_tests SOURCES ${HW_RECORDS_TESTS} LIBS records os_testing)
if(TARGET records_tests)
  # The jobs' sentences are read in the English library the build makes.
  target_compile_definitions(records_tests PRIVATE HW_LANG_DIR="${HW_BIN_DIR}/Lang")
  add_dependencies(records_tests lang_libraries)
endif()
