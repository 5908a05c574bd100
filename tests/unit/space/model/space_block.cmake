# The space block's codec is internal to the library, so its test builds it in; the disk and record tests use the
# library's own functions on disks the kernel seems to have.
orva_unit_test(space_block_codec_test ${CMAKE_CURRENT_LIST_DIR}/block_codec_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/model/block_codec.cpp)
orva_unit_test(space_block_record_test ${CMAKE_CURRENT_LIST_DIR}/block_record_test.cpp)
orva_unit_test(space_block_disk_test ${CMAKE_CURRENT_LIST_DIR}/block_disk_test.cpp)
target_compile_definitions(space_block_disk_test PRIVATE ORVA_LIBEXECDIR="${ORVA_LIBEXECDIR}")
