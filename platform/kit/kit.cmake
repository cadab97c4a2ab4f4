# The GUI framework and kit layer on wxWidgets: message bridge, dialogs from templates, the
# kit calls the language layer detours. Tests run under Xvfb.
file(GLOB HW_KIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/window/*.cpp)
add_library(kit STATIC ${HW_KIT_SOURCES})
target_include_directories(kit PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(kit PUBLIC kit_resources core os wx::adv)
target_link_libraries(kit PRIVATE ${CMAKE_DL_LIBS})
# The toolkit under the window library, reached where wx has no call for what a control must
# do (a combo box's button out of the tab order).
find_package(PkgConfig REQUIRED)
pkg_check_modules(HW_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
target_link_libraries(kit PRIVATE PkgConfig::HW_GTK3)

# The wx application of window test binaries and the modal-dialog answerer. An object
# library, so its test environment registers itself in every binary that links it.
if(HW_BUILD_TESTS)
  add_library(kit_testing OBJECT ${CMAKE_CURRENT_LIST_DIR}/src/testing/wx_test.cpp)
  pkg_check_modules(HW_X11 REQUIRED IMPORTED_TARGET x11)
  target_link_libraries(kit_testing PUBLIC kit GTest::gtest PkgConfig::HW_X11 PkgConfig::HW_GLIB)
  target_link_libraries(kit_testing PRIVATE PkgConfig::HW_GTK3)
  # Leaks inside GTK, fontconfig and the X libraries are theirs, not ours.
  # Quoted: the sanitizer splits its options at spaces, and a checkout's path may hold one.
  set(HW_WINDOW_TEST_ENV "TZ=UTC;LSAN_OPTIONS=suppressions='${CMAKE_CURRENT_LIST_DIR}/tests/lsan.supp'")
endif()

file(GLOB HW_KIT_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/window/*_test.cpp)
hw_add_tests(kit_tests SOURCES ${HW_KIT_TESTS} LIBS kit kit_testing rescomp_lib)
if(TARGET kit_tests)
  set_tests_properties(kit_tests PROPERTIES ENVIRONMENT "${HW_WINDOW_TEST_ENV}" TIMEOUT ${HW_TIMEOUT_WINDOW})
endif()
