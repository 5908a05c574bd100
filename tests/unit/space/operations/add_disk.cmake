# The checks and shared steps of the operations that add disks, and the services on a space's arrays.
orva_unit_test(space_add_disk_test ${CMAKE_CURRENT_LIST_DIR}/add_disk_test.cpp)
orva_unit_test(space_raid_test ${CMAKE_CURRENT_LIST_DIR}/space_raid_test.cpp)
