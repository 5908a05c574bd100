# The resume position is internal to the library, so the test builds the passes in.
orva_unit_test(space_scrubbing_md_pass_test ${CMAKE_CURRENT_LIST_DIR}/md_pass_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/scrubbing/md_pass.cpp)
