# Unused spaces, with the listing, the layers and the HA bridge standing in.
orva_unit_test(space_unused_raid_test ${CMAKE_CURRENT_LIST_DIR}/unused_raid_test.cpp)
