# The plug-in's dynamic symbol table must define exactly its two functions and its nine
# counters. Run with -DNM=<nm> -DPLUGIN=<plug-in>.
execute_process(COMMAND ${NM} -D --defined-only --just-symbol-name ${PLUGIN}
  OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${PLUGIN}")
endif()
string(REPLACE "\n" ";" listed "${listed}")
list(FILTER listed EXCLUDE REGEX "^$")
list(SORT listed)
set(expected
  __curr_memory_usage __devbind_device_memory_used __devbind_fuel_used
  __devbind_host_memory_used __devbind_runtime_signature __fuel_remaining __max_memory_usage
  __runtime_signature __total_memory_usage entry_point help)
if(NOT listed STREQUAL expected)
  message(FATAL_ERROR "exported: ${listed}\nexpected: ${expected}")
endif()
