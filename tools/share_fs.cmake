# share_fs: a FUSE file system for tests that behaves as a record folder's network share does
# (no locks between mounts, the mount's own inode numbers, no RENAME_NOREPLACE, one owner for
# every file, the share's umask), and the check of those facts. Built where libfuse3 is there;
# tests that mount it skip with the reason elsewhere.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HW_FUSE3 IMPORTED_TARGET fuse3)
if(HW_FUSE3_FOUND)
  add_executable(share_fs ${CMAKE_CURRENT_LIST_DIR}/src/share_fs/share_fs.cpp)
  target_link_libraries(share_fs PRIVATE PkgConfig::HW_FUSE3)
  set_target_properties(share_fs PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
else()
  message(STATUS "libfuse3 not found: share_fs is not built, and the tests on a share skip")
endif()

if(TARGET share_fs AND HW_BUILD_TESTS)
  hw_add_tests(share_fs_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/share_fs/share_fs_test.cpp LIBS os os_testing)
  add_dependencies(share_fs_tests share_fs)
  set_tests_properties(share_fs_tests PROPERTIES TIMEOUT 300)
endif()
# run_on_share: a test binary with its temporary folders on a share_fs mount. The record-folder
# suites run so as tests of their own (skipped, exit 77, where nothing can be mounted). Left out:
# what an earlier version left (its ".deleting" tombstones, made on a local disk, are known by
# their inodes, which a share renumbers), a case that compares the folder's inode numbers between
# two starts (the share may renumber them in between), and the jobs killed at random moments or
# at every file step (which run on their own, those on a share mounted again before the start
# among them).
if(TARGET share_fs AND HW_BUILD_TESTS)
  add_executable(run_on_share ${CMAKE_CURRENT_LIST_DIR}/src/share_fs/run_on_share.cpp)
  target_link_libraries(run_on_share PRIVATE os_testing GTest::gtest)
  set_target_properties(run_on_share PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
  add_dependencies(run_on_share share_fs)
  foreach(suite IN ITEMS records_tests records_db_tests records_archive_tests)
    if(TARGET ${suite})
      add_test(NAME ${suite}_on_share COMMAND run_on_share $<TARGET_FILE:${suite}>)
      set(filter "")
      if(suite STREQUAL "records_tests")
        set(filter ";GTEST_FILTER=-RecordRecovery.WhatAnEarlierVersionLeftLosesNothing:RecordRecovery.AMoveCutShortIsFinishedAtTheNextStart")
      elseif(suite STREQUAL "records_archive_tests")
        set(filter ";GTEST_FILTER=-*RecordJobsKill.*:*RecordJobsKillOnShare.*")
      endif()
      set_tests_properties(${suite}_on_share PROPERTIES ENVIRONMENT "TZ=UTC${filter}" TIMEOUT ${HW_TIMEOUT_UNIT}
                           SKIP_RETURN_CODE 77)
      add_dependencies(${suite} run_on_share)
    endif()
  endforeach()
endif()
# The test binaries that mount it (defined before this folder).
foreach(user IN ITEMS os_tests records_tests records_db_tests records_archive_tests ecg_context_tests)
  if(TARGET share_fs AND TARGET ${user})
    add_dependencies(${user} share_fs)
  endif()
endforeach()
