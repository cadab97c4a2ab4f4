# The program's signal filters over our signal-processing engine: the filter engine classes,
# the signal filter family with the baseline and EMG filters, the mains notch filter and the
# display filter chain. Built without contraction so results match their reference values.
file(GLOB HW_ECG_FILTERS_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/filters/*.cpp)
add_library(ecg_filters STATIC ${HW_ECG_FILTERS_SOURCES})
target_include_directories(ecg_filters PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(ecg_filters PUBLIC dsp)
target_compile_options(ecg_filters PRIVATE -ffp-contract=off -fno-fast-math)

file(GLOB HW_ECG_FILTERS_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/filters/*_test.cpp)
hw_add_tests(ecg_filters_tests SOURCES ${HW_ECG_FILTERS_TESTS} LIBS ecg_filters)
if(TARGET ecg_filters_tests)
  target_compile_options(ecg_filters_tests PRIVATE -ffp-contract=off)
endif()
