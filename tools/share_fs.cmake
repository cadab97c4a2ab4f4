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
  hw_add_tests(share_fs_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/share_fs/share_fs_test.cpp LIBS os_testing)
  add_dependencies(share_fs_tests share_fs)
  set_tests_properties(share_fs_tests PROPERTIES TIMEOUT 300)
endif()
# The test binaries that mount it (defined before this folder).
foreach(user IN ITEMS os_tests records_tests records_db_tests records_archive_tests ecg_context_tests)
  if(TARGET share_fs AND TARGET ${user})
    add_dependencies(${user} share_fs)
  endif()
endforeach()
