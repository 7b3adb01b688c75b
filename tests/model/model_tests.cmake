# Read by ctest as it starts (TEST_INCLUDE_FILES), with `models` the plain build of the models:
# a test per model it lists. Until it is built there is one test in their place, which fails.
execute_process(COMMAND ${models} --list OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  add_test(models_NOT_LISTED ${models} --list)
  set_tests_properties(models_NOT_LISTED PROPERTIES LABELS model)
  return()
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listed}")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[a-z_]+" model "${line}")
  add_test(model_${model} ${models} ${model})
  set_tests_properties(model_${model} PROPERTIES LABELS model TIMEOUT 300)
endforeach()
