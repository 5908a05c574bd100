# The pool metadata area; its slot operations are internal to the library, so the test builds them in.
orva_unit_test(space_pool_meta_test ${CMAKE_CURRENT_LIST_DIR}/pool_meta_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/model/pool_meta_area.cpp)
