# The layer stack, its capability check and the layer status file, over a table of fake layers.
orva_unit_test(vspace_stack_test ${CMAKE_CURRENT_LIST_DIR}/stack_test.cpp ${CMAKE_CURRENT_LIST_DIR}/capability_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/status_file_test.cpp)
