orva_unit_test(space_record_test ${CMAKE_CURRENT_LIST_DIR}/space_record_test.cpp)
# The cross-unit check places fake disks, whose partition tables a scripted sfdisk answers.
target_compile_definitions(space_record_test PRIVATE ORVA_LIBEXECDIR="${ORVA_LIBEXECDIR}")
# The listing's pieces are internal to the library, so the listing test builds them in.
orva_unit_test(space_listing_test ${CMAKE_CURRENT_LIST_DIR}/space_listing_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/model/space_listing.cpp ${PROJECT_SOURCE_DIR}/src/space/model/space_building.cpp)
# The lookups run over the sandbox's own platform, where no array runs.
orva_unit_test(space_lookup_test ${CMAKE_CURRENT_LIST_DIR}/space_lookup_test.cpp)
