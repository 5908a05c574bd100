# The auto-repair switch over a real settings file.
orva_unit_test(space_auto_repair_test ${CMAKE_CURRENT_LIST_DIR}/auto_repair_test.cpp)
