# The queue's rules are internal to the library, so the test builds them in.
orva_unit_test(space_scrubbing_queue_test ${CMAKE_CURRENT_LIST_DIR}/queue_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/scrubbing/queue.cpp)
