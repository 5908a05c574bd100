# The executor of a hybrid space's RAID plan, against stand-ins that record every array operation, and the small
# queries beside it.
orva_unit_test(space_jvx_executor_test ${CMAKE_CURRENT_LIST_DIR}/jvx_executor_test.cpp)
orva_unit_test(space_jvx_queries_test ${CMAKE_CURRENT_LIST_DIR}/jvx_queries_test.cpp)
