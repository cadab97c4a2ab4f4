# The archive library over the archive engine, the record archive file and the zip writer.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HW_MINIZIP REQUIRED IMPORTED_TARGET minizip)
file(GLOB HW_RECORDS_ARCHIVE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/archive/*.cpp)
add_library(records_archive STATIC ${HW_RECORDS_ARCHIVE_SOURCES})
target_include_directories(records_archive PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(records_archive PUBLIC arccore_api records os core core_xml PRIVATE ui_text PkgConfig::HW_MINIZIP ${CMAKE_DL_LIBS})
# The engine is loaded at run time from the program folder; build it with its users.
add_dependencies(records_archive ZPKArcCore)

file(GLOB HW_RECORDS_ARCHIVE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/archive/*_test.cpp)
pkg_check_modules(HW_LZMA REQUIRED IMPORTED_TARGET liblzma)
find_package(ZLIB REQUIRED)
hw_add_tests(records_archive_tests SOURCES ${HW_RECORDS_ARCHIVE_TESTS}
             LIBS records_archive records_db os_testing SQLite::SQLite3 PkgConfig::HW_MINIZIP LibArchive::LibArchive
                  PkgConfig::HW_LZMA ZLIB::ZLIB)
if(TARGET records_archive_tests)
  # The test binary sits outside the program folder: tell it where the engine is.
  target_compile_definitions(records_archive_tests PRIVATE HW_ARCHIVE_ENGINE_PATH="$<TARGET_FILE:ZPKArcCore>")
  # Record jobs (delete, backup, import, unpack, export) the tests end with SIGKILL at a chosen moment.
  add_executable(record_jobs_kill_driver ${CMAKE_CURRENT_LIST_DIR}/tests/kill_driver/record_jobs_kill_driver.cpp)
  target_link_libraries(record_jobs_kill_driver PRIVATE records_archive records_db)
  target_compile_definitions(record_jobs_kill_driver PRIVATE HW_ARCHIVE_ENGINE_PATH="$<TARGET_FILE:ZPKArcCore>")
  add_dependencies(records_archive_tests record_jobs_kill_driver)
  target_compile_definitions(records_archive_tests PRIVATE
    HW_RECORD_JOBS_KILL_DRIVER="$<TARGET_FILE:record_jobs_kill_driver>")
  # Each job's kills at every one of its file steps run as a test of their own: together they
  # start the driver some thousand times, which with the sanitizers on a loaded machine took
  # most of the binary's time limit, while each job alone stays far within its own.
  set(HW_KILL_TABLE "*RecordJobsKill.KilledAtEachFileStep*")
  # The same on a share mounted again before the start: for the jobs that move and remove.
  set(HW_KILL_ON_SHARE "*RecordJobsKillOnShare.*")
  set_tests_properties(records_archive_tests PROPERTIES ENVIRONMENT "TZ=UTC;GTEST_FILTER=-${HW_KILL_TABLE}:${HW_KILL_ON_SHARE}")
  foreach(job Delete Backup Import ImportMove Unpack Export)
    add_test(NAME records_archive_kill_${job} COMMAND records_archive_tests)
    set_tests_properties(records_archive_kill_${job} PROPERTIES
      ENVIRONMENT "TZ=UTC;GTEST_FILTER=${HW_KILL_TABLE}/${job}" TIMEOUT ${HW_TIMEOUT_UNIT})
  endforeach()
  foreach(job Delete ImportMove)
    add_test(NAME records_archive_kill_on_share_${job} COMMAND records_archive_tests)
    set_tests_properties(records_archive_kill_on_share_${job} PROPERTIES
      ENVIRONMENT "TZ=UTC;GTEST_FILTER=${HW_KILL_ON_SHARE}/${job}" TIMEOUT ${HW_TIMEOUT_UNIT})
  endforeach()
endif()
