# The account database: users, groups, signatures, rights, the operation log, and the
# decisions of the login. No wx; the login window lives in records_ui.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
file(GLOB HW_RECORDS_ACCOUNTS_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/accounts/*.cpp)
add_library(records_accounts STATIC ${HW_RECORDS_ACCOUNTS_SOURCES})
target_include_directories(records_accounts PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(records_accounts PUBLIC records core core_sqlite core_xml os Morlin PRIVATE OpenSSL::Crypto)

file(GLOB HW_RECORDS_ACCOUNTS_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/accounts/*_test.cpp)
hw_add_tests(records_accounts_tests SOURCES ${HW_RECORDS_ACCOUNTS_TESTS} LIBS records_accounts SQLite::SQLite3 os_testing)
if(TARGET records_accounts_tests)
  # The crash tests stand in for the support library's export and reach the real one by path.
  target_compile_definitions(records_accounts_tests PRIVATE HW_MORLIN_PATH="$<TARGET_FILE:Morlin>")
endif()
