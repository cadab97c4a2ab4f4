# Our signal-processing engine: FIR and IIR states on 16-bit samples, filter design, the
# 16-bit vector operations and the running median. Results must not depend on the compiler's
# choice to fuse multiply-adds, so contraction is off and fast-math never on.
file(GLOB HW_DSP_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
add_library(dsp STATIC ${HW_DSP_SOURCES})
target_include_directories(dsp PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_compile_options(dsp PRIVATE -ffp-contract=off -fno-fast-math)

file(GLOB HW_DSP_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_test.cpp)
hw_add_tests(dsp_tests SOURCES ${HW_DSP_TESTS} LIBS dsp)
if(TARGET dsp_tests)
  target_compile_options(dsp_tests PRIVATE -ffp-contract=off)
endif()
