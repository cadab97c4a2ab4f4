# The built-in resources, compiled by our resource compiler into a module embedded in the
# program (target builtin_resources), and the language libraries of the program folder's
# "Lang" folder: a Chinese one from the same script and an English one.
set(HW_RES_GEN ${CMAKE_BINARY_DIR}/generated/resources)
file(MAKE_DIRECTORY ${HW_RES_GEN} ${HW_BIN_DIR}/Lang)

add_custom_command(
  OUTPUT ${HW_RES_GEN}/builtin.res ${HW_RES_GEN}/builtin_module.cpp
  COMMAND rescomp ${CMAKE_CURRENT_LIST_DIR}/builtin.rc -o ${HW_RES_GEN}/builtin.res
          --cpp ${HW_RES_GEN}/builtin_module.cpp --header resources/builtin_module.h
          --namespace resources --function BuiltinModuleBytes
          --depfile ${HW_RES_GEN}/builtin.d
  DEPFILE ${HW_RES_GEN}/builtin.d
  DEPENDS rescomp ${CMAKE_CURRENT_LIST_DIR}/builtin.rc
  COMMENT "Compiling the built-in resources"
  VERBATIM)
add_library(builtin_resources STATIC ${HW_RES_GEN}/builtin_module.cpp)
target_include_directories(builtin_resources PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)

# hw_language_library(<file name> <script>)
function(hw_language_library name script)
  set(out ${HW_BIN_DIR}/Lang/${name})
  add_custom_command(
    OUTPUT ${out}
    COMMAND rescomp ${script} -o ${out} --depfile ${HW_RES_GEN}/${name}.d
    DEPFILE ${HW_RES_GEN}/${name}.d
    DEPENDS rescomp ${script}
    COMMENT "Compiling language library ${name}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY HW_LANG_LIBRARIES ${out})
endfunction()

hw_language_library(Chinese.dll ${CMAKE_CURRENT_LIST_DIR}/builtin.rc)
hw_language_library(English.dll ${CMAKE_CURRENT_LIST_DIR}/lang/english.rc)
get_property(HW_LANG_OUTPUTS GLOBAL PROPERTY HW_LANG_LIBRARIES)
add_custom_target(lang_libraries ALL DEPENDS ${HW_LANG_OUTPUTS})

hw_add_tests(builtin_resources_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/builtin_resources_test.cpp
             LIBS builtin_resources kit_resources os)
if(TARGET builtin_resources_tests)
  target_compile_definitions(builtin_resources_tests PRIVATE HW_LANG_DIR="${HW_BIN_DIR}/Lang")
  add_dependencies(builtin_resources_tests lang_libraries)
endif()
