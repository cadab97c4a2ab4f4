# The archive engine: a shared library beside the program, loaded at run time by file name.
find_package(LibArchive REQUIRED)
find_package(LibLZMA REQUIRED)
find_package(Threads REQUIRED)

add_library(arccore_api INTERFACE)
target_include_directories(arccore_api INTERFACE ${CMAKE_CURRENT_LIST_DIR}/include)

add_library(ZPKArcCore SHARED
  ${CMAKE_CURRENT_LIST_DIR}/src/engine_util.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/in_handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/lzma2_block_encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/out_handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/sevenzip_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/exports.cpp)
target_link_libraries(ZPKArcCore PRIVATE arccore_api os LibArchive::LibArchive LibLZMA::LibLZMA Threads::Threads)
set_target_properties(ZPKArcCore PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
