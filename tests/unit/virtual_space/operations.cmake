# The layer operations over a table of fake kinds and the real status file.
orva_unit_test(vspace_operations_test ${CMAKE_CURRENT_LIST_DIR}/operations_test.cpp)
