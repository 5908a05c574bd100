# Repair and disk replacement; both run in one world of stand-ins for the steps around them.
orva_unit_test(space_repair_test ${CMAKE_CURRENT_LIST_DIR}/repair_test.cpp ${CMAKE_CURRENT_LIST_DIR}/repair_world.cpp)
orva_unit_test(space_disk_replace_test ${CMAKE_CURRENT_LIST_DIR}/disk_replace_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/repair_world.cpp)
