# The XML document layer with its base64 codec, byte streams and packed binary values.
# Sources in src/xml so the globs of the core target leave them alone.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HW_LZO2 REQUIRED IMPORTED_TARGET lzo2)
file(GLOB HW_CORE_XML_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/xml/*.cpp)
add_library(core_xml STATIC ${HW_CORE_XML_SOURCES})
target_include_directories(core_xml PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(core_xml PUBLIC core platform_xml os PRIVATE PkgConfig::HW_LZO2)

file(GLOB HW_CORE_XML_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/xml/*_test.cpp)
hw_add_tests(core_xml_tests SOURCES ${HW_CORE_XML_TESTS} LIBS core_xml PkgConfig::HW_LZO2 os_testing)
