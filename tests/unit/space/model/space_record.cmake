orva_unit_test(space_record_test ${CMAKE_CURRENT_LIST_DIR}/space_record_test.cpp)
# The listing's pieces are internal to the library, so the listing test builds them in.
orva_unit_test(space_listing_test ${CMAKE_CURRENT_LIST_DIR}/space_listing_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/model/space_listing.cpp ${PROJECT_SOURCE_DIR}/src/space/model/space_building.cpp)
# The lookups run over arrays and layers that the test program answers for.
orva_unit_test(space_lookup_test ${CMAKE_CURRENT_LIST_DIR}/space_lookup_test.cpp)
