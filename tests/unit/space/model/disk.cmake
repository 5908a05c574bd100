# The rules of the member-disk queries and the in-use check over a given lister are internal to the library, so the
# test builds them in.
orva_unit_test(space_disk_test ${CMAKE_CURRENT_LIST_DIR}/disk_members_test.cpp ${CMAKE_CURRENT_LIST_DIR}/disk_sizes_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/model/disk_rules.cpp ${PROJECT_SOURCE_DIR}/src/space/model/disk_members.cpp
               ${PROJECT_SOURCE_DIR}/src/space/model/pool_lv_names.cpp)
target_compile_definitions(space_disk_test PRIVATE ORVA_LIBEXECDIR="${ORVA_LIBEXECDIR}")
