# The support library libMorlin.so: digest, text encoding of binary blocks, checksum,
# crash writer and file association. Callers bind it through the ordinal table declared in
# support/morlin.h; nothing else is exported (see src/morlin.map).
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(ZLIB REQUIRED)
file(GLOB HW_MORLIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
add_library(Morlin SHARED ${HW_MORLIN_SOURCES})
target_include_directories(Morlin PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
# Header-only helpers of the os layer (no link to it: this library stands alone).
target_include_directories(Morlin PRIVATE ${CMAKE_SOURCE_DIR}/platform/os/include)
target_link_libraries(Morlin PRIVATE OpenSSL::Crypto ZLIB::ZLIB ${CMAKE_DL_LIBS})
set_target_properties(Morlin PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/morlin.map)
target_link_options(Morlin PRIVATE
  -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/src/morlin.map ${HW_SHARED_NO_UNDEFINED})

file(GLOB HW_MORLIN_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_test.cpp)
hw_add_tests(Morlin_tests SOURCES ${HW_MORLIN_TESTS} LIBS Morlin os_testing)
