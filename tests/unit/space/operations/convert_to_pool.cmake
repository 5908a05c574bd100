# Conversion of a hybrid volume to a pool, with the pause, LVM, the registries and the scrubbing sections standing in.
orva_unit_test(space_convert_to_pool_test ${CMAKE_CURRENT_LIST_DIR}/convert_to_pool_test.cpp)
