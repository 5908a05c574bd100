# Fast repair: the settings in a real settings file, the gate and the feeding over stand-in volumes, and the RAID Q4
# wait over member state files; the wait is internal to the library, so the test builds its source in.
orva_unit_test(space_fast_repair_test ${CMAKE_CURRENT_LIST_DIR}/fast_repair_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/operations/fast_repair_feed.cpp)
